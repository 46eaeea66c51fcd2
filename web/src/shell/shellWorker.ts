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
