// Benchmark page: keystroke to next paint in the manuscript editor, on a scene of 100,000 characters inside
// a work of 10,000 scenes saved by a Writer over a real journal, beside a bare CodeMirror editor on the same
// text under the same stylesheet.
import { render } from 'preact';
import * as Y from 'yjs';
import { EditorView, drawSelection, keymap } from '@codemirror/view';
import { standardKeymap } from '@codemirror/commands';
import '../src/ui/styles.css';
import { Writer } from '../src/model/writer';
import { openJournal } from '../src/model/journal';
import { ManuscriptEditor } from '../src/ui/editor/ManuscriptEditor';
import type { Focus, WritingFormat } from '../src/ui/preferences';
import { keyPaint } from './keyPaint';

type Kind = 'bare' | 'bare-screenplay' | 'prose' | 'screenplay';

/// A screenplay-shaped text of `length` characters: headings, action, speeches and transitions.
function sceneText(length: number): string {
  const blocks = [
    'INT. APPARTEMENT DE MARIE - NUIT',
    'La pluie bat les vitres. Marie range des lettres dans une boîte en fer, une à une, sans les relire.',
    'MARIE\n(à elle-même)\nTu avais promis de revenir avant l’hiver, et l’hiver est passé deux fois.',
    'JEAN (O.S.)\nOuvre, c’est moi. Je sais qu’il est tard.',
    'Elle se fige. Le bruit de la pluie couvre un instant les coups frappés à la porte.',
    'CUT TO:',
  ];
  let text = '';
  for (let i = 0; text.length < length; i += 1) text += (text ? '\n\n' : '') + blocks[i % blocks.length];
  return text.slice(0, length);
}

/// A work of `count` scenes built with bare CRDT calls; the first scene holds the long text.
function workUpdate(count: number, long: string): Uint8Array {
  const doc = new Y.Doc();
  doc.transact(() => {
    const work = doc.getMap('work');
    work.set('version', 1);
    work.set('id', crypto.randomUUID());
    work.set('title', 'Banc d’essai');
    const chapters = Array.from({ length: Math.ceil(count / 10) }, (_, i) => `Chapitre ${i + 1}`);
    work.set('chapters', Y.Array.from(chapters));
    const scenes = new Y.Array<Y.Map<unknown>>();
    work.set('scenes', scenes);
    scenes.push(
      Array.from({ length: count }, (_, i) => {
        const scene = new Y.Map<unknown>();
        scene.set('id', crypto.randomUUID());
        scene.set('chapter', chapters[Math.floor(i / 10)]);
        scene.set('title', `Scène ${i + 1}`);
        scene.set('trashed', false);
        scene.set('position', i * 1024);
        scene.set('text', new Y.Text(i === 0 ? long : 'Une phrase de la scène, assez longue pour peser. '.repeat(6)));
        return scene;
      }),
    );
  });
  return Y.encodeStateAsUpdate(doc);
}

let writer: Writer;
let text: string;
let slot: HTMLElement;
let view: EditorView | undefined;
let bare: EditorView | undefined;
const keys = keyPaint();

async function setup(scenes: number, length: number) {
  text = sceneText(length);
  const update = workUpdate(scenes, text);
  writer = await Writer.open(await openJournal('velm-bench-editor'), (doc) => Y.applyUpdate(doc, update));
  slot = document.getElementById('slot')!;
  const work = writer.work;
  return { scenes: work.scenes.length, length: work.scenes[0].text.length };
}

function unmount() {
  render(null, slot);
  bare?.destroy();
  bare = undefined;
  view = undefined;
  slot.replaceChildren();
}

/// Shows one editor, its cursor in the middle of the text, focused.
async function mount(kind: Kind) {
  unmount();
  if (kind === 'bare' || kind === 'bare-screenplay') {
    const host = document.createElement('div');
    host.className = kind === 'bare' ? 'editor-host' : 'editor-host screenplay';
    slot.append(host);
    bare = new EditorView({ parent: host, doc: text, extensions: [EditorView.lineWrapping, drawSelection(), keymap.of(standardKeymap)] });
    view = bare;
  } else {
    const scene = writer.work.scenes[0];
    const format: WritingFormat = kind === 'screenplay' ? 'fountain' : 'prose';
    const mode: Focus = kind === 'screenplay' ? 'paragraph' : 'all';
    render(
      <ManuscriptEditor
        scene={scene}
        undoManager={writer.undoFor(scene.text)}
        mode={mode}
        format={format}
        label="Texte du manuscrit"
        onView={(next) => (view = next)}
      />,
      slot,
    );
  }
  const target = view!;
  const middle = target.state.doc.lineAt(Math.floor(target.state.doc.length / 2));
  target.dispatch({ selection: { anchor: middle.to }, effects: EditorView.scrollIntoView(middle.to, { y: 'center' }) });
  target.focus();
  await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
  return target.hasFocus;
}

async function finish() {
  unmount();
  await writer.flush();
  const saved = writer.state;
  const length = writer.work.scenes[0].text.length;
  writer.close();
  return { saved, length };
}

Object.assign(globalThis, { velmEditorBench: { setup, mount, arm: keys.arm, latency: keys.latency, finish } });
document.body.dataset.ready = 'true';
