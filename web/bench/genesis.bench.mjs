// Sealing a work with a 20 MB journal in Debian's Chromium (genesisCertificate: reading the journal,
// the commitment, the replayed manuscript, the signature), beside its floor in the same run: replaying
// the same updates plus a raw SHA-256 of the same bytes (target: within 1.3×). Also the longest
// main-thread task while sealing. Rows: name figure unit ratio.
import { row, withBenchPage } from './support.mjs';

const BYTES = Number(process.env.VELM_BENCH_GENESIS_BYTES ?? 20_000_000);
const UPDATES = Number(process.env.VELM_BENCH_GENESIS_UPDATES ?? 20_000);
const RUNS = 3;
const MB = 1_000_000;

await withBenchPage('genesis', 'bench/genesis-page.ts', '', async (page, errors) => {
  page.setDefaultTimeout(900_000);
  const { bytes, floor, seal, longest } = await page.evaluate(
    ([size, updates, runs]) => globalThis.velmGenesisBench.seal(size, updates, runs),
    [BYTES, UPDATES, RUNS],
  );
  const size = `${(bytes / MB).toFixed(0)} MB`;
  row(`genesis floor replay+sha256 ${size} (chromium)`, floor, 'ms', 1, 1);
  row(`genesis certificate ${size} (chromium)`, seal, 'ms', seal / floor, 1);
  row(`genesis certificate longest task (chromium)`, longest, 'ms', longest / 50, 1);
  if (errors.length > 0) throw new Error(`page errors: ${errors.join('; ')}`);
});
