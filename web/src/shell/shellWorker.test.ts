import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { createHash } from 'node:crypto';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { MAX_SHELL_ASSET_BYTES, shellCacheName, type ReleaseManifest, type ShellAsset } from './manifest';
import {
  acceptedMessageSource,
  answerShellRequest,
  NETWORK_RELOAD,
  fetchVerifiedAsset,
  installRelease,
  releaseReady,
  removeOtherReleases,
  shellAssetOf,
  type ShellScope,
} from './shellWorker';

const ORIGIN = 'https://velm.test';
const hex = (bytes: Uint8Array | string) => createHash('sha256').update(bytes).digest('hex');
const bytesOf = (text: string) => new TextEncoder().encode(text);

/** Cache Storage kept in memory, storing bodies as bytes like the real one. */
class MemoryCaches {
  readonly stores = new Map<string, Map<string, { bytes: Uint8Array; status: number; headers: [string, string][] }>>();
  failPut = false;
  async has(name: string) {
    return this.stores.has(name);
  }
  async delete(name: string) {
    return this.stores.delete(name);
  }
  async keys() {
    return [...this.stores.keys()];
  }
  async open(name: string) {
    if (!this.stores.has(name)) this.stores.set(name, new Map());
    const store = this.stores.get(name)!;
    return {
      put: async (url: string, response: Response) => {
        if (this.failPut) throw new DOMException('full', 'QuotaExceededError');
        store.set(url, { bytes: new Uint8Array(await response.arrayBuffer()), status: response.status, headers: [...response.headers] });
      },
      match: async (url: string) => {
        const entry = store.get(url);
        return entry && new Response(entry.bytes as BufferSource, { status: entry.status, headers: entry.headers });
      },
      keys: async () => [...store.keys()].map((url) => new Request(url)),
    };
  }
}

interface Served {
  body: Uint8Array;
  status?: number;
  headers?: Record<string, string>;
  type?: ResponseType;
}

function scopeOf(files: Record<string, Served>, caches = new MemoryCaches()) {
  const requests: { url: string; init: RequestInit }[] = [];
  const scope: ShellScope = {
    origin: ORIGIN,
    caches: caches as unknown as CacheStorage,
    fetch: async (url, init) => {
      requests.push({ url, init });
      const file = files[new URL(url).pathname];
      if (!file) throw new TypeError('Failed to fetch');
      const response = new Response(file.body as BufferSource, { status: file.status ?? 200, headers: file.headers });
      if (file.type) Object.defineProperty(response, 'type', { value: file.type });
      return response;
    },
  };
  return { scope, caches, requests };
}

const release = (files: Record<string, string>): { manifest: ReleaseManifest; served: Record<string, Served> } => {
  const assets = Object.entries(files).map(([path, text]) => ({ path, sha256: hex(text), type: 'text/plain;charset=utf-8' }));
  const served = Object.fromEntries(Object.entries(files).map(([path, text]) => [path, { body: bytesOf(text) }]));
  return { manifest: { version: 1, id: hex(JSON.stringify(assets)), assets }, served };
};

const three = { '/index.html': '<p>page</p>', '/manifest.webmanifest': '{}', '/chunk-a1.js': 'export {}' };

describe('fetchVerifiedAsset', () => {
  const big = new Uint8Array(MAX_SHELL_ASSET_BYTES).fill(7);
  const bigger = new Uint8Array(MAX_SHELL_ASSET_BYTES + 1).fill(7);

  it.each([
    ['a file of exactly 4 MiB', big, hex(big), null],
    ['one byte more, even with its own digest', bigger, hex(bigger), 'VELM_SHELL_INTEGRITY_FAILED'],
    ['a one-byte change', bytesOf('export {}!'), hex('export {}'), 'VELM_SHELL_INTEGRITY_FAILED'],
    ['an empty file', new Uint8Array(0), hex(''), null],
  ])('%s', async (_name, body, sha256, code) => {
    const { scope } = scopeOf({ '/a.js': { body } });
    const result = fetchVerifiedAsset(scope, { path: '/a.js', sha256, type: 'text/javascript;charset=utf-8' });
    if (code) await expect(result).rejects.toThrow(code);
    else expect((await (await result).arrayBuffer()).byteLength).toBe(body.byteLength);
  });

  it.each([
    ['a 404', { body: bytesOf('x'), status: 404 }],
    ['a 500', { body: bytesOf('x'), status: 500 }],
    ['an opaque answer', { body: bytesOf('x'), type: 'opaque' as ResponseType }],
    ['no answer at all', undefined],
  ])('refuses %s with VELM_SHELL_FETCH_FAILED', async (_name, served) => {
    const { scope } = scopeOf(served ? { '/a.js': served } : {});
    await expect(fetchVerifiedAsset(scope, { path: '/a.js', sha256: hex('x'), type: 't' })).rejects.toThrow('VELM_SHELL_FETCH_FAILED');
  });

  it('asks the network itself, without cookies or redirects, and answers the manifest type without transfer headers', async () => {
    const { scope, requests } = scopeOf({
      '/a.css': {
        body: bytesOf('body{}'),
        headers: { 'Content-Type': 'application/octet-stream', 'Content-Encoding': 'br', 'Content-Length': '6', 'Content-Security-Policy': "default-src 'self'" },
      },
    });
    const response = await fetchVerifiedAsset(scope, { path: '/a.css', sha256: hex('body{}'), type: 'text/css;charset=utf-8' });
    expect(requests).toEqual([{ url: `${ORIGIN}/a.css`, init: { cache: 'no-store', credentials: 'omit', redirect: 'error' } }]);
    expect(response.status).toBe(200);
    expect(Object.fromEntries(response.headers)).toEqual({ 'content-type': 'text/css;charset=utf-8', 'content-security-policy': "default-src 'self'" });
    expect(await response.text()).toBe('body{}');
  });

  describe('against a loopback server', () => {
    let server: Server;
    let origin: string;
    beforeAll(async () => {
      server = createServer((req, res) => {
        if (req.url === '/moved.js') res.writeHead(302, { Location: '/a.js' }).end();
        else res.writeHead(200, { 'Content-Type': 'text/javascript' }).end('export {}');
      });
      await new Promise<void>((done) => server.listen(0, '127.0.0.1', done));
      origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
    });
    afterAll(() => new Promise<void>((done) => server.close(() => done())));

    it('fails a redirected file with VELM_SHELL_FETCH_FAILED and accepts the same file served directly', async () => {
      const scope = { origin, fetch: (url: string, init: RequestInit) => fetch(url, init) };
      const asset = (path: string): ShellAsset => ({ path, sha256: hex('export {}'), type: 'text/javascript;charset=utf-8' });
      await expect(fetchVerifiedAsset(scope, asset('/moved.js'))).rejects.toThrow('VELM_SHELL_FETCH_FAILED');
      expect(await (await fetchVerifiedAsset(scope, asset('/a.js'))).text()).toBe('export {}');
    });
  });
});

describe('installRelease', () => {
  it('stores every listed file under its absolute URL, after which the release is ready', async () => {
    const { manifest, served } = release(three);
    const { scope, caches } = scopeOf(served);
    expect(await releaseReady(scope, manifest)).toBe(false);
    await installRelease(scope, manifest);
    expect([...caches.stores.get(shellCacheName(manifest.id))!.keys()]).toEqual(Object.keys(three).map((path) => ORIGIN + path));
    expect(await releaseReady(scope, manifest)).toBe(true);
  });

  it.each([
    ['a one-byte change', { '/chunk-a1.js': { body: bytesOf('export {};') } }, 'VELM_SHELL_INTEGRITY_FAILED'],
    ['a missing file', { '/chunk-a1.js': { body: bytesOf(''), status: 404 } }, 'VELM_SHELL_FETCH_FAILED'],
  ])('fails on %s and leaves no release cache', async (_name, change, code) => {
    const { manifest, served } = release(three);
    const { scope, caches } = scopeOf({ ...served, ...change });
    await caches.open('other-cache');
    await expect(installRelease(scope, manifest)).rejects.toThrow(code);
    expect(await caches.keys()).toEqual(['other-cache']);
  });

  it('validates the manifest before any fetch', async () => {
    const { manifest, served } = release(three);
    const { scope, caches, requests } = scopeOf(served);
    await expect(installRelease(scope, { ...manifest, assets: manifest.assets.slice(0, 2) })).rejects.toThrow('VELM_INVALID_SHELL_RELEASE');
    expect(requests).toEqual([]);
    expect(await caches.keys()).toEqual([]);
  });

  it('keeps a cache of the same release that was there before a failed install', async () => {
    const { manifest, served } = release(three);
    const { scope, caches } = scopeOf(served);
    await installRelease(scope, manifest);
    const broken = scopeOf({ ...served, '/manifest.webmanifest': { body: bytesOf('{ }') } }, caches);
    await expect(installRelease(broken.scope, manifest)).rejects.toThrow('VELM_SHELL_INTEGRITY_FAILED');
    expect(await releaseReady(scope, manifest)).toBe(true);
  });
});

describe('releaseReady and removeOtherReleases', () => {
  it('is not ready when one entry is missing or the manifest is invalid', async () => {
    const { manifest, served } = release(three);
    const { scope, caches } = scopeOf(served);
    await installRelease(scope, manifest);
    expect(await releaseReady(scope, { ...manifest, version: 2 })).toBe(false);
    caches.stores.get(shellCacheName(manifest.id))!.delete(`${ORIGIN}/chunk-a1.js`);
    expect(await releaseReady(scope, manifest)).toBe(false);
  });

  it('removes the other shell caches only', async () => {
    const caches = new MemoryCaches();
    const id = 'c'.repeat(64);
    for (const name of [shellCacheName('d'.repeat(64)), shellCacheName(id), 'velm-shell-v2-x', 'user-cache', 'velm-shell-v1-']) await caches.open(name);
    await removeOtherReleases(caches as unknown as CacheStorage, id);
    expect(await caches.keys()).toEqual([shellCacheName(id), 'velm-shell-v2-x', 'user-cache']);
  });
});

describe('shellAssetOf', () => {
  const { manifest } = release(three);
  it.each([
    ['GET', `${ORIGIN}/`, '/index.html'],
    ['GET', `${ORIGIN}/index.html`, '/index.html'],
    ['GET', `${ORIGIN}/chunk-a1.js`, '/chunk-a1.js'],
    ['HEAD', `${ORIGIN}/index.html`, null],
    ['POST', `${ORIGIN}/`, null],
    ['GET', `${ORIGIN}/?`, null],
    ['GET', `${ORIGIN}/index.html?v=2`, null],
    ['GET', `${ORIGIN}/index.html#top`, null],
    ['GET', `${ORIGIN}/sw.js`, null],
    ['GET', `${ORIGIN}/release.json`, null],
    ['GET', `${ORIGIN}/recovery/index.html`, null],
    ['GET', `${ORIGIN}/index%2Ehtml`, null],
    ['GET', `https://other.test/index.html`, null],
    ['GET', `http://velm.test/index.html`, null],
  ])('%s %s → %s', (method, url, path) => {
    expect(shellAssetOf({ method, url }, ORIGIN, manifest)?.path ?? null).toBe(path);
  });
});

describe('answerShellRequest', () => {
  it('answers from the cache, refills a missing entry with verification, and otherwise answers 503', async () => {
    const { manifest, served } = release(three);
    const files: Record<string, Served> = { ...served };
    const { scope, caches, requests } = scopeOf(files);
    await installRelease(scope, manifest);
    const [page, , chunk] = manifest.assets;
    requests.length = 0;
    expect(await (await answerShellRequest(scope, manifest, page)).text()).toBe('<p>page</p>');
    expect(requests).toEqual([]);

    caches.stores.get(shellCacheName(manifest.id))!.delete(`${ORIGIN}/chunk-a1.js`);
    const refilled = await answerShellRequest(scope, manifest, chunk);
    expect([refilled.status, await refilled.text()]).toEqual([200, 'export {}']);
    expect(await releaseReady(scope, manifest)).toBe(true);

    caches.stores.get(shellCacheName(manifest.id))!.delete(`${ORIGIN}/chunk-a1.js`);
    files['/chunk-a1.js'] = { body: bytesOf('export {} // tampered') };
    const refused = await answerShellRequest(scope, manifest, chunk);
    expect([refused.status, await refused.text(), Object.fromEntries(refused.headers)]).toEqual([
      503,
      'VELM_OFFLINE_SHELL_UNAVAILABLE',
      { 'content-type': 'text/plain', 'cache-control': 'no-store' },
    ]);
    expect(await releaseReady(scope, manifest)).toBe(false);
  });

  it('answers the page only when every file it loads can be served verified, else the refusal page', async () => {
    const { manifest, served } = release(three);
    const files: Record<string, Served> = { ...served };
    const { scope, caches } = scopeOf(files);
    await installRelease(scope, manifest);
    const [page] = manifest.assets;
    const cache = caches.stores.get(shellCacheName(manifest.id))!;

    // A missing file that the network still serves verified is stored again, and the page answered.
    cache.delete(`${ORIGIN}/chunk-a1.js`);
    expect(await (await answerShellRequest(scope, manifest, page)).text()).toBe('<p>page</p>');
    expect(await releaseReady(scope, manifest)).toBe(true);

    cache.delete(`${ORIGIN}/chunk-a1.js`);
    files['/chunk-a1.js'] = { body: bytesOf('export {} // another release') };
    const refused = await answerShellRequest(scope, manifest, page);
    const text = await refused.text();
    expect([refused.status, refused.headers.get('content-type'), refused.headers.get('cache-control')]).toEqual([
      503,
      'text/html;charset=utf-8',
      'no-store',
    ]);
    expect(refused.headers.get('content-security-policy')).toContain("default-src 'none'");
    expect(text).toContain('L’atelier n’a pas pu être ouvert depuis cette version.');
    expect(text).toContain('The workshop could not be opened from this release.');
    expect(text).toContain(`href="${NETWORK_RELOAD}"`);
    expect(text).not.toMatch(/<script/i);
  });

  it('still answers a verified file that cannot be stored', async () => {
    const { manifest, served } = release(three);
    const { scope, caches } = scopeOf(served);
    caches.failPut = true;
    const answer = await answerShellRequest(scope, manifest, manifest.assets[0]);
    expect([answer.status, await answer.text()]).toEqual([200, '<p>page</p>']);
  });
});

describe('acceptedMessageSource', () => {
  it.each([
    [{ origin: ORIGIN, source: { url: `${ORIGIN}/index.html` } }, true],
    [{ origin: 'https://other.test', source: { url: `${ORIGIN}/index.html` } }, false],
    [{ origin: ORIGIN, source: { url: 'https://other.test/' } }, false],
    [{ origin: ORIGIN, source: null }, false],
    [{ origin: ORIGIN, source: { scriptURL: `${ORIGIN}/sw.js` } }, false],
  ])('%j → %s', (event, accepted) => {
    expect(acceptedMessageSource(event, ORIGIN)).toBe(accepted);
  });
});
