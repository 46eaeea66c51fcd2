// The plan of a work at capacity in Debian's Chromium: 2,000 chapters and 10,000 scenes opened by the
// Library over a real journal. Rows: the time from drawing the plan to the end of its first frame
// (target 200 ms), the main-thread time of moving one scene into another chapter up to the laid-out
// plan (target 50 ms), and `readWork` of the same document in the same page, which both include.
// Rows: name figure unit ratio.
import { median, row, withBenchPage } from './support.mjs';

const CHAPTERS = 2000;
const PER_CHAPTER = 5;
const OPENS = Number(process.env.VELM_BENCH_PLAN_OPENS ?? 7);
const MOVES = Number(process.env.VELM_BENCH_PLAN_MOVES ?? 30);
const READS = 20;
const OPEN_TARGET_MS = 200;
const MOVE_TARGET_MS = 50;

const body = '<div class="panel-slot is-open"><div class="panel-content" id="plan-host"></div></div>';
await withBenchPage('plan', 'bench/plan-page.tsx', body, async (page, errors) => {
  const work = await page.evaluate(([chapters, per]) => globalThis.velmPlanBench.setup(chapters, per), [CHAPTERS, PER_CHAPTER]);
  if (work.chapters !== CHAPTERS || work.scenes !== CHAPTERS * PER_CHAPTER) throw new Error(`unexpected work: ${JSON.stringify(work)}`);
  const opens = [];
  for (let run = 0; run < OPENS + 1; run += 1) {
    const took = await page.evaluate(() => globalThis.velmPlanBench.open());
    if (run > 0) opens.push(took);
  }
  const moves = [];
  for (let run = 0; run < MOVES + 3; run += 1) {
    const took = await page.evaluate((index) => globalThis.velmPlanBench.move(index), run);
    if (run >= 3) moves.push(took);
  }
  const reads = [];
  for (let run = 0; run < READS; run += 1) reads.push(await page.evaluate(() => globalThis.velmPlanBench.readWork()));
  if (errors.length > 0) throw new Error(`page errors: ${errors.join('; ')}`);

  const label = '2k chapters, 10k scenes';
  const read = median(reads);
  row(`readWork in the page (${label})`, read, 'ms', 1);
  const open = median(opens);
  row(`plan first paint (${label})`, open, 'ms', open / OPEN_TARGET_MS);
  const move = median(moves);
  row(`plan scene move main thread (${label})`, move, 'ms', move / MOVE_TARGET_MS);
});
