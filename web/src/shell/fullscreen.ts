// Full screen of the writing window. The desktop build asks the host; the page keeps its own record
// of the window's state and announces every change with "VELM_NATIVE_FULLSCREEN".
import { hasBridge, invokeNative, type NativeScope } from './native';

export const FULLSCREEN_EVENT = 'VELM_NATIVE_FULLSCREEN';
/** While one of these is open, Escape belongs to it and not to full screen. */
export const ESCAPE_KEEPERS = '.panel, .inline-action';

export interface FullscreenDetail {
  fullscreen: boolean;
}

let fullscreen = false;

/** What the page believes the window's full-screen state to be. */
export function writingFullscreen(): boolean {
  return fullscreen;
}

/** Forgets the page's record; only for tests, which share one module between cases. */
export function resetWritingFullscreen(): void {
  fullscreen = false;
}

/**
 * Enters or leaves full screen through the host (`leave` true always leaves). Answers the host's
 * answer; a refusal rejects with the host's text and changes nothing. Without a bridge the page
 * only updates its own record.
 */
export async function toggleWritingFullscreen(
  leave = false,
  scope: NativeScope & EventTarget = globalThis as unknown as NativeScope & EventTarget,
): Promise<unknown> {
  const answer = hasBridge(scope) ? await invokeNative('writing_fullscreen', { leave }, { scope }) : undefined;
  fullscreen = leave ? false : !fullscreen;
  scope.dispatchEvent(new CustomEvent<FullscreenDetail>(FULLSCREEN_EVENT, { detail: { fullscreen } }));
  return answer;
}

/** The announced state of a "VELM_NATIVE_FULLSCREEN" event, or undefined when its detail says none. */
export function announcedFullscreen(event: Event): boolean | undefined {
  const detail = (event as CustomEvent<unknown>).detail;
  if (detail === null || typeof detail !== 'object') return undefined;
  const value = (detail as { fullscreen?: unknown }).fullscreen;
  return typeof value === 'boolean' ? value : undefined;
}

export type FullscreenKey = 'toggle' | 'leave';

/** The desktop build's keys: F11 toggles, Escape leaves unless a panel or an inline form is open. */
export function fullscreenKeyAction(
  event: Pick<KeyboardEvent, 'key' | 'repeat' | 'defaultPrevented' | 'altKey' | 'ctrlKey' | 'metaKey' | 'shiftKey'>,
  panelOpen: boolean,
): FullscreenKey | undefined {
  if (event.repeat || event.defaultPrevented) return undefined;
  if (event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return undefined;
  if (event.key === 'F11') return 'toggle';
  if (event.key === 'Escape' && !panelOpen) return 'leave';
  return undefined;
}

/** Installs the full-screen keys on the window; answers the function that removes them. */
export function installFullscreenKeys(target: Window = window): () => void {
  const listener = (event: KeyboardEvent) => {
    const action = fullscreenKeyAction(event, target.document.querySelector(ESCAPE_KEEPERS) !== null);
    if (!action) return;
    event.preventDefault();
    // A refused key press changes nothing and says nothing.
    toggleWritingFullscreen(action === 'leave', target as unknown as NativeScope & EventTarget).catch(() => undefined);
  };
  target.addEventListener('keydown', listener);
  return () => target.removeEventListener('keydown', listener);
}
