// The page's one road for handing a file to the user.
//
// Download path (every build today): the bytes become an object URL behind an <a download> link.
// Native path (only when the host defines __VELM_NATIVE_EXPORT__ as exactly true): the bytes go to
// the host in slices through `file_export_request`, one request at a time:
//
//   action   body fields                                   answer
//   begin    requestId, filename, mimeType, bytes, sha256  {saved: false}
//   append   requestId, offset, data (padded base64)       {saved: false}
//   finish   requestId                                     {saved: true | false}
//   cancel   requestId                                     {saved: false}
import { sha256Hex } from '../shared/encoding';
import { isReleaseId } from '../shared/validators';
import { FORBIDDEN_FILE_NAME_CHARACTERS } from './safeFileName';

/** Bytes per `append` of the native path. */
export const NATIVE_SLICE_BYTES = 262_144;
export const NATIVE_MAX_BYTES = 134_217_728;
const NATIVE_MAX_NAME_BYTES = 160;
const NATIVE_MAX_TYPE_LENGTH = 100;
const OBJECT_URL_LIFETIME_MS = 1000;

/** File-name endings the native path (and the host) accept, compared case-sensitively. */
export const NATIVE_FILE_ENDINGS = [
  '.velm', '.velmworkshop', '.velmgen', '.velmreceipt', '.md', '.docx', '.fountain', '.html', '.json', '.txt',
] as const;

const EDGE_SPACE = /^[\t\n\v\f\r \u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000\ufeff]|[\t\n\v\f\r \u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000\ufeff]$/;
const PRINTABLE_ASCII = /^[\u0020-\u007e]+$/;
const HAS_FORBIDDEN = new RegExp(FORBIDDEN_FILE_NAME_CHARACTERS.source);

type Invoke = (command: string, args: Record<string, unknown>) => Promise<unknown>;

interface SaveScope {
  __VELM_NATIVE_EXPORT__?: unknown;
  __VELM_PACKAGED_RELEASE__?: unknown;
  __VELM_INVOKE__?: unknown;
}

// At most one native save per page.
let nativeBusy = false;

/**
 * Hands `data` (bytes, or a text stored as UTF-8) to the user as a file of type `mimeType`, offering
 * `fileName`. Answers true once the file was handed over and false when `signal` aborted the save.
 * Fails with VELM_EXPORT_HOST, VELM_EXPORT_LIMIT, VELM_EXPORT_BUSY, VELM_EXPORT_RECEIPT, or the
 * code with which the host refused a request (native path only).
 */
export async function saveFile(
  data: Uint8Array | string,
  mimeType: string,
  fileName: string,
  signal?: AbortSignal,
): Promise<boolean> {
  const scope = globalThis as SaveScope;
  let invoke: Invoke | undefined;
  if (scope.__VELM_NATIVE_EXPORT__ === true) {
    const release = scope.__VELM_PACKAGED_RELEASE__;
    if (!isReleaseId(release) || typeof scope.__VELM_INVOKE__ !== 'function') {
      throw new Error('VELM_EXPORT_HOST');
    }
    invoke = scope.__VELM_INVOKE__ as Invoke;
  }
  if (signal?.aborted) return false;
  const blob = new Blob([data as BlobPart], { type: mimeType });
  if (!invoke) return download(blob, fileName);
  return nativeSave(invoke, blob, fileName, mimeType, signal);
}

function download(blob: Blob, fileName: string): boolean {
  const url = URL.createObjectURL(blob);
  try {
    const link = document.createElement('a');
    link.href = url;
    link.download = fileName;
    link.style.display = 'none';
    document.body.append(link);
    try {
      link.click();
    } finally {
      link.remove();
    }
  } finally {
    // The webview may still be reading the blob when click() returns.
    setTimeout(() => URL.revokeObjectURL(url), OBJECT_URL_LIFETIME_MS);
  }
  return true;
}

function utf8Bytes(text: string): number {
  return new TextEncoder().encode(text).length;
}

function withinNativeLimits(name: string, type: string, size: number): boolean {
  if (name === '' || utf8Bytes(name) > NATIVE_MAX_NAME_BYTES) return false;
  if (HAS_FORBIDDEN.test(name)) return false;
  if (name === '.' || name.includes('..') || EDGE_SPACE.test(name)) return false;
  if (!NATIVE_FILE_ENDINGS.some((ending) => name.endsWith(ending))) return false;
  if (name.endsWith('.') || name.endsWith(' ')) return false;
  if (type === '' || type.length > NATIVE_MAX_TYPE_LENGTH || !PRINTABLE_ASCII.test(type)) return false;
  return Number.isSafeInteger(size) && size >= 1 && size <= NATIVE_MAX_BYTES;
}

function base64(bytes: Uint8Array): string {
  let binary = '';
  for (let i = 0; i < bytes.length; i += 8192) {
    binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192) as unknown as number[]);
  }
  return btoa(binary);
}

function failureCode(error: unknown): Error {
  if (typeof error === 'string') return new Error(error);
  if (error instanceof Error) return error;
  return new Error(String(error));
}

/** One request; `answered` runs once the host answered, before the answer is checked. */
async function request(
  invoke: Invoke,
  action: string,
  fields: Record<string, unknown>,
  answered?: () => void,
): Promise<boolean> {
  let answer: unknown;
  try {
    answer = await invoke('file_export_request', { action, body: JSON.stringify(fields) });
  } catch (error) {
    throw failureCode(error);
  }
  answered?.();
  if (answer === null || typeof answer !== 'object' || Array.isArray(answer)) throw new Error('VELM_EXPORT_RECEIPT');
  const keys = Object.keys(answer);
  const saved = (answer as { saved?: unknown }).saved;
  if (keys.length !== 1 || keys[0] !== 'saved' || typeof saved !== 'boolean') throw new Error('VELM_EXPORT_RECEIPT');
  return saved;
}

async function nativeSave(invoke: Invoke, blob: Blob, name: string, type: string, signal?: AbortSignal): Promise<boolean> {
  if (!withinNativeLimits(name, type, blob.size)) throw new Error('VELM_EXPORT_LIMIT');
  if (nativeBusy) throw new Error('VELM_EXPORT_BUSY');
  if (signal?.aborted) return false;
  const requestId = crypto.randomUUID();
  nativeBusy = true;

  let begun = false;
  let finishAnswered = false;
  let cancel: Promise<void> | undefined;
  let cancelFailure: { error: Error } | undefined;
  const sendCancel = () => {
    if (cancel) return;
    cancel = request(invoke, 'cancel', { requestId }).then(
      (saved) => {
        if (saved) cancelFailure = { error: new Error('VELM_EXPORT_RECEIPT') };
      },
      (error: unknown) => {
        cancelFailure = { error: failureCode(error) };
      },
    );
  };
  const onAbort = () => {
    if (begun && !finishAnswered) sendCancel();
  };
  signal?.addEventListener('abort', onAbort, { once: true });

  let outcome: { saved: boolean } | { error: unknown };
  try {
    outcome = { saved: await (async () => {
      const digest = await sha256Hex(new Uint8Array(await blob.arrayBuffer()));
      if (signal?.aborted) return false;
      begun = true;
      if (await request(invoke, 'begin', { requestId, filename: name, mimeType: type, bytes: blob.size, sha256: digest })) {
        throw new Error('VELM_EXPORT_RECEIPT');
      }
      for (let offset = 0; offset < blob.size; offset += NATIVE_SLICE_BYTES) {
        if (signal?.aborted) return false;
        const slice = new Uint8Array(await blob.slice(offset, offset + NATIVE_SLICE_BYTES).arrayBuffer());
        if (signal?.aborted) return false;
        if (await request(invoke, 'append', { requestId, offset, data: base64(slice) })) {
          throw new Error('VELM_EXPORT_RECEIPT');
        }
      }
      if (signal?.aborted) return false;
      const saved = await request(invoke, 'finish', { requestId }, () => {
        finishAnswered = true;
      });
      return signal?.aborted ? false : saved;
    })() };
  } catch (error) {
    outcome = { error };
  }

  try {
    signal?.removeEventListener('abort', onAbort);
    if (begun && !finishAnswered) sendCancel();
    if (cancel) {
      await cancel;
      if (cancelFailure) outcome = { error: cancelFailure.error };
    }
  } finally {
    nativeBusy = false;
  }
  if ('error' in outcome) throw outcome.error;
  return outcome.saved;
}
