// The difference of two 2,000,000-unit texts with 100 scattered edits in Debian's Chromium, as the
// difference worker computes it, beside one pass of Intl.Segmenter over the same two texts (the floor:
// no comparison can read its texts faster) in the same run. Two kinds of text: prose, whose word
// segments pass the 100,000 bound, and lines of one long word, which stay under it so the bounded
// search itself runs. The peak heap is the largest heap in use sampled through the DevTools protocol
// while the difference runs, above the heap after a collection before it. Rows: name figure unit ratio.
import { median, row, withBenchPage } from './support.mjs';

const LENGTH = 2_000_000;
const EDITS = 100;
const ROUNDS = Number(process.env.VELM_BENCH_DIFFERENCE_ROUNDS ?? 5);

await withBenchPage('difference', 'bench/difference-page.ts', '', async (page, errors) => {
  const cdp = await page.context().newCDPSession(page);
  const call = (method, ...args) => page.evaluate(([m, a]) => globalThis.velmDifferenceBench[m](...a), [method, args]);
  for (const kind of ['prose', 'long-words']) {
    const sizes = await call('prepare', kind, LENGTH, EDITS);
    if (sizes.before !== LENGTH || sizes.after !== LENGTH) throw new Error(`unexpected texts: ${JSON.stringify(sizes)}`);
    const times = [];
    const floors = [];
    const peaks = [];
    let shape;
    for (let round = 0; round < ROUNDS; round += 1) {
      floors.push((await call('segmenter')).ms);
      await call('release');
      await cdp.send('HeapProfiler.collectGarbage');
      const base = (await cdp.send('Runtime.getHeapUsage')).usedSize;
      let running = true;
      let peak = base;
      const run = call('difference').finally(() => {
        running = false;
      });
      // The protocol reaches a busy page through interrupts, so sampling goes on during the run.
      while (running) peak = Math.max(peak, (await cdp.send('Runtime.getHeapUsage')).usedSize);
      const result = await run;
      peak = Math.max(peak, (await cdp.send('Runtime.getHeapUsage')).usedSize);
      times.push(result.ms);
      peaks.push((peak - base) / 2 ** 20);
      shape = result;
    }
    if (errors.length > 0) throw new Error(`page errors: ${errors.join('; ')}`);
    const time = median(times);
    const floor = median(floors);
    const label = `${kind}, ${shape.detailed ? 'detailed' : 'coarse'}, ${shape.parts} parts`;
    row(`difference 2M+2M, ${label}`, time, 'ms', time / floor, 1);
    row(`segmenter pass 2M+2M (floor), ${kind}`, floor, 'ms', 1, 1);
    row(`difference peak heap, ${kind}`, median(peaks), 'MiB', median(peaks) / ((2 * LENGTH * 2) / 2 ** 20), 1);
  }
});
