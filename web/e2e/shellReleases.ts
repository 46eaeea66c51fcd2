// Releases of the web build for the offline-shell tests: temporary copies of web/dist with the runtime
// test page added, each with its own "/sw.js", served on one loopback port that can be stopped and
// redeployed so that the origin (and its service worker) stays the same.
import { cp, mkdtemp, readdir, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Server } from 'node:http';
import { afterAll, beforeAll } from 'vitest';
import type { Browser } from 'playwright-core';
import { serve } from '../tools/serve.mjs';
import { writeShellRelease } from '../tools/shellRelease';
import { launch } from './browser';
import { buildTestBundle } from './testBundle';

const dist = fileURLToPath(new URL('../dist', import.meta.url));
const temporary: string[] = [];

/** The runtime test page, "/shell-test.html", as the files to add to a release. */
export async function buildRuntimePage(): Promise<Record<string, string>> {
  const dir = await mkdtemp(join(tmpdir(), 'velm-shell-page-'));
  temporary.push(dir);
  await buildTestBundle('e2e/pages/about-entry.tsx', dir);
  const [styles] = (await readdir(dir)).filter((file) => file.endsWith('.css'));
  return {
    'shell-test-entry.js': await readFile(join(dir, 'entry.js'), 'utf8'),
    'shell-test-styles.css': await readFile(join(dir, styles), 'utf8'),
    'shell-test.html':
      '<!doctype html><html lang="fr"><head><meta charset="utf-8"><title>Velm shell test</title>' +
      '<link rel="stylesheet" href="/shell-test-styles.css">' +
      '<script type="module" src="/shell-test-entry.js"></script></head><body><div id="app"></div></body></html>',
  };
}

export interface Release {
  dir: string;
  id: string;
  /** The listed paths. */
  paths: string[];
}

/** A copy of the build plus `page`; `change` edits the copy before its worker and manifest are written. */
export async function makeRelease(page: Record<string, string>, change?: (dir: string) => Promise<void>): Promise<Release> {
  const dir = await mkdtemp(join(tmpdir(), 'velm-shell-release-'));
  temporary.push(dir);
  await cp(dist, dir, { recursive: true });
  for (const [name, text] of Object.entries(page)) await writeFile(join(dir, name), text);
  await change?.(dir);
  const { manifest } = await writeShellRelease(dir);
  return { dir, id: manifest.id, paths: manifest.assets.map((asset) => asset.path) };
}

/** Changes one byte of a release file in place. */
export async function changeOneByte(dir: string, name: string): Promise<void> {
  const bytes = await readFile(join(dir, name));
  bytes[bytes.length - 1] ^= 1;
  await writeFile(join(dir, name), bytes);
}

/** One origin on which releases are deployed one after the other. */
export class Origin {
  private constructor(
    private server: Server | null,
    readonly port: number,
  ) {}

  static async serving(dir: string): Promise<Origin> {
    const { server, url } = (await serve(dir)) as { server: Server; url: string };
    return new Origin(server, Number(new URL(url).port));
  }

  get url(): string {
    return `http://127.0.0.1:${this.port}`;
  }

  /** Stops answering: every connection is closed, as when the network is gone. */
  async stop(): Promise<void> {
    const server = this.server;
    this.server = null;
    if (!server) return;
    server.closeAllConnections();
    await new Promise<void>((done) => server.close(() => done()));
  }

  /** Serves `dir` on the same port. */
  async deploy(dir: string): Promise<void> {
    await this.stop();
    this.server = ((await serve(dir, this.port)) as { server: Server }).server;
  }
}

export async function removeReleases(): Promise<void> {
  await Promise.all(temporary.splice(0).map((dir) => rm(dir, { recursive: true, force: true })));
}

/** Chromium and the runtime test page for the tests of one file: ready before them; after them the browser closed and every release removed. */
export function shellTests(): { readonly browser: Browser; readonly runtimePage: Record<string, string> } {
  const session = {} as { browser: Browser; runtimePage: Record<string, string> };
  beforeAll(async () => {
    [session.browser, session.runtimePage] = await Promise.all([launch(), buildRuntimePage()]);
  });
  afterAll(async () => {
    await session.browser?.close();
    await removeReleases();
  });
  return session;
}
