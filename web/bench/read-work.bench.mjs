// Reading a work at its capacity: readWork on 2,000 chapters and 10,000 scenes, with an explicit
// chapter order, stored chapter titles (some repeated), 20 seasons and 50 cards. Callers read the
// work once per render or operation, so the median must stay near 10 ms. Row: name figure unit ratio.
import { performance } from 'node:perf_hooks';
import * as Y from 'yjs';
import { compileForNode, median, row } from './support.mjs';

const CHAPTERS = 2000;
const SCENES = 10_000;
const SEASONS = 20;
const TARGET_MS = 10;
const RUNS = Number(process.env.VELM_BENCH_RUNS ?? 40);

/** A work at capacity, built with bare Yjs calls and round-tripped through one update like an opened journal. */
function capacityWork() {
  const source = new Y.Doc();
  source.transact(() => {
    const work = source.getMap('work');
    work.set('version', 1);
    work.set('id', crypto.randomUUID());
    work.set('title', 'Banc d’essai');
    work.set('details/author', 'Anne Martin');
    work.set('series-kind', 'series');
    const seasons = Array.from({ length: SEASONS }, () => crypto.randomUUID());
    seasons.forEach((id, index) => {
      work.set(`season-title/${id}`, `Saison ${index + 1}`);
      work.set(`season-rank/${id}`, index * 1024);
    });
    const chapters = Array.from({ length: CHAPTERS }, (_, i) => (i % 2 ? `chapter:${crypto.randomUUID()}` : `Chapitre ${i + 1}`));
    work.set('chapters', Y.Array.from(chapters));
    chapters.forEach((id, i) => {
      // Every tenth title repeats, so the duplicate-title pass has work to do.
      if (i % 2) work.set(`chapterTitle/${id}`, i % 10 === 1 ? 'Interlude' : `Épisode ${i + 1}`);
      work.set(`episode-season/${id}`, seasons[i % SEASONS]);
    });
    work.set('chapterOrder', [...chapters].reverse().slice(0, CHAPTERS / 2));
    const scenes = new Y.Array();
    work.set('scenes', scenes);
    scenes.push(
      Array.from({ length: SCENES }, (_, i) => {
        const scene = new Y.Map();
        scene.set('id', crypto.randomUUID());
        scene.set('chapter', chapters[i % CHAPTERS]);
        scene.set('title', `Scène ${i + 1}`);
        scene.set('trashed', i % 50 === 0);
        scene.set('position', ((i * 7919) % SCENES) * 1024);
        scene.set('text', new Y.Text('Une phrase de la scène, assez longue pour peser. '.repeat(4)));
        return scene;
      }),
    );
    const references = source.getMap('references');
    for (let i = 0; i < 50; i += 1) {
      const card = new Y.Map();
      card.set('kind', 'character');
      card.set('title', `Personnage ${i + 1}`);
      card.set('text', new Y.Text('Notes.'));
      card.set('archived', false);
      references.set(crypto.randomUUID(), card);
    }
  });
  const document = new Y.Doc();
  Y.applyUpdate(document, Y.encodeStateAsUpdate(source));
  return document;
}

const { readWork } = await compileForNode('src/model/work.ts');
const document = capacityWork();
const view = readWork(document);
if (view.chapters.length !== CHAPTERS || view.scenes.length !== SCENES) throw new Error('bench work was not read whole');
for (let i = 0; i < 5; i += 1) readWork(document);
const times = [];
for (let i = 0; i < RUNS; i += 1) {
  const start = performance.now();
  readWork(document);
  times.push(performance.now() - start);
}
const middle = median(times);
row(`readWork-${CHAPTERS}x${SCENES}`, middle, 'ms', middle / TARGET_MS);
