// What the offline shell worker does, apart from the events that drive it: fetching and verifying the
// release's files, filling and reading its cache, and choosing which requests and messages it owns.
import { sha256Hex } from '../shared/encoding';
import {
  MAX_SHELL_ASSET_BYTES,
  SHELL_CACHE_PREFIX,
  shellCacheName,
  validateReleaseManifest,
  type ReleaseManifest,
  type ShellAsset,
} from './manifest';

/** What the worker needs from its global scope. */
export interface ShellScope {
  /** The worker's own origin, such as "https://velm.example". */
  origin: string;
  caches: CacheStorage;
  fetch(input: string, init: RequestInit): Promise<Response>;
}

export const OFFLINE_SHELL_UNAVAILABLE = 'VELM_OFFLINE_SHELL_UNAVAILABLE';

export function unavailableResponse(): Response {
  return new Response(OFFLINE_SHELL_UNAVAILABLE, {
    status: 503,
    headers: { 'Content-Type': 'text/plain', 'Cache-Control': 'no-store' },
  });
}

/** The address that bypasses the shell: a query string is never the shell's, so the network answers. */
export const NETWORK_RELOAD = '/?network';

/**
 * The page shown instead of the workshop when a file of its release cannot be served verified: without
 * it the page would load and stay blank, its script refused. Static, in both languages, no script.
 */
export function refusedReleaseResponse(): Response {
  const page =
    '<!doctype html><html lang="fr"><head><meta charset="utf-8">' +
    '<meta name="viewport" content="width=device-width,initial-scale=1"><meta name="color-scheme" content="light dark">' +
    '<title>Velm — Atelier d’écriture</title></head><body>' +
    '<main style="max-width:36rem;margin:12vh auto;padding:0 24px;font-family:sans-serif;line-height:1.5">' +
    '<h1 style="font-size:1.4rem">L’atelier n’a pas pu être ouvert depuis cette version.</h1>' +
    '<p>Un de ses fichiers ne correspond pas à la version enregistrée sur cet appareil. Vos ouvrages ne sont pas touchés.</p>' +
    '<div lang="en"><h2 style="font-size:1.1rem">The workshop could not be opened from this release.</h2>' +
    '<p>One of its files does not match the release stored on this device. Your works are untouched.</p></div>' +
    `<p><a href="${NETWORK_RELOAD}">Recharger depuis le réseau</a> · <a href="${NETWORK_RELOAD}" lang="en">Reload from the network</a></p>` +
    '</main></body></html>';
  return new Response(page, {
    status: 503,
    headers: {
      'Content-Type': 'text/html;charset=utf-8',
      'Cache-Control': 'no-store',
      'Content-Security-Policy': "default-src 'none'; style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'",
    },
  });
}

const assetUrl = (origin: string, path: string) => new URL(path, origin).href;

/** Reads a body, giving up as soon as it passes `limit` bytes. */
async function readLimited(response: Response, limit: number): Promise<Uint8Array> {
  if (!response.body) return new Uint8Array(0);
  const reader = response.body.getReader();
  const parts: Uint8Array[] = [];
  let total = 0;
  for (;;) {
    let step: ReadableStreamReadResult<Uint8Array>;
    try {
      step = await reader.read();
    } catch {
      throw new Error('VELM_SHELL_FETCH_FAILED');
    }
    if (step.done) break;
    total += step.value.byteLength;
    if (total > limit) {
      void reader.cancel().catch(() => undefined);
      throw new Error('VELM_SHELL_INTEGRITY_FAILED');
    }
    parts.push(step.value);
  }
  const bytes = new Uint8Array(total);
  let offset = 0;
  for (const part of parts) {
    bytes.set(part, offset);
    offset += part.byteLength;
  }
  return bytes;
}

/**
 * Fetches one listed file from the network and answers it only when its bytes match the manifest:
 * VELM_SHELL_FETCH_FAILED (no answer, not ok, opaque, redirected) or VELM_SHELL_INTEGRITY_FAILED (too large, digest).
 * The answer carries the manifest's type and no encoding or length of the original transfer.
 */
export async function fetchVerifiedAsset(scope: Pick<ShellScope, 'origin' | 'fetch'>, asset: ShellAsset): Promise<Response> {
  let response: Response;
  try {
    response = await scope.fetch(assetUrl(scope.origin, asset.path), { cache: 'no-store', credentials: 'omit', redirect: 'error' });
  } catch {
    throw new Error('VELM_SHELL_FETCH_FAILED');
  }
  if (!response.ok || response.type === 'opaque' || response.type === 'opaqueredirect') {
    throw new Error('VELM_SHELL_FETCH_FAILED');
  }
  const bytes = await readLimited(response, MAX_SHELL_ASSET_BYTES);
  if ((await sha256Hex(bytes)) !== asset.sha256) throw new Error('VELM_SHELL_INTEGRITY_FAILED');
  const headers = new Headers(response.headers);
  headers.delete('Content-Encoding');
  headers.delete('Content-Length');
  headers.set('Content-Type', asset.type);
  return new Response(bytes as BufferSource, { status: 200, headers });
}

/**
 * Fills the release cache with every listed file, verified. A failure removes the cache it was filling and
 * passes the error on; a cache of the same release that was already there before is left in place, since
 * every entry in it was verified against the same digests and an active worker may be serving from it.
 */
export async function installRelease(scope: ShellScope, value: unknown): Promise<ReleaseManifest> {
  const manifest = validateReleaseManifest(value);
  const name = shellCacheName(manifest.id);
  const existed = await scope.caches.has(name);
  try {
    const cache = await scope.caches.open(name);
    for (const asset of manifest.assets) {
      const response = await fetchVerifiedAsset(scope, asset);
      await cache.put(assetUrl(scope.origin, asset.path), response);
    }
  } catch (error) {
    if (!existed) await scope.caches.delete(name);
    throw error;
  }
  return manifest;
}

/** Removes the caches of every other release; caches of other names are not the shell's. */
export async function removeOtherReleases(caches: CacheStorage, id: string): Promise<void> {
  const current = shellCacheName(id);
  for (const name of await caches.keys()) {
    if (name.startsWith(SHELL_CACHE_PREFIX) && name !== current) await caches.delete(name);
  }
}

/** A release is ready when its cache exists and holds an entry for every listed path. */
export async function releaseReady(scope: Pick<ShellScope, 'origin' | 'caches'>, value: unknown): Promise<boolean> {
  try {
    const manifest = validateReleaseManifest(value);
    const name = shellCacheName(manifest.id);
    if (!(await scope.caches.has(name))) return false;
    const cache = await scope.caches.open(name);
    const stored = new Set((await cache.keys()).map((request) => request.url));
    return manifest.assets.every((asset) => stored.has(assetUrl(scope.origin, asset.path)));
  } catch {
    return false;
  }
}

/**
 * The listed asset a request asks for, or null when the request is not the shell's: only GET requests at
 * the worker's origin, without query string or fragment, for a listed path ("/" reads as "/index.html").
 */
export function shellAssetOf(
  request: { method: string; url: string },
  origin: string,
  manifest: ReleaseManifest,
): ShellAsset | null {
  if (request.method !== 'GET' || request.url.includes('?') || request.url.includes('#')) return null;
  let url: URL;
  try {
    url = new URL(request.url);
  } catch {
    return null;
  }
  if (url.origin !== origin) return null;
  const path = url.pathname === '/' ? '/index.html' : url.pathname;
  return manifest.assets.find((asset) => asset.path === path) ?? null;
}

/**
 * Answers a shell request from the release cache, refilling a missing entry from the network with the
 * same verification; when neither works, the 503 answer. A verified file whose copy cannot be stored is
 * still answered: only an unverified body is refused.
 */
export async function answerShellRequest(scope: ShellScope, manifest: ReleaseManifest, asset: ShellAsset): Promise<Response> {
  const url = assetUrl(scope.origin, asset.path);
  // The page is answered only when every file it loads can be: otherwise the refusal page, not a blank one.
  if (asset.path === '/index.html' && !(await releaseServable(scope, manifest))) return refusedReleaseResponse();
  let cache: Cache | undefined;
  try {
    cache = await scope.caches.open(shellCacheName(manifest.id));
    const stored = await cache.match(url);
    if (stored) return stored;
  } catch {
    // An unreadable cache is treated as a miss.
  }
  let fresh: Response;
  try {
    fresh = await fetchVerifiedAsset(scope, asset);
  } catch {
    return unavailableResponse();
  }
  try {
    await cache?.put(url, fresh.clone());
  } catch {
    // The next request refills it again.
  }
  return fresh;
}

/** Every listed file is in the cache, or can be fetched verified and stored now. */
async function releaseServable(scope: ShellScope, manifest: ReleaseManifest): Promise<boolean> {
  let cache: Cache;
  let stored: Set<string>;
  try {
    cache = await scope.caches.open(shellCacheName(manifest.id));
    stored = new Set((await cache.keys()).map((request) => request.url));
  } catch {
    // An unreadable cache says nothing of the files: each request then takes its own road.
    return true;
  }
  for (const asset of manifest.assets) {
    const url = assetUrl(scope.origin, asset.path);
    if (stored.has(url)) continue;
    let fresh: Response;
    try {
      fresh = await fetchVerifiedAsset(scope, asset);
    } catch {
      return false;
    }
    await cache.put(url, fresh).catch(() => undefined);
  }
  return true;
}

/** Messages are taken only from a page of the worker's own origin. */
export function acceptedMessageSource(event: { origin: string; source: unknown }, origin: string): boolean {
  if (event.origin !== origin) return false;
  const source = event.source as { url?: unknown } | null;
  if (!source || typeof source.url !== 'string') return false;
  try {
    return new URL(source.url).origin === origin;
  } catch {
    return false;
  }
}
