// Restoring a full work copy (32 MiB, 100,000 updates) into the Library in Debian's Chromium, beside its
// floor in the same run: opening the copy plus the journal's restore alone (target: within 1.3×). Also
// the longest main-thread task of both; the restore's check of the copy's manuscript is synchronous.
// Rows: name figure unit ratio.
import { row, withBenchPage } from './support.mjs';

const UPDATES = Number(process.env.VELM_BENCH_COPY_UPDATES ?? 100_000);
const RUNS = 3;
const MiB = 1024 * 1024;

await withBenchPage('copy-restore', 'bench/copy-restore-page.ts', '', async (page, errors) => {
  page.setDefaultTimeout(900_000);
  const { bytes, floor, restore, floorLongest, longest } = await page.evaluate(
    ([updates, runs]) => globalThis.velmCopyRestoreBench.restore(updates, runs),
    [UPDATES, RUNS],
  );
  const size = `${(bytes / MiB).toFixed(0)} MiB`;
  row(`copy restore floor ${size} (chromium)`, floor, 'ms', 1, 1);
  row(`copy restore ${size} (chromium)`, restore, 'ms', restore / floor, 1);
  row(`copy restore floor longest task (chromium)`, floorLongest, 'ms', 1, 1);
  row(`copy restore longest task (chromium)`, longest, 'ms', longest / floorLongest, 1);
  if (errors.length > 0) throw new Error(`page errors: ${errors.join('; ')}`);
});
