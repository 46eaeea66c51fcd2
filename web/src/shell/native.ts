// The page's one road to the desktop host: its read-only globals and its invoke function.
// In the web build none of them exist and every reader answers the web build's value.
import { isReleaseId } from '../shared/validators';

/** The globals the desktop host defines before any page script runs. */
export interface NativeScope {
  __VELM_INVOKE__?: unknown;
  __VELM_PACKAGED_RELEASE__?: unknown;
  __VELM_NATIVE_RELAY__?: unknown;
  __VELM_NATIVE_COPIES__?: unknown;
  __VELM_NATIVE_EXPORT__?: unknown;
  __VELM_NATIVE_ASSISTANCE__?: unknown;
}

type Invoke = (command: string, args?: unknown) => Promise<unknown>;

const pageScope = (): NativeScope => globalThis as NativeScope;

/** The release id the host serves: 64 lowercase hexadecimal digits, else ''. */
export function packagedRelease(scope: NativeScope = pageScope()): string {
  const release = scope.__VELM_PACKAGED_RELEASE__;
  return isReleaseId(release) ? release : '';
}

/** The page runs inside the desktop host. */
export function isPackaged(scope: NativeScope = pageScope()): boolean {
  return packagedRelease(scope) !== '';
}

/** The host's bridge is there to be called. */
export function hasBridge(scope: NativeScope = pageScope()): boolean {
  return typeof scope.__VELM_INVOKE__ === 'function';
}

/** The relay URL built into the host, '' when none (or not a text). */
export function nativeRelay(scope: NativeScope = pageScope()): string {
  const relay = scope.__VELM_NATIVE_RELAY__;
  return typeof relay === 'string' ? relay : '';
}

/** The host's copy-grant store is ready. */
export function nativeCopies(scope: NativeScope = pageScope()): boolean {
  return scope.__VELM_NATIVE_COPIES__ === true;
}

/** The host saves files itself; it never does today, so only an exact true counts. */
export function nativeExport(scope: NativeScope = pageScope()): boolean {
  return scope.__VELM_NATIVE_EXPORT__ === true;
}

/** The host runs the assistance host program. */
export function nativeAssistance(scope: NativeScope = pageScope()): boolean {
  return scope.__VELM_NATIVE_ASSISTANCE__ === 'desktop';
}

/** The code or text a host failure carries: the bare string, or an error's message. */
export function failureText(failure: unknown): string {
  if (typeof failure === 'string') return failure;
  if (failure instanceof Error) return failure.message;
  if (failure !== null && typeof failure === 'object' && typeof (failure as { message?: unknown }).message === 'string') {
    return (failure as { message: string }).message;
  }
  return String(failure);
}

/**
 * Calls a host command. Resolves with its JSON answer; rejects with the host's bare failure string
 * (a code such as "VELM_WEBSITE_UNAVAILABLE"), also when the webview hands back an Error object.
 * Without a bridge it rejects with `missing`.
 */
export async function invokeNative(
  command: string,
  args?: Record<string, unknown>,
  options: { scope?: NativeScope; missing?: string } = {},
): Promise<unknown> {
  const scope = options.scope ?? pageScope();
  const invoke = scope.__VELM_INVOKE__;
  if (typeof invoke !== 'function') throw options.missing ?? 'VELM_NATIVE_UNAVAILABLE';
  try {
    return await (args === undefined ? (invoke as Invoke)(command) : (invoke as Invoke)(command, args));
  } catch (failure) {
    throw failureText(failure);
  }
}
