// The main view's render after a keystroke in Debian's Chromium: the whole AtelierView over a work of
// 10,000 scenes, opened by the Library over the encrypted journal, keys typed into its editor. The
// figure is the time of Preact's render batch that follows each key; a render that reads the cached
// work stays far under a frame. Rows: name figure unit ratio.
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { CHROMIUM_ARGS, bundlePage, chromiumPath, quantile, row } from './support.mjs';

const SCENES = Number(process.env.VELM_BENCH_SCENES ?? 10_000);
const KEYS = Number(process.env.VELM_BENCH_VIEW_KEYS ?? 200);
const WARMUP = 10;
const INTERVAL = 40;
// Half a frame: the render must leave the editor and the paint the rest of it.
const TARGET_MS = 8;

const executablePath = chromiumPath();
if (!executablePath) {
  console.error('main view bench: no Chromium found, skipped');
  process.exit(0);
}
const { chromium } = await import('playwright-core');
const { serve } = await import('../tools/serve.mjs');
const outDir = await mkdtemp(join(tmpdir(), 'velm-bench-view-'));
let server;
let browser;
try {
  await bundlePage('bench/main-view-page.tsx', outDir, '<div id="app"></div>');
  const served = await serve(outDir);
  server = served.server;
  browser = await chromium.launch({
    executablePath,
    args: CHROMIUM_ARGS,
  });
  const page = await browser.newPage({ viewport: { width: 1280, height: 860 } });
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(`${served.url}/`);
  await page.locator('body[data-ready="true"]').waitFor({ state: 'attached' });
  const work = await page.evaluate((scenes) => globalThis.velmMainViewBench.setup(scenes), SCENES);
  if (work.scenes !== SCENES || !work.focused) throw new Error(`unexpected work: ${JSON.stringify(work)}`);

  const renders = [];
  const letters = 'abcdefghijklmnopqrstuvwxyz';
  for (let key = 0; key < WARMUP + KEYS; key += 1) {
    await page.evaluate(() => globalThis.velmMainViewBench.arm());
    await page.keyboard.press(key % 6 === 5 ? 'Space' : letters[key % letters.length]);
    const took = await page.evaluate(() => globalThis.velmMainViewBench.rendered());
    if (key >= WARMUP) renders.push(took);
    await page.waitForTimeout(INTERVAL);
  }
  const { state, length } = await page.evaluate(() => globalThis.velmMainViewBench.finish());
  if (state !== 'saved') throw new Error(`the Writer did not save the typing: ${state}`);
  // Every key reached the first scene, whose text starts empty.
  if (length !== WARMUP + KEYS) throw new Error(`the scene holds ${length} characters`);
  if (errors.length > 0) throw new Error(`page errors: ${errors.join('; ')}`);

  const label = `${SCENES / 1000}k scenes`;
  for (const [q, name] of [
    [0.5, 'p50'],
    [0.99, 'p99'],
  ]) {
    const figure = quantile(renders, q);
    row(`main view render per key ${name} (${label})`, figure, 'ms', figure / TARGET_MS);
  }
} finally {
  await browser?.close();
  if (server) await new Promise((done) => server.close(done));
  await rm(outDir, { recursive: true, force: true });
}
