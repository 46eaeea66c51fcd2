// A maximal proposal in Debian's Chromium: 100 edits of a 63,900-unit scene part, 40 observations of
// 3,000 units, 256,000 units in all. The figure is the exchange's receive and the review's first render
// together, beside JSON.parse of the answer and the Writer's plan of the same edits in the same run;
// and the longest stretch the main thread was held, the first frame's layout and paint included.
// Targets: at most three times the reference, no task over 50 ms. Rows: name figure unit ratio.
import { median, row, withBenchPage } from './support.mjs';

const ROUNDS = Number(process.env.VELM_BENCH_ASSISTANCE_ROUNDS ?? 9);
// Rounds run first and not counted, on both sides alike: they measure the compiler, not the code.
const WARMUP = 2;
const BATCH = 8;
const TASK_TARGET_MS = 50;

await withBenchPage('assistance', 'bench/assistance-page.tsx', '<div id="app"></div>', async (page, errors) => {
  const result = await page.evaluate(([rounds, batch]) => globalThis.velmAssistanceBench.run(rounds, batch), [WARMUP + ROUNDS, BATCH]);
  for (const key of ['reference', 'reviews', 'longest']) result[key] = result[key].slice(WARMUP);
  if (errors.length > 0) throw new Error(`page errors: ${errors.join('; ')}`);
  const label = `100 edits, 40 observations, ${Math.round(result.units / 1000)}k-unit answer`;
  const reference = median(result.reference);
  const review = median(result.reviews);
  row(`JSON.parse + planProposedEdits (${label})`, reference, 'ms', 1);
  row(`proposal receive + first render (${label})`, review, 'ms', review / reference);
  const longest = median(result.longest);
  row(`proposal review longest main-thread task`, longest, 'ms', longest / TASK_TARGET_MS);
});
