// Live sync in Debian's Chromium through the real relay: keystroke on one device to the paint of the
// change on another (two browser contexts, a work of 2,000 scenes, about 5 MB), with the receiver idle
// and with the receiver writing, beside the Writer's 120 ms save delay that every change waits first.
// Then the main-thread time of the session's tasks on that document beside their literal forms in the
// same run: a received keystroke (trial merge on the live view beside a trial on a fresh copy), an
// answered probe (the difference from the live document beside one over the cached whole update) and a
// save (the snapshot a probe announces, beside one that also encodes the whole document).
// Rows: name figure unit ratio.
import { randomBytes } from 'node:crypto';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { CHROMIUM_ARGS, bundlePage, chromiumPath, quantile, row, startRelay } from './support.mjs';

const SCENES = Number(process.env.VELM_BENCH_SYNC_SCENES ?? 2000);
const LENGTH = Number(process.env.VELM_BENCH_SYNC_SCENE_LENGTH ?? 2500);
const KEYS = Number(process.env.VELM_BENCH_SYNC_KEYS ?? 40);
const RUNS = Number(process.env.VELM_BENCH_SYNC_RUNS ?? 15);
const SAVE_DELAY = 120;

const executablePath = chromiumPath();
if (!executablePath) {
  console.error('sync bench: no Chromium found, skipped');
  process.exit(0);
}

const { chromium } = await import('playwright-core');
const { serve, pipeRelayUpgrades } = await import('../tools/serve.mjs');
const { child: relay, port } = await startRelay();
const outDir = await mkdtemp(join(tmpdir(), 'velm-bench-sync-'));
let server;
let browser;
let closePipes = () => {};
try {
  await bundlePage('bench/sync-page.tsx', outDir, '<div class="atelier" style="--measure: 66"><main class="writing-area"><div class="page" id="slot"></div></main></div>');
  const served = await serve(outDir);
  server = served.server;
  closePipes = pipeRelayUpgrades(server, port);
  browser = await chromium.launch({ executablePath, args: CHROMIUM_ARGS });
  const errors = [];
  const open = async () => {
    const context = await browser.newContext({ viewport: { width: 1280, height: 860 } });
    const page = await context.newPage();
    page.on('pageerror', (error) => errors.push(error.message));
    await page.goto(`${served.url}/`);
    await page.locator('body[data-ready="true"]').waitFor({ state: 'attached' });
    return page;
  };
  const [sender, receiver] = [await open(), await open()];
  const api = (page, method, ...args) => page.evaluate(([m, a]) => globalThis.velmSyncBench[m](...a), [method, args]);

  const seed = await api(sender, 'build', SCENES, LENGTH);
  const channel = { version: 1, room: randomBytes(32).toString('base64url'), key: randomBytes(32).toString('base64url') };
  const relayUrl = `${served.url.replace(/^http/, 'ws')}/relay`;
  await api(sender, 'start', seed, channel, relayUrl, 'Ana');
  await api(receiver, 'start', seed, channel, relayUrl, 'Béa');
  await sender.locator('.cm-content').click();
  await sender.keyboard.press('End');

  const latency = { idle: [], writing: [] };
  for (const mode of ['idle', 'writing']) {
    await api(receiver, 'writing', mode === 'writing' ? 150 : 0);
    for (let key = 0; key < KEYS + 3; key += 1) {
      await api(receiver, 'arm');
      const pressedAt = await sender.evaluate(() => performance.timeOrigin + performance.now());
      await sender.keyboard.press('abcdefghij'[key % 10]);
      const paintedAt = await api(receiver, 'nextArrival', 10_000);
      if (paintedAt === null) throw new Error(`${mode}: key ${key} never reached the other device`);
      if (key >= 3) latency[mode].push(paintedAt - pressedAt);
      // A writer's pause between words: the next key starts from a quiet exchange.
      await sender.waitForTimeout(250);
    }
  }
  await api(receiver, 'writing', 0);
  const sent = await api(sender, 'state');
  await receiver.waitForFunction((length) => globalThis.velmSyncBench.state().length >= length, sent.length, { timeout: 30_000 });

  const costs = await api(sender, 'tasks', SCENES, LENGTH, RUNS);
  if (errors.length > 0) throw new Error(`page errors: ${errors.join('; ')}`);

  const label = `${SCENES / 1000}k scenes, ${(costs.bytes / 1e6).toFixed(1)} MB`;
  for (const mode of ['idle', 'writing']) {
    for (const [q, name] of [
      [0.5, 'p50'],
      [0.99, 'p99'],
    ]) {
      const figure = quantile(latency[mode], q);
      row(`sync key→remote paint ${name}, receiver ${mode}`, figure, 'ms', figure / SAVE_DELAY, 0);
    }
  }
  for (const [task, title] of [
    ['receive', 'received keystroke'],
    ['probe', 'answered probe'],
    ['save', 'save snapshot'],
  ]) {
    const fast = costs[`${task}Fast`];
    const literal = costs[`${task}Literal`];
    for (const [q, name] of [
      [0.5, 'p50'],
      [1, 'max'],
    ]) {
      row(`sync ${title} ${name}`, quantile(fast, q), 'ms', quantile(fast, q) / quantile(literal, q));
      row(`sync ${title} ${name}, literal form`, quantile(literal, q), 'ms', 1);
    }
  }
  row(`sync bench work (${label})`, costs.bytes / 1e6, 'MB', 1);
} finally {
  await browser?.close();
  closePipes();
  if (server) await new Promise((done) => server.close(done));
  relay.kill('SIGTERM');
  await rm(outDir, { recursive: true, force: true });
}
