// Benchmark page: the plan of a work at capacity (2,000 chapters, 10,000 scenes) opened by the Library
// over a real journal, drawn in the panel slot. Opening is timed from the render call to the end of the
// first frame that shows it; a move from the model's move to the end of the render batch it causes,
// layout included. `readWork` of the same document is timed beside them.
import { options, render } from 'preact';
import * as Y from 'yjs';
import '../src/ui/styles.css';
import { Library } from '../src/model/library';
import { journalName, openJournal } from '../src/model/journal';
import { buildSceneMap, readWork, workMapOf } from '../src/model/work';
import { moveScene } from '../src/model';
import { PlanPanel } from '../src/ui/panels/plan/PlanPanel';

let library: Library;
let rendered: (() => void) | undefined;

options.debounceRendering = (run) =>
  queueMicrotask(() => {
    run();
    const done = rendered;
    rendered = undefined;
    done?.();
  });

const host = () => document.getElementById('plan-host')!;
// After the frame's paint: a task posted from the frame's callback runs once the frame is drawn.
const afterPaint = () =>
  new Promise<void>((done) =>
    requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => done();
      channel.port2.postMessage(null);
    }),
  );

async function setup(chapters: number, perChapter: number) {
  library = await Library.open({
    initial: { title: 'Banc d’essai', chapter: 'Chapitre 0', scene: 'Première scène' },
    journal: (id) => openJournal(journalName(id)),
  });
  const document = library.writer.doc;
  const map = workMapOf(document);
  const list = map.get('chapters') as Y.Array<string>;
  const scenes = map.get('scenes') as Y.Array<Y.Map<unknown>>;
  document.transact(() => {
    list.delete(0, list.length);
    scenes.delete(0, scenes.length);
    const ids = Array.from({ length: chapters }, (_, i) => `Partie ${i + 1}`);
    list.push(ids);
    let position = 0;
    scenes.push(
      ids.flatMap((chapter, c) =>
        Array.from({ length: perChapter }, (_, s) =>
          buildSceneMap(`scene-${c}-${s}`, `Scène ${c + 1}.${s + 1}`, chapter, 'Une phrase de la scène, assez longue pour peser. '.repeat(4), {
            position: (position += 1024),
          }),
        ),
      ),
    );
  });
  await library.writer.flush();
  return { chapters: library.writer.work.chapters.length, scenes: library.writer.work.scenes.length };
}

function mount() {
  render(
    <PlanPanel
      writer={library.writer}
      language="fr"
      selectedId={undefined}
      onSelect={() => undefined}
      onError={() => undefined}
      onRename={() => undefined}
      onNavigate={() => undefined}
    />,
    host(),
  );
}

const api = {
  setup,
  /** Draws the plan afresh and answers the time to the end of its first frame. */
  async open() {
    render(null, host());
    await afterPaint();
    const started = performance.now();
    mount();
    await afterPaint();
    const took = performance.now() - started;
    if (host().querySelectorAll('[data-plan-chapter]').length !== library.writer.work.chapters.length) throw new Error('plan not drawn');
    return took;
  },
  /** Moves one scene into another chapter and answers the main-thread time up to the laid-out plan. */
  async move(index: number) {
    const work = library.writer.work;
    const scene = work.scenes[(index * 37) % work.scenes.length];
    // Into a chapter drawn in full, so the moved row is drawn too.
    const drawn = [...host().querySelectorAll('[data-plan-chapter]:not(.plan-placeholder)')].map((section) => section.getAttribute('data-plan-chapter')!);
    const chapter = drawn[(index * 7 + 3) % drawn.length];
    const batch = new Promise<void>((done) => (rendered = done));
    const started = performance.now();
    if (!moveScene(library.writer.doc, scene.id, chapter, null)) throw new Error('nothing moved');
    await batch;
    void host().getBoundingClientRect().height;
    const took = performance.now() - started;
    const row = host().querySelector(`[data-plan-chapter="${CSS.escape(chapter)}"] [data-plan-scene="${CSS.escape(scene.id)}"]`);
    if (!row) throw new Error('the move is not drawn');
    await afterPaint();
    return took;
  },
  readWork() {
    const started = performance.now();
    readWork(library.writer.doc);
    return performance.now() - started;
  },
};

(window as unknown as { velmPlanBench: typeof api }).velmPlanBench = api;
document.body.dataset.ready = 'true';
