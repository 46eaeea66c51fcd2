// Sealing and opening encrypted copies in Debian's Chromium: a full work copy (32 MiB, 100,000 updates)
// and a library of 50 works (about 120 MiB), each beside its floor in the same run: raw AES-GCM of the
// same plaintexts plus replayUpdates of the same updates. Also the longest main-thread task while
// opening (target: under 50 ms), beside the longest during the floor's replay alone, and the peak JS heap. Rows: name figure unit ratio.
import { row, withBenchPage } from './support.mjs';

const UPDATES = Number(process.env.VELM_BENCH_COPY_UPDATES ?? 100_000);
const WORKS = Number(process.env.VELM_BENCH_COPY_WORKS ?? 50);
const WORK_UPDATES = Number(process.env.VELM_BENCH_COPY_WORK_UPDATES ?? 7_500);
const RUNS = 3;
const MiB = 1024 * 1024;

function rows(name, { bytes, seal, open, reference, longest, peak }) {
  const size = `${(bytes / MiB).toFixed(0)} MiB`;
  row(`${name} floor seal ${size} (chromium)`, reference.seal, 'ms', 1, 1);
  row(`${name} seal ${size} (chromium)`, seal, 'ms', seal / reference.seal, 1);
  row(`${name} floor open ${size} (chromium)`, reference.open, 'ms', 1, 1);
  row(`${name} open ${size} (chromium)`, open, 'ms', open / reference.open, 1);
  row(`${name} floor replay longest task (chromium)`, reference.longest, 'ms', reference.longest / 50, 1);
  row(`${name} open longest task (chromium)`, longest, 'ms', longest / 50, 1);
  row(`${name} open peak JS heap (chromium)`, peak / MiB, 'MiB', 1, 1);
}

await withBenchPage('copies', 'bench/copies-page.ts', '', async (page, errors) => {
  page.setDefaultTimeout(600_000);
  rows('work copy', await page.evaluate(([updates, runs]) => globalThis.velmCopiesBench.work(updates, runs), [UPDATES, RUNS]));
  rows('workshop copy', await page.evaluate(([works, each]) => globalThis.velmCopiesBench.workshop(works, each), [WORKS, WORK_UPDATES]));
  if (errors.length > 0) throw new Error(`page errors: ${errors.join('; ')}`);
});
