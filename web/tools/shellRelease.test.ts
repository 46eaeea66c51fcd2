import { describe, expect, it } from 'vitest';
import { createHash } from 'node:crypto';
import { existsSync } from 'node:fs';
import { mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createContext, runInContext } from 'node:vm';
import { writeShellRelease } from './shellRelease';

const sha256Hex = (bytes: Uint8Array | string) => createHash('sha256').update(bytes).digest('hex');
const ORIGIN = 'https://velm.test';

async function fixture(files: Record<string, string | Uint8Array>): Promise<string> {
  const dir = await mkdtemp(join(tmpdir(), 'velm-shell-release-'));
  for (const [path, body] of Object.entries(files)) {
    await mkdir(join(dir, path, '..'), { recursive: true });
    await writeFile(join(dir, path), body);
  }
  return dir;
}

/** Runs the written worker with a scope that serves `dir`, and answers what its install stored. */
async function installWorker(dir: string) {
  const listeners = new Map<string, (event: unknown) => void>();
  const stored = new Map<string, Map<string, string>>();
  const scope = {
    location: { origin: ORIGIN },
    caches: {
      has: async (name: string) => stored.has(name),
      delete: async (name: string) => stored.delete(name),
      keys: async () => [...stored.keys()],
      open: async (name: string) => {
        if (!stored.has(name)) stored.set(name, new Map());
        const cache = stored.get(name)!;
        return { put: async (url: string, response: Response) => void cache.set(url, response.headers.get('content-type')!) };
      },
    },
    fetch: async (url: string) => new Response(await readFile(join(dir, new URL(url).pathname.slice(1)))),
    addEventListener: (type: string, listener: (event: unknown) => void) => listeners.set(type, listener),
  };
  runInContext(await readFile(join(dir, 'sw.js'), 'utf8'), createContext({ self: scope, URL, Response, Headers, crypto, TextEncoder }));
  let work: Promise<unknown> = Promise.resolve();
  listeners.get('install')!({ waitUntil: (promise: Promise<unknown>) => (work = promise) });
  await work;
  return { listeners: [...listeners.keys()].sort(), stored };
}

describe('writeShellRelease', () => {
  it('embeds the manifest of the output in "/sw.js", then records that worker in "/release.json"', async () => {
    const dir = await fixture({
      'index.html': '<!doctype html><p>page</p>',
      'manifest.webmanifest': '{"name":"Velm"}',
      'chunk-ab12cd34.js': 'export const a = 1;',
      'icon.svg': '<svg/>',
      'recovery/index.html': '<p>reader</p>',
    });
    const { manifest } = await writeShellRelease(dir);
    const release = JSON.parse(await readFile(join(dir, 'release.json'), 'utf8'));
    const worker = await readFile(join(dir, 'sw.js'));
    expect(Object.keys(release)).toEqual(['version', 'id', 'assets', 'worker', 'recoveryReader']);
    expect({ version: release.version, id: release.id, assets: release.assets }).toEqual(manifest);
    expect(release.assets.map((asset: { path: string }) => asset.path)).toEqual([
      '/chunk-ab12cd34.js',
      '/icon.svg',
      '/index.html',
      '/manifest.webmanifest',
    ]);
    expect(release.worker).toEqual({ path: '/sw.js', sha256: sha256Hex(worker), type: 'text/javascript;charset=utf-8' });
    expect(release.recoveryReader).toEqual({ path: '/recovery/index.html', bytes: 13, sha256: sha256Hex('<p>reader</p>') });

    // The worker's own install verifies the served files against what it embeds.
    const { listeners, stored } = await installWorker(dir);
    expect(listeners).toEqual(['activate', 'fetch', 'install', 'message']);
    expect([...stored.keys()]).toEqual([`velm-shell-v1-${release.id}`]);
    expect(Object.fromEntries(stored.get(`velm-shell-v1-${release.id}`)!)).toEqual(
      Object.fromEntries(release.assets.map((asset: { path: string; type: string }) => [ORIGIN + asset.path, asset.type])),
    );
    await rm(dir, { recursive: true });
  });

  it.each([
    ['a listed file of exactly 4 MiB', 4_194_304, null],
    ['one byte more', 4_194_305, /icon-512\.png has 4194305 bytes/],
  ])('%s', async (_name, size, refusal) => {
    const dir = await fixture({ 'index.html': 'p', 'manifest.webmanifest': '{}', 'icon-512.png': new Uint8Array(size) });
    if (refusal) {
      await expect(writeShellRelease(dir)).rejects.toThrow(refusal);
      expect(existsSync(join(dir, 'sw.js'))).toBe(false);
    } else {
      await writeShellRelease(dir);
      expect(existsSync(join(dir, 'sw.js'))).toBe(true);
    }
    await rm(dir, { recursive: true });
  });

  it.each([
    ['without a web manifest', { 'index.html': 'p', 'a.js': '', 'b.js': '' }, 'VELM_INCOMPLETE_SHELL_RELEASE'],
    ['with fewer than three files', { 'index.html': 'p', 'manifest.webmanifest': '{}' }, 'VELM_INVALID_SHELL_RELEASE'],
  ])('refuses a release %s and writes no worker', async (_name, files, code) => {
    const dir = await fixture(files);
    await expect(writeShellRelease(dir)).rejects.toThrow(code);
    expect(existsSync(join(dir, 'sw.js'))).toBe(false);
    await rm(dir, { recursive: true });
  });
});
