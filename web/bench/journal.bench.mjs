// Opening and replaying a journal of 100,000 one-keystroke records, beside its floor: the raw AES-GCM
// decryptions of the same records plus one apply of the merged state. Also the longest stretch of
// replay work between two yields. Rows: name figure unit ratio.
import 'fake-indexeddb/auto';
import { build } from 'vite';
import { mkdtemp, rm } from 'node:fs/promises';
import { join } from 'node:path';
import * as Y from 'yjs';
import { chromiumPath, compileForNode, row as printRow, web } from './support.mjs';

const RECORDS = Number(process.env.VELM_BENCH_RECORDS ?? 100_000);
const RUNS = 3;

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
      args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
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

function keystrokes(n) {
  const source = new Y.Doc();
  const updates = [];
  source.on('update', (update) => updates.push(update));
  const text = source.getText('t');
  for (let i = 0; i < n; i += 1) text.insert(i, String.fromCharCode(97 + (i % 26)));
  return { source, updates };
}

async function rawRecords(name) {
  const database = await new Promise((ok, fail) => {
    const request = indexedDB.open(name);
    request.onsuccess = () => ok(request.result);
    request.onerror = () => fail(request.error);
  });
  const records = await new Promise((ok, fail) => {
    const request = database.transaction('updates').objectStore('updates').getAll();
    request.onsuccess = () => ok(request.result);
    request.onerror = () => fail(request.error);
  });
  const key = await new Promise((ok, fail) => {
    const request = database.transaction('metadata').objectStore('metadata').get('key');
    request.onsuccess = () => ok(request.result);
    request.onerror = () => fail(request.error);
  });
  database.close();
  return { records, key };
}

const row = (name, figure, unit, ratio) => printRow(name, figure, unit, ratio, 1);

const journal = await compileForNode('src/model/journal.ts');
const { source, updates } = keystrokes(RECORDS);
const expected = source.getText('t').toString();
const name = 'velm-bench-journal';
const setup = await journal.openJournal(name);
await setup.archive.restore({ updates: updates.map((bytes, i) => ({ head: i + 1, bytes })), versions: [] }, 'a'.repeat(64));
setup.close();

const additionalData = new TextEncoder().encode('VELM/local-journal/v1');
const { records, key } = await rawRecords(name);
const merged = Y.encodeStateAsUpdate(source);

const floors = [];
const opens = [];
let longest = 0;
let batch = 0;
for (let run = 0; run < RUNS; run += 1) {
  let started = performance.now();
  await Promise.all(
    records.map((record) => crypto.subtle.decrypt({ name: 'AES-GCM', iv: record.iv, additionalData }, key, record.ciphertext)),
  );
  const floorDoc = new Y.Doc();
  Y.applyUpdate(floorDoc, merged);
  floors.push(performance.now() - started);
  if (floorDoc.getText('t').length !== RECORDS) throw new Error('floor replay is wrong');
  floorDoc.destroy();

  // The paced replay's own clock, watched: the longest batch (between two readings of the clock) and
  // the longest stretch of work between two yields.
  let resumed = 0;
  let reading = 0;
  const pacing = {
    now: () => {
      const now = performance.now();
      batch = Math.max(batch, now - reading);
      reading = now;
      return now;
    },
    pause: async () => {
      longest = Math.max(longest, performance.now() - resumed);
      await new Promise((resolve) => setTimeout(resolve, 0));
      resumed = reading = performance.now();
    },
  };
  started = performance.now();
  const opened = await journal.openJournal(name, { existingOnly: true });
  const loaded = await opened.load();
  const doc = new Y.Doc();
  resumed = reading = performance.now();
  await journal.replayUpdates(doc, loaded, pacing);
  opens.push(performance.now() - started);
  opened.close();
  if (doc.getText('t').toString() !== expected) throw new Error('journal replay is wrong');
  doc.destroy();
}

// Best of the runs for both sides: the machine's other work only ever adds time.
const floor = Math.min(...floors);
const open = Math.min(...opens);
const label = `${RECORDS / 1000}k`;
row(`journal floor ${label} (node)`, floor, 'ms', 1);
row(`journal open + replay ${label} (node)`, open, 'ms', open / floor);
row('journal replay longest batch (node)', batch, 'ms', batch / 8);
row('journal replay work between yields (node)', longest, 'ms', longest / 8);

const browser = await inChromium();
if (browser) {
  row(`journal floor ${label} (chromium)`, browser.floor, 'ms', 1);
  row(`journal open + replay ${label} (chromium)`, browser.open, 'ms', browser.open / browser.floor);
  row('journal replay longest batch (chromium)', browser.batch, 'ms', browser.batch / 8);
  row('journal replay work between yields (chromium)', browser.longest, 'ms', browser.longest / 8);
}
