// Checking a permanent receipt of a 32 MiB archive offline in Debian's Chromium (form, signature,
// SHA-256, size and data root), beside its floor in the same run: SHA-256 of the archive plus the arweave
// library's chunking of it alone (target: within 1.2×). Rows: name figure unit ratio.
import { row, withBenchPage } from './support.mjs';

const BYTES = Number(process.env.VELM_BENCH_RECEIPT_BYTES ?? 33_554_432);
const RUNS = 3;

await withBenchPage('receipt', 'bench/receipt-page.ts', '', async (page, errors) => {
  page.setDefaultTimeout(900_000);
  const { floor, check } = await page.evaluate(([bytes, runs]) => globalThis.velmReceiptBench.check(bytes, runs), [BYTES, RUNS]);
  const size = `${(BYTES / 1024 / 1024).toFixed(0)} MiB`;
  row(`receipt floor sha256+chunks ${size} (chromium)`, floor, 'ms', 1, 1);
  row(`receipt check ${size} (chromium)`, check, 'ms', check / floor, 1);
  if (errors.length > 0) throw new Error(`page errors: ${errors.join('; ')}`);
});
