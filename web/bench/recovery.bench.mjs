// Opening a 50-work library copy in the recovery reader, the kept file opened from file:// in Chromium
// with the network off, beside its floor in the same run: raw WebCrypto decryption and digests plus a
// Yjs replay of the same works (target: at most 1.3 times the floor); WebCrypto alone is shown too.
// Rows: name figure unit ratio.
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { CHROMIUM_ARGS, chromiumPath, compileForNode, median, row, web, withBenchPage } from './support.mjs';

const WORKS = Number(process.env.VELM_BENCH_RECOVERY_WORKS ?? 50);
const UPDATES = Number(process.env.VELM_BENCH_RECOVERY_UPDATES ?? 7_500);
const SIZE = Number(process.env.VELM_BENCH_RECOVERY_UPDATE_BYTES ?? 300);
const RUNS = 3;
const MiB = 1024 * 1024;
const READER = join(web, 'dist', 'recovery', 'index.html');

/** The reader's opening, from the submit to the status naming the work, `RUNS` times. */
async function readerTimes(executablePath, path, code) {
  const { chromium } = await import('playwright-core');
  const browser = await chromium.launch({ executablePath, args: CHROMIUM_ARGS });
  try {
    const context = await browser.newContext();
    await context.setOffline(true);
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(error.message));
    page.setDefaultTimeout(600_000);
    await page.goto(`file://${READER}`);
    await page.locator('body[data-ready="true"]').waitFor({ state: 'attached' });
    await page.setInputFiles('#file', path);
    const times = [];
    for (let run = 0; run < RUNS; run += 1) {
      await page.fill('#code', code);
      times.push(
        await page.evaluate(
          () =>
            new Promise((resolve, reject) => {
              const status = document.getElementById('status');
              const start = performance.now();
              const observer = new MutationObserver(() => {
                const text = status.textContent ?? '';
                if (text.includes('SHA-256')) {
                  observer.disconnect();
                  resolve(performance.now() - start);
                } else if (text.startsWith('Ouverture refusée') || text === 'Version indisponible') {
                  observer.disconnect();
                  reject(new Error(text));
                }
              });
              observer.observe(status, { childList: true, characterData: true, subtree: true });
              document.getElementById('verify').click();
            }),
        ),
      );
    }
    if (errors.length > 0) throw new Error(`page errors: ${errors.join('; ')}`);
    return times;
  } finally {
    await browser.close();
  }
}

const executablePath = chromiumPath();
if (!executablePath) {
  console.error('recovery bench: no Chromium found, skipped');
} else {
  const { libraryCopy } = await compileForNode('bench/recovery-library.ts');
  const { bytes, code } = await libraryCopy(WORKS, UPDATES, SIZE);
  const folder = await mkdtemp(join(tmpdir(), 'velm-bench-recovery-'));
  try {
    const path = join(folder, 'atelier.velmworkshop');
    await writeFile(path, bytes);
    const size = `${WORKS} works ${(bytes.length / MiB).toFixed(0)} MiB`;
    let floor;
    await withBenchPage('recovery', 'bench/recovery-floor-page.ts', '<input id="file" type="file">', async (page, errors) => {
      page.setDefaultTimeout(600_000);
      await page.setInputFiles('#file', path);
      const runs = [];
      for (let run = 0; run < RUNS; run += 1) runs.push(await page.evaluate((c) => globalThis.velmRecoveryFloor(c), code));
      if (errors.length > 0) throw new Error(`page errors: ${errors.join('; ')}`);
      floor = { crypto: median(runs.map((r) => r.crypto)), total: median(runs.map((r) => r.total)) };
    });
    const reader = median(await readerTimes(executablePath, path, code));
    row(`recovery floor webcrypto ${size} (chromium)`, floor.crypto, 'ms', floor.crypto / floor.total, 1);
    row(`recovery floor crypto+replay ${size} (chromium)`, floor.total, 'ms', 1, 1);
    row(`recovery reader open ${size} (file://)`, reader, 'ms', reader / floor.total, 1);
  } finally {
    await rm(folder, { recursive: true, force: true });
  }
}
