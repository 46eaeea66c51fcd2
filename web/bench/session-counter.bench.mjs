// The progress counter's cost per keystroke in Debian's Chromium, beside the editor's own cost for the
// same key, in the same run: the whole AtelierView over a work of 10,000 scenes opened by the Library
// over the encrypted journal, keys typed into its editor. The editor's figure runs from the key's
// keydown to the end of the editor's update (the shared text and the Writer's bookkeeping included);
// the counter's figure is its work for that key (the word total from the Writer's cached counts and
// the editor's live count, the scene count, the compact counter and its details drawn), run again on
// the live state after the key's render and averaged, the page's clock being too coarse for one run.
// Target: at most 0.1 of the editor's cost. Rows: name figure unit ratio.
import { quantile, row, withBenchPage } from './support.mjs';

const SCENES = Number(process.env.VELM_BENCH_SCENES ?? 10_000);
const KEYS = Number(process.env.VELM_BENCH_COUNTER_KEYS ?? 200);
const REPEATS = 20;
const WARMUP = 10;
const INTERVAL = 40;

await withBenchPage('session-counter', 'bench/main-view-page.tsx', '<div id="app"></div>', async (page, errors) => {
  const work = await page.evaluate((scenes) => globalThis.velmMainViewBench.setup(scenes), SCENES);
  if (work.scenes !== SCENES || !work.focused) throw new Error(`unexpected work: ${JSON.stringify(work)}`);

  const editor = [];
  const counter = [];
  const letters = 'abcdefghijklmnopqrstuvwxyz';
  for (let key = 0; key < WARMUP + KEYS; key += 1) {
    await page.evaluate(() => globalThis.velmMainViewBench.arm());
    await page.keyboard.press(key % 6 === 5 ? 'Space' : letters[key % letters.length]);
    await page.evaluate(() => globalThis.velmMainViewBench.rendered());
    const took = await page.evaluate((times) => {
      const bench = globalThis.velmMainViewBench;
      return { editor: bench.keyWork(), counter: bench.counterWork(times) };
    }, REPEATS);
    if (!Number.isFinite(took.editor)) throw new Error(`key ${key} did not reach the editor`);
    if (key >= WARMUP) {
      editor.push(took.editor);
      counter.push(took.counter);
    }
    await page.waitForTimeout(INTERVAL);
  }
  const { state, length } = await page.evaluate(() => globalThis.velmMainViewBench.finish());
  if (state !== 'saved') throw new Error(`the Writer did not save the typing: ${state}`);
  if (length !== WARMUP + KEYS) throw new Error(`the scene holds ${length} characters`);
  if (errors.length > 0) throw new Error(`page errors: ${errors.join('; ')}`);

  const label = `${SCENES / 1000}k scenes`;
  for (const [q, name] of [
    [0.5, 'p50'],
    [0.99, 'p99'],
  ]) {
    const reference = quantile(editor, q);
    row(`editor key work ${name} (${label})`, reference, 'ms', 1, 3);
    row(`session counter per key ${name} (${label})`, quantile(counter, q), 'ms', quantile(counter, q) / reference, 3);
  }
});
