// The two roads to a chosen folder: the desktop host's copy commands, or the browser's File System Access
// API. Both write one slot file and prove it holds the copy before they answer.
//
// Failure codes: VELM_COPY_PERMISSION (the folder is not, or no longer, usable), VELM_COPY_FILE_INVALID
// (a copy or slot out of bounds), VELM_COPY_READBACK_FAILED (the written file is not the copy), and the
// host's own VELM_COPY_… codes as it answers them.
import { hasBridge, invokeNative, nativeCopies, type NativeScope } from '../shell/native';
import { sha256Hex } from '../shared/encoding';
import { isRecord } from '../shared/validators';
import { isCopyToken, type BrowserDirectory, type CopyDestination, type CopyDirectory, type NativeDirectory } from './copyDestinations';

export const COPY_BYTES_MIN = 40;
export const COPY_BYTES_MAX = 33_554_432;
const NAME_LIMIT = 256;
const GRANT_ID = /^[0-9a-f]{64}$/;
/** Bytes encoded per task: a multiple of 3, so the slices join into one base64 text. */
const ENCODE_SLICE = 3 * 131_072;

/** A folder adapter. `release` exists where a folder is held by a grant that can be forgotten. */
export interface CopyFiles {
  /** Asks the author for a folder; a dismissed picker fails with an AbortError. */
  choose(): Promise<CopyDirectory>;
  /** "granted" when the folder can be written now; `request` may ask the author. */
  permission(directory: CopyDirectory, request: boolean): Promise<string>;
  release?(directory: CopyDirectory): Promise<void>;
  /** Writes `bytes` into the destination's `slot` and verifies it. */
  write(destination: CopyDestination, bytes: Uint8Array, signal: AbortSignal): Promise<void>;
}

const fail = (code: string) => new Error(code);

function checkCopy(bytes: Uint8Array) {
  if (!(bytes instanceof Uint8Array) || bytes.length < COPY_BYTES_MIN || bytes.length > COPY_BYTES_MAX) {
    throw fail('VELM_COPY_FILE_INVALID');
  }
}

/** The host's directory descriptor, or `VELM_COPY_PERMISSION`. */
export function checkNativeDirectory(directory: unknown): NativeDirectory {
  if (!isRecord(directory) || directory.kind !== 'native-directory' || typeof directory.id !== 'string' || !GRANT_ID.test(directory.id)) {
    throw fail('VELM_COPY_PERMISSION');
  }
  return directory as unknown as NativeDirectory;
}

/** One macrotask boundary that fake timers and throttled timers leave alone. */
function nextTask(): Promise<void> {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(0);
  });
}

/**
 * Base64url of `bytes`, one slice per task, so a 32 MiB copy never holds the page for long. The signal is
 * checked between slices.
 */
export async function encodeBase64UrlInSlices(bytes: Uint8Array, signal?: AbortSignal): Promise<string> {
  const parts: string[] = [];
  for (let start = 0; start < bytes.length; start += ENCODE_SLICE) {
    if (start > 0) await nextTask();
    signal?.throwIfAborted();
    parts.push(encodeSlice(bytes.subarray(start, start + ENCODE_SLICE)));
  }
  return parts.join('');
}

type NativeBase64 = (this: Uint8Array, options: { alphabet: 'base64url'; omitPadding: boolean }) => string;

/** Base64url of one slice without "=": the engine's own encoder where it has one. */
function encodeSlice(slice: Uint8Array): string {
  const native = (slice as Uint8Array & { toBase64?: NativeBase64 }).toBase64;
  if (typeof native === 'function') return native.call(slice, { alphabet: 'base64url', omitPadding: true });
  let binary = '';
  for (let i = 0; i < slice.length; i += 8192) {
    binary += String.fromCharCode.apply(null, slice.subarray(i, i + 8192) as unknown as number[]);
  }
  // Only the last slice can end in "=": the others hold a multiple of 3 bytes.
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

/** The desktop host's copy commands. */
export function nativeCopyFiles(scope?: NativeScope): CopyFiles {
  const invoke = (command: string, args?: Record<string, unknown>) => invokeNative(command, args, { scope });
  return {
    async choose() {
      const answer = await invoke('copy_choose');
      if (answer === null) throw new DOMException('Cancelled', 'AbortError');
      const directory = checkNativeDirectory(answer);
      if (typeof directory.name !== 'string' || directory.name === '' || directory.name.length > NAME_LIMIT) {
        throw fail('VELM_COPY_PERMISSION');
      }
      return { kind: 'native-directory', id: directory.id, name: directory.name };
    },
    async permission(directory) {
      if (!isRecord(directory) || directory.kind !== 'native-directory') return 'denied';
      const { id } = checkNativeDirectory(directory);
      return (await invoke('copy_permission', { id })) === true ? 'granted' : 'denied';
    },
    async release(directory) {
      const { id } = checkNativeDirectory(directory);
      await invoke('copy_forget', { id });
    },
    async write(destination, bytes, signal) {
      signal.throwIfAborted();
      const { id } = checkNativeDirectory(destination.directory);
      checkCopy(bytes);
      const slot = destination.slot;
      if (slot !== 0 && slot !== 1) throw fail('VELM_COPY_FILE_INVALID');
      const requestId = crypto.randomUUID();
      const cancel = () => void invoke('copy_cancel', { requestId }).catch(() => undefined);
      signal.addEventListener('abort', cancel, { once: true });
      try {
        // Some engines hash on the page's thread: start it in a task of its own, not after the sealing.
        await nextTask();
        const hash = await sha256Hex(bytes);
        signal.throwIfAborted();
        const ciphertext = await encodeBase64UrlInSlices(bytes, signal);
        const answer = await invoke('copy_write', { id, requestId, slot, ciphertext });
        signal.throwIfAborted();
        if (!isRecord(answer) || answer.sha256 !== hash || answer.bytes !== bytes.length) throw fail('VELM_COPY_READBACK_FAILED');
      } finally {
        signal.removeEventListener('abort', cancel);
      }
    },
  };
}

interface PickerScope {
  isSecureContext?: boolean;
  showDirectoryPicker?: (options: { mode: 'readwrite'; id: string }) => Promise<BrowserDirectory>;
}

const isBrowserDirectory = (directory: unknown): directory is BrowserDirectory =>
  isRecord(directory) && directory.kind === 'directory';

/** The slot file's name in the browser build. */
export const browserSlotName = (token: string, slot: 0 | 1) => `Velm-${token}-${slot === 0 ? 'A' : 'B'}.velm`;

/**
 * Writes `bytes` into the destination's slot file in a browser folder, then reads the file back. Closing
 * the writable stream makes the new content visible at once; a failed write aborts the stream, which
 * leaves the file as it was.
 */
export async function writeCopyToFolder(destination: CopyDestination, bytes: Uint8Array, signal: AbortSignal): Promise<void> {
  signal.throwIfAborted();
  checkCopy(bytes);
  if (!isCopyToken(destination.token) || (destination.slot !== 0 && destination.slot !== 1)) throw fail('VELM_COPY_FILE_INVALID');
  const directory = destination.directory;
  if (!isBrowserDirectory(directory) || (await directory.queryPermission?.({ mode: 'readwrite' })) !== 'granted') {
    throw fail('VELM_COPY_PERMISSION');
  }
  signal.throwIfAborted();
  const file = await directory.getFileHandle(browserSlotName(destination.token, destination.slot), { create: true });
  signal.throwIfAborted();
  const stream = await file.createWritable();
  try {
    signal.throwIfAborted();
    await stream.write(bytes as BufferSource);
    signal.throwIfAborted();
    await stream.close();
  } catch (failure) {
    await stream.abort().catch(() => undefined);
    throw failure;
  }
  signal.throwIfAborted();
  const written = await file.getFile();
  if (written.size !== bytes.length) throw fail('VELM_COPY_READBACK_FAILED');
  const content = new Uint8Array(await written.arrayBuffer());
  await nextTask();
  const theirs = await sha256Hex(content);
  await nextTask();
  if (theirs !== (await sha256Hex(bytes))) throw fail('VELM_COPY_READBACK_FAILED');
  signal.throwIfAborted();
}

/** The File System Access API of a secure page. */
export function browserCopyFiles(scope: PickerScope = globalThis as PickerScope): CopyFiles {
  return {
    choose: () => scope.showDirectoryPicker!({ mode: 'readwrite', id: 'velm-copies' }),
    async permission(directory, request) {
      if (!isBrowserDirectory(directory)) return 'denied';
      const ask = request ? directory.requestPermission : directory.queryPermission;
      if (!ask) return 'denied';
      return ask.call(directory, { mode: 'readwrite' });
    },
    write: writeCopyToFolder,
  };
}

/** The host's commands when the host offers them, else the browser's picker in a secure page, else none. */
export function chooseCopyFiles(scope: NativeScope & PickerScope = globalThis as NativeScope & PickerScope): CopyFiles | undefined {
  if (nativeCopies(scope) && hasBridge(scope)) return nativeCopyFiles(scope);
  if (scope.isSecureContext === true && typeof scope.showDirectoryPicker === 'function') return browserCopyFiles(scope);
  return undefined;
}
