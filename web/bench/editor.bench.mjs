// Keystroke to next paint in Debian's Chromium: the manuscript editor on a scene of 100,000 characters
// inside a work of 10,000 scenes (a Writer saving to the encrypted journal in IndexedDB), beside a bare
// CodeMirror editor (line wrapping, drawn selection, standard keys) on the same text under the same
// stylesheet, in the same run. Prose in mode "all" is compared with the bare editor in prose styles,
// the screenplay format in mode "paragraph" with the bare editor in screenplay styles. Rounds of each
// kind alternate so that the machine's drift falls on all of them. Two figures per key: the time to the
// end of the next frame's paint, which holds the wait for that frame (up to one 16.7 ms frame, at random),
// and the key's own work, its input task plus the next frame from its first callback to the end of its
// style and layout, which leaves that wait out. Rows: name figure unit ratio.
import { quantile, row, withBenchPage } from './support.mjs';

const SCENES = Number(process.env.VELM_BENCH_SCENES ?? 10_000);
const LENGTH = Number(process.env.VELM_BENCH_SCENE_LENGTH ?? 100_000);
const KEYS = Number(process.env.VELM_BENCH_EDITOR_KEYS ?? 150);
const ROUNDS = Number(process.env.VELM_BENCH_EDITOR_ROUNDS ?? 3);
const WARMUP = 10;
// A fast typist: one key every 40 ms, so the Writer's saves (120 ms after a change) fall between keys.
const INTERVAL = 40;
const KINDS = ['bare', 'prose', 'bare-screenplay', 'screenplay'];
const PAGE_BODY =
  '<div class="atelier" style="--measure: 66"><main class="writing-area"><div class="page" id="slot"></div></main></div>';

await withBenchPage('editor', 'bench/editor-page.tsx', PAGE_BODY, async (page, errors) => {
  const work = await page.evaluate(([scenes, length]) => globalThis.velmEditorBench.setup(scenes, length), [SCENES, LENGTH]);
  if (work.scenes !== SCENES || work.length !== LENGTH) throw new Error(`unexpected work: ${JSON.stringify(work)}`);

  const samples = Object.fromEntries(KINDS.map((kind) => [kind, { paint: [], work: [] }]));
  const letters = 'abcdefghijklmnopqrstuvwxyz';
  for (let round = 0; round < ROUNDS; round += 1) {
    for (const kind of KINDS) {
      if (!(await page.evaluate((k) => globalThis.velmEditorBench.mount(k), kind))) throw new Error(`${kind}: editor not focused`);
      for (let key = 0; key < WARMUP + KEYS; key += 1) {
        // Armed before the key is sent: evaluations and input events may reach the page in either order.
        await page.evaluate(() => globalThis.velmEditorBench.arm());
        await page.keyboard.press(key % 6 === 5 ? 'Space' : letters[key % letters.length]);
        const { paint, work } = await page.evaluate(() => globalThis.velmEditorBench.latency());
        if (key >= WARMUP) {
          samples[kind].paint.push(paint);
          samples[kind].work.push(work);
        }
        await page.waitForTimeout(INTERVAL);
      }
    }
  }
  const { saved, length } = await page.evaluate(() => globalThis.velmEditorBench.finish());
  if (saved !== 'saved') throw new Error(`the Writer did not save the typing: ${saved}`);
  // Every key typed into the manuscript editor (two kinds) reached the shared text.
  if (length !== LENGTH + 2 * ROUNDS * (WARMUP + KEYS)) throw new Error(`the scene holds ${length} characters`);
  if (errors.length > 0) throw new Error(`page errors: ${errors.join('; ')}`);

  const label = `${LENGTH / 1000}k chars, ${SCENES / 1000}k scenes`;
  const figure = (kind, measure, q) => quantile(samples[kind][measure], q);
  for (const [measure, title] of [
    ['paint', 'key→paint'],
    ['work', 'key work'],
  ]) {
    for (const [kind, reference, name] of [
      ['bare', 'bare', 'bare CM, prose css'],
      ['prose', 'bare', 'editor, prose'],
      ['bare-screenplay', 'bare-screenplay', 'bare CM, screenplay css'],
      ['screenplay', 'bare-screenplay', 'editor, screenplay+paragraph'],
    ]) {
      for (const [q, label] of [
        [0.5, 'p50'],
        [0.99, 'p99'],
      ]) {
        row(`${title} ${label} ${name}`, figure(kind, measure, q), 'ms', figure(kind, measure, q) / figure(reference, measure, q));
      }
    }
  }
  row(`editor keys per kind (${label})`, samples.prose.paint.length, 'keys', 1);
});
