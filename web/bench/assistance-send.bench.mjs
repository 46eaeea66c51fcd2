// The assistance panel's send in Debian's Chromium: from the send button to the review of a maximal
// proposal drawn (100 edits, 40 observations, 256,000 units), beside the stand-in provider's own time
// to produce and stream the same answer in the same run. Target: at most 150 ms over the provider.
// Rows: name figure unit ratio.
import { median, row, withBenchPage } from './support.mjs';

const ROUNDS = Number(process.env.VELM_BENCH_ASSISTANCE_SEND_ROUNDS ?? 9);
// Rounds run first and not counted: they measure the compiler, not the code.
const WARMUP = 2;
const OVERHEAD_TARGET_MS = 150;

await withBenchPage('assistance-send', 'bench/assistance-send-page.tsx', '<div id="app"></div>', async (page, errors) => {
  const result = await page.evaluate((rounds) => globalThis.velmAssistanceSendBench.run(rounds), WARMUP + ROUNDS);
  if (errors.length > 0) throw new Error(`page errors: ${errors.join('; ')}`);
  const reference = median(result.reference.slice(WARMUP));
  const send = median(result.sends.slice(WARMUP));
  const overhead = Math.max(0, send - reference);
  row('stand-in provider answer, maximal proposal', reference, 'ms', 1);
  row('send → review shown, maximal proposal', send, 'ms', send / reference);
  row('send → review overhead over the provider', overhead, 'ms', overhead / OVERHEAD_TARGET_MS);
});
