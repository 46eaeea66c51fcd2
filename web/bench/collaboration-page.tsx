// Benchmark page: typing in a scene with 500 signed contributions, the manuscript editor beside the
// collaboration panel on that scene or alone. Each reading of the contributions is watched from its
// start to the frame after its answer, for the longest stretch the main thread was held meanwhile.
import { render } from 'preact';
import '../src/ui/styles.css';
import { Writer } from '../src/model/writer';
import { openJournal } from '../src/model/journal';
import { initializeWork } from '../src/model/work';
import { CollaborationPanel } from '../src/ui/panels/collaboration/CollaborationPanel';
import { ManuscriptEditor } from '../src/ui/editor/ManuscriptEditor';
import type { EditorView } from '@codemirror/view';
import { keyPaint } from './keyPaint';
import { responsiveness } from './responsiveness';

const keys = keyPaint();
let writer: Writer;
let view: EditorView | undefined;
const longest: number[] = [];

async function setup(count: number) {
  writer = await Writer.open(await openJournal(`velm-bench-collaboration-${crypto.randomUUID()}`), (doc) => {
    initializeWork(doc, 'Banc d’essai', 'Chapitre I', 'Scène 1');
  });
  const scene = writer.work.scenes[0];
  scene.text.insert(0, 'Une phrase de la scène, assez longue pour peser. '.repeat(200));
  for (let i = 0; i < count; i += 1) {
    const kind = i % 5 === 0 ? 'comment' : 'contribution';
    const anchor = kind === 'comment' ? writer.passage(scene.id, (i * 7) % 5000, ((i * 7) % 5000) + 20) : undefined;
    await writer.contribute(scene.id, kind, `Relectrice ${i % 7}`, `Remarque ${i + 1} sur la scène.`, anchor);
  }
  // Every reading, from its start to the frame after its answer.
  const read = writer.contributions.bind(writer);
  writer.contributions = (signal?: AbortSignal) => {
    const stop = responsiveness();
    const settle = () => requestAnimationFrame(() => setTimeout(() => longest.push(stop())));
    const reading = read(signal);
    reading.then(settle, () => stop());
    return reading;
  };
  return { entries: (await read()).entries.length };
}

/** Shows the editor, with the panel when `open`, the cursor at the end of the scene, focused. */
async function mount(open: boolean) {
  const slot = document.getElementById('app')!;
  render(null, slot);
  view = undefined;
  const scene = writer.work.scenes[0];
  render(
    <div class="atelier" style="display: flex">
      {open && (
        <aside class="panel" style="width: 420px; height: 860px; overflow: auto">
          <CollaborationPanel
            writer={writer}
            presence={undefined}
            sceneId={scene.id}
            name="Anne"
            onNameChange={() => undefined}
            linked={false}
            language="fr"
            onError={() => undefined}
            capture={() => null}
            onPassage={() => undefined}
            mode="contributions"
          />
        </aside>
      )}
      <main class="writing-area" style="--measure: 66; flex: 1">
        <div class="page">
          <ManuscriptEditor scene={scene} undoManager={writer.undoFor(scene.text)} mode="all" format="prose" label="Texte du manuscrit" onView={(next) => (view = next)} />
        </div>
      </main>
    </div>,
    slot,
  );
  await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
  const target = view!;
  target.dispatch({ selection: { anchor: target.state.doc.length } });
  target.focus();
  return target.hasFocus;
}

/** Waits for the reading after the last key; answers its longest main-thread stretch, or null. */
async function settled(previous: number): Promise<number | null> {
  const deadline = performance.now() + 10_000;
  while (longest.length <= previous && performance.now() < deadline) await new Promise((done) => setTimeout(done, 20));
  return longest.length > previous ? longest[longest.length - 1] : null;
}

async function finish() {
  render(null, document.getElementById('app')!);
  await writer.flush();
  return { state: writer.state, readings: longest.length };
}

Object.assign(globalThis, {
  velmCollaborationBench: { setup, mount, arm: keys.arm, latency: keys.latency, readings: () => longest.length, settled, finish },
});
document.body.dataset.ready = 'true';
