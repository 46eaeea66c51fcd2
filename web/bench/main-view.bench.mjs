// The main view's render after a keystroke in Debian's Chromium: the whole AtelierView over a work of
// 10,000 scenes, opened by the Library over the encrypted journal, keys typed into its editor. The
// figure is the time of Preact's render batch that follows each key; a render that reads the cached
// work stays far under a frame.
//
// The same keys also give the progress counter's cost per key beside the editor's own cost for that
// key. The editor's figure runs from the key's keydown to the end of the editor's update (the shared
// text and the Writer's bookkeeping included); the counter's figure is its work for that key (the
// word figures from the Writer's cached counts and the editor's live count, the compact counter and
// its details drawn), run again on the live state after the key's render and averaged over a few runs,
// the page's clock being too coarse for one. Target: at most 0.1 of the editor's cost.
// Rows: name figure unit ratio.
import { quantile, row, withBenchPage } from './support.mjs';

const SCENES = Number(process.env.VELM_BENCH_SCENES ?? 10_000);
const KEYS = Number(process.env.VELM_BENCH_VIEW_KEYS ?? 200);
const WARMUP = 10;
const INTERVAL = 40;
const COUNTER_RUNS = 20;
// Half a frame: the render must leave the editor and the paint the rest of it.
const TARGET_MS = 8;

await withBenchPage('main-view', 'bench/main-view-page.tsx', '<div id="app"></div>', async (page, errors) => {
  const work = await page.evaluate((scenes) => globalThis.velmMainViewBench.setup(scenes), SCENES);
  if (work.scenes !== SCENES || !work.focused) throw new Error(`unexpected work: ${JSON.stringify(work)}`);

  const renders = [];
  const editor = [];
  const counter = [];
  const letters = 'abcdefghijklmnopqrstuvwxyz';
  for (let key = 0; key < WARMUP + KEYS; key += 1) {
    await page.evaluate(() => globalThis.velmMainViewBench.arm());
    await page.keyboard.press(key % 6 === 5 ? 'Space' : letters[key % letters.length]);
    const took = await page.evaluate(() => globalThis.velmMainViewBench.rendered());
    const costs = await page.evaluate((runs) => {
      const bench = globalThis.velmMainViewBench;
      return { editor: bench.keyWork(), counter: bench.counterWork(runs) };
    }, COUNTER_RUNS);
    if (!Number.isFinite(costs.editor)) throw new Error(`key ${key} did not reach the editor`);
    if (key >= WARMUP) {
      renders.push(took);
      editor.push(costs.editor);
      counter.push(costs.counter);
    }
    await page.waitForTimeout(INTERVAL);
  }
  const { state, length } = await page.evaluate(() => globalThis.velmMainViewBench.finish());
  if (state !== 'saved') throw new Error(`the Writer did not save the typing: ${state}`);
  // Every key reached the first scene, whose text starts empty.
  if (length !== WARMUP + KEYS) throw new Error(`the scene holds ${length} characters`);
  if (errors.length > 0) throw new Error(`page errors: ${errors.join('; ')}`);

  const label = `${SCENES / 1000}k scenes`;
  for (const [q, name] of [
    [0.5, 'p50'],
    [0.99, 'p99'],
  ]) {
    const figure = quantile(renders, q);
    row(`main view render per key ${name} (${label})`, figure, 'ms', figure / TARGET_MS);
  }
  for (const [q, name] of [
    [0.5, 'p50'],
    [0.99, 'p99'],
  ]) {
    const reference = quantile(editor, q);
    const figure = quantile(counter, q);
    row(`editor key work ${name} (${label})`, reference, 'ms', 1, 3);
    row(`session counter per key ${name} (${label})`, figure, 'ms', figure / reference, 3);
  }
});
