// Opening and replaying a journal of 100,000 one-keystroke records, beside its floor: the same records
// read from IndexedDB in one pass, their raw AES-GCM decryptions and one apply of the merged state.
// Also the longest stretch of replay work between two yields. Rows: name figure unit ratio.
import 'fake-indexeddb/auto';
import { build } from 'vite';
import { mkdtemp, rm } from 'node:fs/promises';
import { join } from 'node:path';
import { CHROMIUM_ARGS, chromiumPath, compileForNode, row as printRow, web } from './support.mjs';

const RECORDS = Number(process.env.VELM_BENCH_RECORDS ?? 100_000);
const RUNS = 3;
const row = (name, figure, unit, ratio) => printRow(name, figure, unit, ratio, 1);

/** The same measurement in Debian's Chromium, on a loopback page under the workshop's policy. */
async function inChromium() {
  const executablePath = chromiumPath();
  if (!executablePath) return null;
  const { chromium } = await import('playwright-core');
  const { serve } = await import('../tools/serve.mjs');
  const { writeFile } = await import('node:fs/promises');
  const { tmpdir } = await import('node:os');
  const outDir = await mkdtemp(join(tmpdir(), 'velm-bench-page-'));
  let server;
  let browser;
  try {
    await build({
      configFile: false,
      logLevel: 'silent',
      root: web,
      build: {
        outDir,
        emptyOutDir: true,
        lib: { entry: join(web, 'bench/journal-page.ts'), formats: ['es'], fileName: () => 'entry.js' },
      },
    });
    await writeFile(
      join(outDir, 'index.html'),
      '<!doctype html><html><head><meta charset="utf-8"><title>Velm bench</title>' +
        '<script type="module" src="/entry.js"></script></head><body></body></html>',
    );
    const served = await serve(outDir);
    server = served.server;
    browser = await chromium.launch({
      executablePath,
      args: CHROMIUM_ARGS,
    });
    const page = await browser.newPage();
    await page.goto(`${served.url}/`);
    await page.locator('body[data-ready="true"]').waitFor({ state: 'attached' });
    return await page.evaluate(([records, runs]) => globalThis.velmJournalBench(records, runs), [RECORDS, RUNS]);
  } finally {
    await browser?.close();
    if (server) await new Promise((done) => server.close(done));
    await rm(outDir, { recursive: true, force: true });
  }
}

/** The four rows of one measurement, in Node or in Chromium. */
function rows({ floor, open, batch, longest }, where) {
  const label = `${RECORDS / 1000}k`;
  row(`journal floor ${label} (${where})`, floor, 'ms', 1);
  row(`journal open + replay ${label} (${where})`, open, 'ms', open / floor);
  row(`journal replay longest batch (${where})`, batch, 'ms', batch / 8);
  row(`journal replay work between yields (${where})`, longest, 'ms', longest / 8);
}

const { measureJournal } = await compileForNode('bench/journal-measure.ts');
rows(await measureJournal(RECORDS, RUNS), 'node');
const browser = await inChromium();
if (browser) rows(browser, 'chromium');
