// Builds a test-only entry with the workshop's build settings into a temporary folder and serves it
// from the loopback server under the workshop's policy, so components can be driven before any panel uses them.
import { build } from 'vite';
import { afterAll, beforeAll } from 'vitest';
import type { Browser } from 'playwright-core';
import { mkdtemp, readdir, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Server } from 'node:http';
import { preactAliases } from '../vite.config';
import { serve } from '../tools/serve.mjs';
import { launch } from './browser';

const webRoot = fileURLToPath(new URL('..', import.meta.url));

export interface TestBundle {
  url: string;
  close(): Promise<void>;
}

/** Bundles `entry` (a path under web/) into `outDir` as "/entry.js" with its stylesheets and a page "/index.html". */
export async function buildTestBundle(entry: string, outDir: string): Promise<void> {
  await build({
    configFile: false,
    root: webRoot,
    logLevel: 'silent',
    resolve: { alias: preactAliases },
    oxc: { jsx: { runtime: 'automatic', importSource: 'preact' } },
    define: { 'process.env.NODE_ENV': '"production"' },
    publicDir: join(webRoot, 'public'),
    build: {
      outDir,
      emptyOutDir: true,
      copyPublicDir: true,
      assetsInlineLimit: 0,
      lib: { entry: join(webRoot, entry), formats: ['es'], fileName: () => 'entry.js' },
    },
  });
  const styles = (await readdir(outDir)).filter((file) => file.endsWith('.css'));
  const links = styles.map((file) => `<link rel="stylesheet" href="/${file}">`).join('');
  await writeFile(
    join(outDir, 'index.html'),
    `<!doctype html><html lang="fr"><head><meta charset="utf-8"><title>Velm test</title>${links}` +
      `<script type="module" src="/entry.js"></script></head><body><div id="app"></div></body></html>`,
  );
}

/** Bundles `entry` (a path under web/) with its stylesheets and serves it as "/index.html". */
export async function serveTestBundle(entry: string): Promise<TestBundle> {
  const outDir = await mkdtemp(join(tmpdir(), 'velm-test-page-'));
  await buildTestBundle(entry, outDir);
  const { server, url } = (await serve(outDir)) as { server: Server; url: string };
  return {
    url,
    async close() {
      await new Promise<void>((done) => server.close(() => done()));
      await rm(outDir, { recursive: true, force: true });
    },
  };
}

/** Chromium and the test page `entry` (a path under web/) served, for the tests of one file: ready before them, closed after. */
export function testPage(entry: string): { readonly browser: Browser; readonly bundle: TestBundle } {
  const session = {} as { browser: Browser; bundle: TestBundle };
  beforeAll(async () => {
    [session.browser, session.bundle] = await Promise.all([launch(), serveTestBundle(entry)]);
  });
  afterAll(async () => {
    await session.browser?.close();
    await session.bundle?.close();
  });
  return session;
}
