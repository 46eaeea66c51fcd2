// The keeper's loader: both roads to the reader, and every way a served file may differ from the built one.
import { createHash } from 'node:crypto';
import { gzipSync } from 'node:zlib';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { RECOVERY_READER_UNAVAILABLE, loadRecoveryReader } from './recoveryReader';

const page = new TextEncoder().encode('<!doctype html><html lang="fr"><title>Récupération</title></html>\n');
const describe_ = (bytes: Uint8Array) => ({ path: '/recovery/index.html', bytes: bytes.length, sha256: createHash('sha256').update(bytes).digest('hex') });
const DESCRIPTOR = describe_(page);
const ORIGIN = { location: { origin: 'https://velm.example' } };

interface Served {
  status?: number;
  headers?: Record<string, string>;
  chunks?: Uint8Array[];
  /** The body stays open after its chunks, as a slow server's would. */
  open?: boolean;
}

/** A fetch that answers `served`, recording the request and whether the body was cancelled. */
function server(served: Served | (() => Promise<Response>)) {
  const seen = { url: '', init: undefined as RequestInit | undefined, cancelled: false };
  const request = vi.fn(async (url: string | URL | Request, init?: RequestInit) => {
    seen.url = String(url);
    seen.init = init;
    if (typeof served === 'function') return served();
    const chunks = served.chunks ?? [page];
    const body = new ReadableStream<Uint8Array>({
      start(controller) {
        for (const chunk of chunks) controller.enqueue(chunk);
        if (!served.open) controller.close();
      },
      cancel() {
        seen.cancelled = true;
      },
    });
    return new Response(body, { status: served.status ?? 200, headers: served.headers ?? { 'Content-Type': 'text/html;charset=utf-8' } });
  });
  return { seen, fetch: request as unknown as typeof fetch };
}

const html = (extra: Record<string, string> = {}) => ({ 'Content-Type': 'text/html;charset=utf-8', ...extra });

afterEach(() => vi.useRealTimers());

describe('loadRecoveryReader on the web path', () => {
  const cases: [string, Served, boolean][] = [
    ['the reader as built, its length announced', { headers: html({ 'Content-Length': String(page.length) }) }, true],
    ['gzip with the compressed length announced', { headers: html({ 'Content-Encoding': ' GZIP ', 'Content-Length': String(gzipSync(page).length) }) }, true],
    ['a type in other letter cases with spaces', { headers: { 'Content-Type': 'TEXT/HTML ; Charset=UTF-8' } }, true],
    ['several chunks', { chunks: [page.subarray(0, 10), page.subarray(10)] }, true],
    ['no encoding and another length', { headers: html({ 'Content-Length': String(page.length + 1) }) }, false],
    ['identity and another length', { headers: html({ 'Content-Encoding': 'identity', 'Content-Length': String(page.length - 1) }) }, false],
    ['a length that is not digits', { headers: html({ 'Content-Length': '+66' }) }, false],
    ['ISO-8859-1', { headers: { 'Content-Type': 'text/html; charset=ISO-8859-1' } }, false],
    ['another type', { headers: { 'Content-Type': 'text/plain' } }, false],
    ['an unknown encoding', { headers: html({ 'Content-Encoding': 'compress' }) }, false],
    ['a status other than 200', { status: 203 }, false],
    ['one byte changed', { chunks: [Uint8Array.from(page, (b, i) => (i === 20 ? b ^ 1 : b))] }, false],
    ['a byte more than the descriptor, the body still open', { chunks: [page, Uint8Array.of(10)], open: true }, false],
    ['a byte short', { chunks: [page.subarray(1)] }, false],
  ];
  it.each(cases)('%s', async (_name, served, accepted) => {
    const { seen, fetch } = server(served);
    const loading = loadRecoveryReader({ descriptor: DESCRIPTOR, scope: ORIGIN, fetch });
    if (accepted) expect(await loading).toEqual(page);
    else await expect(loading).rejects.toThrow(RECOVERY_READER_UNAVAILABLE);
    // A body refused unread, or still open when refused, is cancelled.
    const unread = !accepted && (served.status !== undefined || served.headers !== undefined || served.open === true);
    if (unread) expect(seen.cancelled).toBe(true);
  });

  it('asks the own origin once, without credentials, cache, referrer or redirects', async () => {
    const { seen, fetch } = server({});
    await loadRecoveryReader({ descriptor: DESCRIPTOR, scope: ORIGIN, fetch });
    expect(seen.url).toBe('https://velm.example/recovery/index.html');
    expect(seen.init).toMatchObject({
      method: 'GET',
      credentials: 'omit',
      mode: 'same-origin',
      redirect: 'error',
      cache: 'no-store',
      referrerPolicy: 'no-referrer',
      headers: { Accept: 'text/html' },
    });
    expect(seen.init?.signal).toBeInstanceOf(AbortSignal);
  });

  it('refuses a redirect, which the request turns into an error', async () => {
    const { fetch } = server(() => Promise.reject(new TypeError('Failed to fetch: redirect mode is error')));
    await expect(loadRecoveryReader({ descriptor: DESCRIPTOR, scope: ORIGIN, fetch })).rejects.toThrow(RECOVERY_READER_UNAVAILABLE);
  });

  it('refuses a reader opening with a byte-order mark even when the descriptor names it', async () => {
    const marked = Uint8Array.of(0xef, 0xbb, 0xbf, ...page.subarray(3));
    const { fetch } = server({ chunks: [marked] });
    await expect(loadRecoveryReader({ descriptor: describe_(marked), scope: ORIGIN, fetch })).rejects.toThrow(RECOVERY_READER_UNAVAILABLE);
  });

  it('refuses bytes that are not UTF-8 even when the descriptor names them', async () => {
    const broken = Uint8Array.from(page, (b, i) => (i === 20 ? 0xc3 : i === 21 ? 0x28 : b));
    const { fetch } = server({ chunks: [broken] });
    await expect(loadRecoveryReader({ descriptor: describe_(broken), scope: ORIGIN, fetch })).rejects.toThrow(RECOVERY_READER_UNAVAILABLE);
  });

  it('gives up after 30 s, and when the caller aborts', async () => {
    vi.useFakeTimers();
    let signal: AbortSignal | undefined;
    const { fetch } = server(() => new Promise<Response>(() => undefined));
    const hanging = (async (url: string, init?: RequestInit) => {
      signal = init?.signal ?? undefined;
      return fetch(url, init);
    }) as typeof globalThis.fetch;
    const loading = loadRecoveryReader({ descriptor: DESCRIPTOR, scope: ORIGIN, fetch: hanging });
    const outcome = loading.then(() => 'loaded', (error: Error) => error.message);
    await vi.advanceTimersByTimeAsync(29_999);
    expect(signal?.aborted).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(await outcome).toBe(RECOVERY_READER_UNAVAILABLE);
    expect(signal?.aborted).toBe(true);
    expect(vi.getTimerCount()).toBe(0);

    const caller = new AbortController();
    const aborted = loadRecoveryReader({ descriptor: DESCRIPTOR, scope: ORIGIN, fetch: hanging, signal: caller.signal });
    caller.abort();
    await expect(aborted).rejects.toThrow(RECOVERY_READER_UNAVAILABLE);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('refuses a descriptor off its rules before asking anything', async () => {
    const { fetch } = server({});
    for (const descriptor of [null, [DESCRIPTOR], { ...DESCRIPTOR, extra: 1 }, { ...DESCRIPTOR, bytes: 1_048_577 }, { ...DESCRIPTOR, sha256: DESCRIPTOR.sha256.toUpperCase() }, { ...DESCRIPTOR, path: '/recovery/' }]) {
      await expect(loadRecoveryReader({ descriptor, scope: ORIGIN, fetch })).rejects.toThrow(RECOVERY_READER_UNAVAILABLE);
    }
    expect(fetch).not.toHaveBeenCalled();
  });
});

describe('loadRecoveryReader on the packaged path', () => {
  const release = 'a'.repeat(64);
  const text = new TextDecoder().decode(page);
  const cases: [string, Record<string, unknown>, boolean][] = [
    ['the host answers the reader', { __VELM_PACKAGED_RELEASE__: release, __VELM_INVOKE__: async () => text }, true],
    ['the host refuses', { __VELM_PACKAGED_RELEASE__: release, __VELM_INVOKE__: async () => Promise.reject('VELM_RECOVERY_READER_UNAVAILABLE') }, false],
    ['an answer that is not a text', { __VELM_PACKAGED_RELEASE__: release, __VELM_INVOKE__: async () => ({ text }) }, false],
    ['an answer longer than the reader', { __VELM_PACKAGED_RELEASE__: release, __VELM_INVOKE__: async () => text + ' '.repeat(page.length) }, false],
    ['a lone surrogate in the answer', { __VELM_PACKAGED_RELEASE__: release, __VELM_INVOKE__: async () => text.slice(0, -2) + '\ud800' }, false],
    ['a release that is no release id', { __VELM_PACKAGED_RELEASE__: 'A'.repeat(64), __VELM_INVOKE__: async () => text }, false],
    ['no bridge', { __VELM_PACKAGED_RELEASE__: release }, false],
  ];
  it.each(cases)('%s', async (_name, scope, accepted) => {
    const { fetch } = server({});
    const loading = loadRecoveryReader({ descriptor: DESCRIPTOR, scope, fetch });
    if (accepted) expect(await loading).toEqual(page);
    else await expect(loading).rejects.toThrow(RECOVERY_READER_UNAVAILABLE);
    expect(fetch).not.toHaveBeenCalled();
  });
});
