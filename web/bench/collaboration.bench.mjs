// Typing in a scene with 500 signed contributions in Debian's Chromium, the collaboration panel open on
// that scene beside the editor, against the same typing with the panel closed, rounds alternating so
// that the machine's drift falls on both. Figures: keystroke to next paint (p50, p99; target with the
// panel: at most 1.2 × without), and the longest stretch the main thread was held during each reading
// of the contributions that follows a burst of keys (target: at most 50 ms). Rows: name figure unit ratio.
import { quantile, row, withBenchPage } from './support.mjs';

const ENTRIES = Number(process.env.VELM_BENCH_CONTRIBUTIONS ?? 500);
const BURSTS = Number(process.env.VELM_BENCH_COLLABORATION_BURSTS ?? 8);
const BURST = 15;
const ROUNDS = 3;
const WARMUP = 5;
// A fast typist; the panel reads again 200 ms after the last key of a burst.
const INTERVAL = 40;
const TASK_TARGET = 50;

await withBenchPage('collaboration', 'bench/collaboration-page.tsx', '<div id="app"></div>', async (page, errors) => {
  const api = (name, ...args) => page.evaluate(([n, a]) => globalThis.velmCollaborationBench[n](...a), [name, args]);
  const { entries } = await api('setup', ENTRIES);
  if (entries !== ENTRIES) throw new Error(`${entries} contributions listed`);
  const paint = { closed: [], open: [] };
  const tasks = [];
  const letters = 'abcdefghijklmnopqrstuvwxyz';
  for (let round = 0; round < ROUNDS; round += 1) {
    for (const kind of ['closed', 'open']) {
      const mounted = await api('readings');
      if (!(await api('mount', kind === 'open'))) throw new Error(`${kind}: editor not focused`);
      // The panel's first reading is not typing's: it is left out.
      if (kind === 'open' && (await api('settled', mounted)) === null) throw new Error('no first reading');
      for (let burst = 0; burst < BURSTS; burst += 1) {
        const before = await api('readings');
        for (let key = 0; key < BURST; key += 1) {
          await api('arm');
          await page.keyboard.press(key % 6 === 5 ? 'Space' : letters[key % letters.length]);
          const { paint: took } = await api('latency');
          if (key >= WARMUP || burst > 0) paint[kind].push(took);
          await page.waitForTimeout(INTERVAL);
        }
        if (kind === 'open') {
          const longest = await api('settled', before);
          if (longest === null) throw new Error(`burst ${burst}: no reading followed`);
          tasks.push(longest);
        }
      }
    }
  }
  const { state } = await api('finish');
  if (state !== 'saved') throw new Error(`the Writer did not save the typing: ${state}`);
  if (errors.length > 0) throw new Error(`page errors: ${errors.join('; ')}`);

  const label = `${ENTRIES} contributions`;
  for (const [q, name] of [
    [0.5, 'p50'],
    [0.99, 'p99'],
  ]) {
    const reference = quantile(paint.closed, q);
    const figure = quantile(paint.open, q);
    row(`key→paint ${name} panel closed (${label})`, reference, 'ms', 1);
    row(`key→paint ${name} panel open (${label})`, figure, 'ms', figure / reference);
  }
  const worst = Math.max(...tasks);
  row(`longest task per reading max (${label})`, worst, 'ms', worst / TASK_TARGET);
  row(`longest task per reading p50 (${label})`, quantile(tasks, 0.5), 'ms', quantile(tasks, 0.5) / TASK_TARGET);
});
