// Getting the recovery reader to keep: through the host's `velm_recovery_reader` in the packaged build,
// by a same-origin request in the web build, then checked against the descriptor the build wrote in.
// Every failure, an abort or the 30 s time-out included, is the one code VELM_RECOVERY_READER_UNAVAILABLE.
import { sha256Hex } from '../shared/encoding';
import { isReleaseId } from '../shared/validators';

export const RECOVERY_READER_UNAVAILABLE = 'VELM_RECOVERY_READER_UNAVAILABLE';
export const RECOVERY_READER_PATH = '/recovery/index.html';
export const RECOVERY_READER_MAX_BYTES = 1_048_576;
export const RECOVERY_READER_TIMEOUT_MS = 30_000;

/** The reader the build made: where it is served, its exact length and its SHA-256. */
export interface RecoveryReaderDescriptor {
  path: typeof RECOVERY_READER_PATH;
  bytes: number;
  sha256: string;
}

// Written in by the build (tools/recoveryReader.mjs); absent outside a build.
declare const __VELM_RECOVERY_READER__: unknown;

/** The built-in descriptor, unchecked; null outside a build. */
export const builtReaderDescriptor = (): unknown => (typeof __VELM_RECOVERY_READER__ === 'undefined' ? null : __VELM_RECOVERY_READER__);

const HASH = /^[0-9a-f]{64}$/;
const HTML_TYPE = /^text\/html(?:\s*;\s*charset=utf-8)?$/i;
const ENCODINGS = new Set(['identity', 'gzip', 'br', 'deflate', 'zstd']);
const strictText = new TextDecoder('utf-8', { fatal: true });

const unavailable = () => new Error(RECOVERY_READER_UNAVAILABLE);

/** A descriptor with exactly its three keys and their rules; else VELM_RECOVERY_READER_UNAVAILABLE. */
export function validateReaderDescriptor(value: unknown): RecoveryReaderDescriptor {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) throw unavailable();
  const record = value as Record<string, unknown>;
  const keys = Object.keys(record);
  if (keys.length !== 3 || !['path', 'bytes', 'sha256'].every((key) => Object.hasOwn(record, key))) throw unavailable();
  const { path, bytes, sha256 } = record;
  if (path !== RECOVERY_READER_PATH) throw unavailable();
  if (!Number.isSafeInteger(bytes) || (bytes as number) < 1 || (bytes as number) > RECOVERY_READER_MAX_BYTES) throw unavailable();
  if (typeof sha256 !== 'string' || !HASH.test(sha256)) throw unavailable();
  return { path, bytes: bytes as number, sha256 };
}

/** Whichever comes first: `promise`, or the abort of `signal`. */
function raced<T>(promise: Promise<T>, signal: AbortSignal): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    if (signal.aborted) {
      promise.catch(() => undefined);
      return reject(unavailable());
    }
    const onAbort = () => reject(unavailable());
    signal.addEventListener('abort', onAbort, { once: true });
    promise.then(resolve, reject).finally(() => signal.removeEventListener('abort', onAbort));
  });
}

interface ReaderScope {
  __VELM_PACKAGED_RELEASE__?: unknown;
  __VELM_INVOKE__?: unknown;
  location?: { origin?: string };
}

export interface LoadReaderOptions {
  signal?: AbortSignal;
  /** The descriptor to check against; the built-in one by default. */
  descriptor?: unknown;
  /** The page's global object; `globalThis` by default. */
  scope?: ReaderScope;
  /** The request function of the web path; `fetch` by default. */
  fetch?: typeof fetch;
}

async function fromHost(scope: ReaderScope, descriptor: RecoveryReaderDescriptor, signal: AbortSignal): Promise<Uint8Array> {
  const invoke = scope.__VELM_INVOKE__;
  if (!isReleaseId(scope.__VELM_PACKAGED_RELEASE__) || typeof invoke !== 'function') throw unavailable();
  const answer = await raced(Promise.resolve((invoke as (command: string) => unknown)('velm_recovery_reader')), signal);
  if (typeof answer !== 'string' || answer.length > descriptor.bytes) throw unavailable();
  return new TextEncoder().encode(answer);
}

function acceptable(response: Response, descriptor: RecoveryReaderDescriptor): boolean {
  if (response.status !== 200 || response.body === null) return false;
  if (!HTML_TYPE.test(response.headers.get('Content-Type') ?? '')) return false;
  const encodingHeader = response.headers.get('Content-Encoding');
  const encoding = encodingHeader === null ? null : encodingHeader.trim().toLowerCase();
  if (encoding !== null && !ENCODINGS.has(encoding)) return false;
  const length = response.headers.get('Content-Length');
  if (length === null) return true;
  if (!/^[0-9]+$/.test(length)) return false;
  // A compressed body is longer or shorter on the wire; only its decoded bytes are checked.
  return (encoding !== null && encoding !== 'identity') || Number(length) === descriptor.bytes;
}

async function fromOrigin(
  scope: ReaderScope,
  descriptor: RecoveryReaderDescriptor,
  signal: AbortSignal,
  request: typeof fetch,
): Promise<Uint8Array> {
  const origin = scope.location?.origin;
  if (typeof origin !== 'string' || origin === '' || origin === 'null') throw unavailable();
  const response = await raced(
    request(new URL(descriptor.path, origin).href, {
      method: 'GET',
      credentials: 'omit',
      mode: 'same-origin',
      redirect: 'error',
      cache: 'no-store',
      referrerPolicy: 'no-referrer',
      headers: { Accept: 'text/html' },
      signal,
    }),
    signal,
  );
  if (!acceptable(response, descriptor)) {
    await response.body?.cancel().catch(() => undefined);
    throw unavailable();
  }
  const reader = response.body!.getReader();
  try {
    const buffer = new Uint8Array(descriptor.bytes);
    let filled = 0;
    for (;;) {
      if (signal.aborted) throw unavailable();
      const { done, value } = await raced(reader.read(), signal);
      if (signal.aborted) throw unavailable();
      if (done) break;
      if (value.length > buffer.length - filled) throw unavailable();
      buffer.set(value, filled);
      filled += value.length;
    }
    if (filled !== buffer.length) throw unavailable();
    return buffer;
  } finally {
    await reader.cancel().catch(() => undefined);
    reader.releaseLock();
  }
}

async function checkReader(bytes: Uint8Array, descriptor: RecoveryReaderDescriptor): Promise<void> {
  if (bytes.length !== descriptor.bytes) throw unavailable();
  if (bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf) throw unavailable();
  strictText.decode(bytes);
  if ((await sha256Hex(bytes)) !== descriptor.sha256) throw unavailable();
}

/**
 * The verified bytes of the recovery reader, from the host when the page runs packaged, else from the
 * page's own origin. Gives up after 30 s or when `signal` aborts. Fails with VELM_RECOVERY_READER_UNAVAILABLE.
 */
export async function loadRecoveryReader(options: LoadReaderOptions = {}): Promise<Uint8Array> {
  const controller = new AbortController();
  const abort = () => controller.abort();
  const outer = options.signal;
  outer?.addEventListener('abort', abort);
  if (outer?.aborted) abort();
  const timer = setTimeout(abort, RECOVERY_READER_TIMEOUT_MS);
  try {
    if (controller.signal.aborted) throw unavailable();
    const descriptor = validateReaderDescriptor(options.descriptor === undefined ? builtReaderDescriptor() : options.descriptor);
    const scope = options.scope ?? (globalThis as ReaderScope);
    const bytes =
      '__VELM_PACKAGED_RELEASE__' in scope
        ? await fromHost(scope, descriptor, controller.signal)
        : await fromOrigin(scope, descriptor, controller.signal, options.fetch ?? fetch);
    if (controller.signal.aborted) throw unavailable();
    await checkReader(bytes, descriptor);
    if (controller.signal.aborted) throw unavailable();
    return bytes;
  } catch {
    throw unavailable();
  } finally {
    clearTimeout(timer);
    outer?.removeEventListener('abort', abort);
  }
}
