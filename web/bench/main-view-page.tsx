// Benchmark page: the main view's render after a keystroke, in a work of 10,000 scenes opened by the
// Library over a real journal. Each render batch that Preact runs is timed; the first one after a key
// is that key's render.
import { options, render } from 'preact';
import * as Y from 'yjs';
import '../src/ui/styles.css';
import { Library } from '../src/model/library';
import { journalName, openJournal } from '../src/model/journal';
import { workMapOf } from '../src/model/work';
import { AtelierView } from '../src/ui/main-view/AtelierView';
import { createPanelList } from '../src/ui/panels/panelList';
import { workshopPanels } from '../src/ui/panels/workshopPanels';

let library: Library;
let armed: ((ms: number) => void) | undefined;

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

async function finish() {
  await library.writer.flush();
  const state = library.writer.state;
  const length = library.writer.work.scenes[0].text.length;
  library.close();
  return { state, length };
}

Object.assign(globalThis, { velmMainViewBench: { setup, arm, rendered, finish } });
document.body.dataset.ready = 'true';
