// Paginating a 120-page screenplay (the sample screenplay over and over) with the screenplay
// writer the export worker runs, beside one plain line-wrap pass over the same text in the same run:
// every line cut into grapheme clusters and wrapped at 59 columns at its last space. Target ≤ 3×.
// Row: name figure unit ratio.
import { performance } from 'node:perf_hooks';
import { compileForNode, median, row } from './support.mjs';

const PAGES = 120;
const RUNS = Number(process.env.VELM_BENCH_RUNS ?? 9);
const WIDTH = 59;

const { writeScreenplayDocument } = await compileForNode('src/files/export/screenplay/screenplayDocument.ts');
const { SCREENPLAY_SCENES } = await compileForNode('src/model/samples/screenplay-scenes.ts');

const pagesOf = (manuscript) => new TextDecoder().decode(writeScreenplayDocument(manuscript, 'en')).split('<section class="script-page">').length - 1;
// The sample's scenes again and again (its title page in the first round only) until 120 pages.
const scenes = [];
const manuscript = { title: 'The Allotment Array', chapters: [{ title: 'Film', scenes }] };
for (let round = 0; pagesOf(manuscript) < PAGES; round++) {
  SCREENPLAY_SCENES.forEach(({ title, text }, index) => {
    if (pagesOf(manuscript) < PAGES) scenes.push({ title, text: round > 0 && index === 0 ? text.slice(text.indexOf('\n\n') + 2) : text });
  });
}
const source = scenes.map((scene) => scene.text).join('\n\n');

const graphemes = new Intl.Segmenter(undefined, { granularity: 'grapheme' });
/** The floor: every source line wrapped at 59 columns, one column a cluster. */
function plainWrap(text) {
  let lines = 0;
  for (const line of text.split('\n')) {
    let width = 0;
    let lastSpace = -1;
    let index = 0;
    for (const { segment } of graphemes.segment(line)) {
      if (width === WIDTH) {
        lines += 1;
        width = lastSpace >= 0 ? index - lastSpace - 1 : 0;
        lastSpace = -1;
      }
      if (segment === ' ') lastSpace = index;
      width += 1;
      index += 1;
    }
    lines += 1;
  }
  return lines;
}

const pagination = [];
const wrapping = [];
let pages = 0;
for (let run = 0; run < RUNS; run++) {
  let start = performance.now();
  const html = new TextDecoder().decode(writeScreenplayDocument(manuscript, 'en'));
  pagination.push(performance.now() - start);
  pages = html.split('<section class="script-page">').length - 1;
  start = performance.now();
  plainWrap(source);
  wrapping.push(performance.now() - start);
}
const floor = median(wrapping);
row(`screenplay plain line wrap, ${pages} pages (floor)`, floor, 'ms', 1, 1);
row(`screenplay pagination, ${pages} pages`, median(pagination), 'ms', median(pagination) / floor, 1);
