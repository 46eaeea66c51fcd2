// Benchmark page: a search with no match over 10,000 scenes through the search worker, beside
// `indexOf` over the same texts joined, and the longest stretch the main thread was held meanwhile.
import * as Y from 'yjs';
import { readWork } from '../src/model/work';
import { searchWork } from '../src/model/search/searchWork';
import { responsiveness } from './responsiveness';

const PARAGRAPH =
  'Le soir tombait sur la vallée ; Élise relut la lettre, hésita, puis la plia en quatre. « Où irons-nous ? » ' +
  'demanda-t-elle. Personne ne répondit. Les fenêtres de l’école étaient éteintes, et le vent d’été portait ';

function work(scenes: number, units: number) {
  const text = PARAGRAPH.repeat(Math.ceil(units / PARAGRAPH.length)).slice(0, units);
  const document = new Y.Doc();
  document.transact(() => {
    const map = document.getMap<unknown>('work');
    map.set('version', 1);
    map.set('id', '0b1c2d3e-4f50-4617-8829-3a4b5c6d7e8f');
    map.set('title', 'Banc');
    map.set('chapters', Y.Array.from(['Un']));
    map.set(
      'scenes',
      Y.Array.from(
        Array.from({ length: scenes }, (_, i) => {
          const scene = new Y.Map<unknown>();
          scene.set('id', `00000000-0000-4000-8000-${String(i).padStart(12, '0')}`);
          scene.set('chapter', 'Un');
          scene.set('title', `Scène ${i + 1}`);
          scene.set('trashed', false);
          scene.set('position', i * 1024);
          scene.set('text', new Y.Text(text));
          return scene;
        }),
      ),
    );
  });
  return { document, view: readWork(document) };
}

const api = {
  async run(scenes: number, units: number, rounds: number) {
    const { view } = work(scenes, units);
    const texts = view.scenes.map((scene) => scene.text.toString());
    const joined = texts.join('\n');
    const query = 'zéphyrine';
    const reference: number[] = [];
    const walks: number[] = [];
    const longest: number[] = [];
    let found = 0;
    for (let round = 0; round < rounds; round += 1) {
      let started = performance.now();
      found += joined.indexOf(query) + 1;
      reference.push(performance.now() - started);
      const stop = responsiveness();
      started = performance.now();
      const page = await searchWork(view, query, false, null, new AbortController().signal);
      walks.push(performance.now() - started);
      longest.push(stop());
      found += page.items.length;
    }
    return { reference, walks, longest, found, units: joined.length };
  },
};
(globalThis as unknown as { velmSearchBench: typeof api }).velmSearchBench = api;
document.body.dataset.ready = 'true';
