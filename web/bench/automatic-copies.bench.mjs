// One automatic copy of a 32 MiB work in Debian's Chromium through the host adapter, beside its floor in
// the same run: sealing the same work plus the same host write (target: at most 1.3 times). Also the
// longest main-thread task during the copy (target: under 100 ms), beside the longest while sealing alone
// (Chromium runs AES-GCM on the page's thread) and the one task a whole-copy base64 encoding takes.
// Rows: name figure unit ratio.
import { row, withBenchPage } from './support.mjs';

const UPDATES = Number(process.env.VELM_BENCH_AUTO_COPY_UPDATES ?? 2_000);
const RUNS = 3;
const MiB = 1024 * 1024;

await withBenchPage('automatic-copies', 'bench/automatic-copies-page.ts', '', async (page, errors) => {
  page.setDefaultTimeout(600_000);
  const { bytes, floor, copy, longest, sealLongest, oneTask } = await page.evaluate(
    ([updates, runs]) => globalThis.velmAutomaticCopiesBench.copy(updates, runs),
    [UPDATES, RUNS],
  );
  const size = `${(bytes / MiB).toFixed(0)} MiB`;
  row(`automatic copy floor ${size} (chromium)`, floor, 'ms', 1, 1);
  row(`automatic copy ${size} (chromium)`, copy, 'ms', copy / floor, 1);
  row('automatic copy one-task base64 (chromium)', oneTask, 'ms', oneTask / 100, 1);
  row('automatic copy sealing longest task (chromium)', sealLongest, 'ms', sealLongest / 100, 1);
  row('automatic copy longest task (chromium)', longest, 'ms', longest / 100, 1);
  if (errors.length > 0) throw new Error(`page errors: ${errors.join('; ')}`);
});
