// A search with no match over 10,000 scenes of 800 units (8 M units) in Debian's Chromium, through
// the search worker one scene at a time, beside `indexOf` over the same texts joined, in the same run.
// Also the longest delay the main thread showed meanwhile. Rows: name figure unit ratio.
import { median, row, withBenchPage } from './support.mjs';

const SCENES = Number(process.env.VELM_BENCH_SCENES ?? 10_000);
const UNITS = 800;
const ROUNDS = Number(process.env.VELM_BENCH_SEARCH_ROUNDS ?? 5);
const TASK_TARGET_MS = 50;

await withBenchPage('search', 'bench/search-page.ts', '', async (page, errors) => {
  const result = await page.evaluate(([scenes, units, rounds]) => globalThis.velmSearchBench.run(scenes, units, rounds), [SCENES, UNITS, ROUNDS]);
  if (result.found !== 0) throw new Error(`the query was found ${result.found} times`);
  if (result.units < SCENES * UNITS) throw new Error(`only ${result.units} units searched`);
  if (errors.length > 0) throw new Error(`page errors: ${errors.join('; ')}`);
  const label = `${SCENES / 1000}k scenes, ${(result.units / 1e6).toFixed(1)} M units`;
  const reference = median(result.reference);
  const walk = median(result.walks);
  row(`indexOf over the joined texts (${label})`, reference, 'ms', 1);
  row(`search with no match (${label})`, walk, 'ms', walk / reference);
  const longest = Math.max(...result.longest);
  row(`search longest main-thread delay (${label})`, longest, 'ms', longest / TASK_TARGET_MS);
});
