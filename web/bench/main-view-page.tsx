// Benchmark page: the main view's render after a keystroke, in a work of 10,000 scenes opened by the
// Library over a real journal. Each render batch that Preact runs is timed; the first one after a key
// is that key's render. The editor's own work for a key (from the keydown to the end of the editor's
// update, the shared text and the Writer's bookkeeping included) is timed too, and the progress
// counter's work for a key can be run again on the live state.
import { options, render } from 'preact';
import * as Y from 'yjs';
import { StateEffect } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import '../src/ui/styles.css';
import { Library } from '../src/model/library';
import { journalName, openJournal } from '../src/model/journal';
import { workMapOf } from '../src/model/work';
import { AtelierView } from '../src/ui/main-view/AtelierView';
import { createWordTally, type WordTally } from '../src/model/word-tally';
import { activeSceneOf } from '../src/ui/main-view/scenes';
import { WordCountField } from '../src/ui/editor/wordCount';
import { createPanelList } from '../src/ui/panels/panelList';
import type { ProgressStart } from '../src/ui/panels/panelContext';
import { SessionCounter } from '../src/ui/panels/session/ProgressCounter';
import { workshopPanels } from '../src/ui/panels/workshopPanels';

let library: Library;
let armed: ((ms: number) => void) | undefined;
let editorView: EditorView | undefined;
let keyDownAt = 0;
let lastKeyWork = Number.NaN;

// The first listener of every key; the editor's update that the key causes ends its work.
window.addEventListener('keydown', () => (keyDownAt = performance.now()), { capture: true });
const keyWorkListener = EditorView.updateListener.of((update) => {
  if (!update.docChanged || keyDownAt === 0) return;
  lastKeyWork = performance.now() - keyDownAt;
  keyDownAt = 0;
});

// Every batch of renders goes through here; the one that follows an armed key is reported.
options.debounceRendering = (run) =>
  queueMicrotask(() => {
    const started = performance.now();
    run();
    const took = performance.now() - started;
    const report = armed;
    armed = undefined;
    report?.(took);
  });

/// Adds `count - 1` scenes of about 300 characters to the first chapter, in one transaction.
function fill(count: number) {
  const document = library.writer.doc;
  const workMap = workMapOf(document);
  const chapter = (workMap.get('chapters') as Y.Array<string>).get(0);
  const scenes = workMap.get('scenes') as Y.Array<Y.Map<unknown>>;
  document.transact(() => {
    scenes.push(
      Array.from({ length: count - 1 }, (_, i) => {
        const scene = new Y.Map<unknown>();
        scene.set('id', crypto.randomUUID());
        scene.set('chapter', chapter);
        scene.set('title', `Scène ${i + 2}`);
        scene.set('trashed', false);
        scene.set('position', (i + 1) * 1024 + 1024);
        scene.set('text', new Y.Text('Une phrase de la scène, assez longue pour peser. '.repeat(6)));
        return scene;
      }),
    );
  });
}

async function setup(scenes: number) {
  library = await Library.open({
    initial: { title: 'Banc d’essai', chapter: 'Chapitre I', scene: 'Première scène' },
    journal: (id) => openJournal(journalName(id)),
  });
  fill(scenes);
  await library.writer.flush();
  // The workshop's own panels, as the page's composition root lists them.
  const panels = createPanelList(workshopPanels());
  render(<AtelierView writer={library.writer} library={library} panels={panels} />, document.getElementById('app')!);
  await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
  const editor = document.querySelector<HTMLElement>('.writing-area .cm-content');
  editorView = editor ? EditorView.findFromDOM(editor) ?? undefined : undefined;
  editorView?.dispatch({ effects: StateEffect.appendConfig.of(keyWorkListener) });
  editor?.focus();
  return { scenes: library.writer.work.scenes.length, focused: editor !== null && document.activeElement === editor };
}

let pending: Promise<number> | undefined;

/// Prepares for the key the driver is about to press; `rendered` then answers the render's time.
function arm() {
  pending = new Promise((resolve) => (armed = resolve));
}

function rendered(): Promise<number> {
  const timeout = new Promise<never>((_, reject) => setTimeout(() => reject(new Error('The key caused no render.')), 5000));
  return Promise.race([pending ?? Promise.reject(new Error('Not armed.')), timeout]);
}

/// The editor's own work for the last key, in ms.
function keyWork(): number {
  const took = lastKeyWork;
  lastKeyWork = Number.NaN;
  return took;
}

let scratch: HTMLElement | undefined;
let tally: WordTally | undefined;
const start: ProgressStart = { baseline: 0, started: Date.now(), goal: '500' };

/// The progress counter's work for one key, run `times` times on the live state and averaged: the
/// word figures from a tally of the Writer's cached counts and the editor's live count, and the
/// compact counter with its details drawn (into a scratch block of the page) with a changed figure.
function counterWork(times: number): number {
  scratch ??= document.body.appendChild(document.createElement('div'));
  tally ??= createWordTally(library.writer);
  const started = performance.now();
  for (let round = 0; round < times; round += 1) {
    const active = activeSceneOf(library.writer.work, null);
    const activeWords = editorView?.state.field(WordCountField, false) ?? 0;
    const figures = tally.figures(active, activeWords);
    const progress = { start: { ...start, baseline: round % 2 }, totalWords: figures.words, scenes: figures.scenes, setGoal: () => undefined };
    render(<SessionCounter progress={progress} language="fr" open onToggle={() => undefined} />, scratch);
  }
  return (performance.now() - started) / times;
}

async function finish() {
  await library.writer.flush();
  const state = library.writer.state;
  const length = library.writer.work.scenes[0].text.length;
  if (scratch) render(null, scratch);
  tally?.close();
  library.close();
  return { state, length };
}

Object.assign(globalThis, { velmMainViewBench: { setup, arm, rendered, keyWork, counterWork, finish } });
document.body.dataset.ready = 'true';
