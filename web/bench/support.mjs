// What the benchmarks share: compiling a module of the workshop for Node, the median, Chromium's path
// and the printed row (name figure unit ratio).
import { build } from 'vite';
import * as Y from 'yjs';
import { execFileSync } from 'node:child_process';
import { mkdir, mkdtemp, readdir, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { basename, extname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

export const web = fileURLToPath(new URL('..', import.meta.url));

/** Compiles `entry` (a path under web/) for Node and imports it, leaving its packages to be resolved from web/node_modules. */
export async function compileForNode(entry) {
  const cache = join(web, 'node_modules', '.cache');
  await mkdir(cache, { recursive: true });
  const outDir = await mkdtemp(join(cache, 'velm-bench-'));
  const file = `${basename(entry, extname(entry))}.mjs`;
  try {
    await build({
      configFile: false,
      logLevel: 'silent',
      root: web,
      build: {
        ssr: join(web, entry),
        outDir,
        emptyOutDir: true,
        rollupOptions: { output: { format: 'es', entryFileNames: file } },
      },
    });
    return await import(pathToFileURL(join(outDir, file)).href);
  } finally {
    await rm(outDir, { recursive: true, force: true });
  }
}

export const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

/** Debian's Chromium, or null where there is none. */
export function chromiumPath() {
  if (process.env.CHROMIUM_PATH) return process.env.CHROMIUM_PATH;
  try {
    return execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim() || null;
  } catch {
    return null;
  }
}

/** Prints one row of the bench table, the figure with `digits` decimals. */
export function row(name, figure, unit, ratio, digits = 2) {
  console.log(`${name.padEnd(48)} ${figure.toFixed(digits).padStart(14)} ${unit.padEnd(8)} ${ratio.toFixed(2)}`);
}

/** The value at quantile `q` of the values (the nearest rank). */
export const quantile = (values, q) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil(q * sorted.length) - 1)];
};

/** Chromium's switches for a quiet measuring run. */
export const CHROMIUM_ARGS = [
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

/**
 * Bundles a bench page (`entry`, a path under web/) with the workshop's stylesheets into `outDir`, and
 * writes its index.html with `body` as the page's body.
 */
export async function bundlePage(entry, outDir, body) {
  await build({
    configFile: false,
    logLevel: 'silent',
    root: web,
    resolve: {
      alias: [
        { find: /^react$/, replacement: 'preact/compat' },
        { find: /^react-dom$/, replacement: 'preact/compat' },
      ],
    },
    oxc: { jsx: { runtime: 'automatic', importSource: 'preact' } },
    define: { 'process.env.NODE_ENV': '"production"' },
    publicDir: join(web, 'public'),
    build: {
      outDir,
      emptyOutDir: true,
      copyPublicDir: true,
      assetsInlineLimit: 0,
      lib: { entry: join(web, entry), formats: ['es'], fileName: () => 'entry.js' },
    },
  });
  const links = (await readdir(outDir))
    .filter((file) => file.endsWith('.css'))
    .map((file) => `<link rel="stylesheet" href="/${file}">`)
    .join('');
  await writeFile(
    join(outDir, 'index.html'),
    `<!doctype html><html lang="fr"><head><meta charset="utf-8"><title>Velm bench</title>${links}` +
      `<script type="module" src="/entry.js"></script></head><body>${body}</body></html>`,
  );
}

/**
 * Bundles a bench page, serves it on loopback, opens it in Chromium at 1280 × 860 once it says it is
 * ready, and runs `measure(page, errors)`; `errors` gathers the page's uncaught errors. Everything is
 * closed afterwards. Without Chromium the bench is skipped with a line on stderr.
 */
export async function withBenchPage(name, entry, body, measure) {
  const executablePath = chromiumPath();
  if (!executablePath) {
    console.error(`${name} bench: no Chromium found, skipped`);
    return;
  }
  const { chromium } = await import('playwright-core');
  const { serve } = await import('../tools/serve.mjs');
  const outDir = await mkdtemp(join(tmpdir(), `velm-bench-${name}-`));
  let server;
  let browser;
  try {
    await bundlePage(entry, outDir, body);
    const served = await serve(outDir);
    server = served.server;
    browser = await chromium.launch({ executablePath, args: CHROMIUM_ARGS });
    const page = await browser.newPage({ viewport: { width: 1280, height: 860 } });
    const errors = [];
    page.on('pageerror', (error) => errors.push(error.message));
    await page.goto(`${served.url}/`);
    await page.locator('body[data-ready="true"]').waitFor({ state: 'attached' });
    await measure(page, errors);
  } finally {
    await browser?.close();
    if (server) await new Promise((done) => server.close(done));
    await rm(outDir, { recursive: true, force: true });
  }
}

/** The update of a readable work of `count` scenes holding `text` each, ten a chapter, built with bare Yjs calls. */
export function workUpdate(count, text) {
  const doc = new Y.Doc();
  doc.transact(() => {
    const work = doc.getMap('work');
    work.set('version', 1);
    work.set('id', crypto.randomUUID());
    work.set('title', 'Banc d’essai');
    const chapters = Array.from({ length: Math.ceil(count / 10) }, (_, i) => `Chapitre ${i + 1}`);
    work.set('chapters', Y.Array.from(chapters));
    const scenes = new Y.Array();
    work.set('scenes', scenes);
    scenes.push(
      Array.from({ length: count }, (_, i) => {
        const scene = new Y.Map();
        scene.set('id', crypto.randomUUID());
        scene.set('chapter', chapters[Math.floor(i / 10)]);
        scene.set('title', `Scène ${i + 1}`);
        scene.set('trashed', false);
        scene.set('position', i * 1024);
        scene.set('text', new Y.Text(text));
        return scene;
      }),
    );
  });
  return Y.encodeStateAsUpdate(doc);
}

/** Starts the relay binary on a free loopback port; answers the process and its port. */
export async function startRelay() {
  const { spawn } = await import('node:child_process');
  const binary = process.env.VELM_RELAY_BIN ?? fileURLToPath(new URL('../../build/relay/velm-relay', import.meta.url));
  const child = spawn(binary, ['--host', '127.0.0.1', '--port', '0'], { stdio: ['ignore', 'pipe', 'ignore'] });
  const port = await new Promise((resolve, reject) => {
    let output = '';
    child.stdout.on('data', (chunk) => {
      output += chunk;
      const found = /listening on [^\s]+:(\d+)\n/.exec(output);
      if (found) resolve(Number(found[1]));
    });
    child.once('exit', (code) => reject(new Error(`relay exited with ${code}`)));
  });
  return { child, port };
}
