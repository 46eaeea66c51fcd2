// The writing window's full-screen button: the host's full screen in the desktop build, the
// browser's Fullscreen API in the web build. One state, followed from both kinds of announcement.
import { useEffect, useRef, useState } from 'preact/hooks';
import { FULLSCREEN_EVENT, announcedFullscreen, toggleWritingFullscreen } from '../../shell/fullscreen';
import type { Language } from '../../shared/language';

export const FULLSCREEN_TEXTS: Readonly<Record<Language, { enter: string; leave: string }>> = {
  fr: { enter: 'Passer en plein écran', leave: 'Quitter le plein écran · Échap' },
  en: { enter: 'Enter full screen', leave: 'Leave full screen · Esc' },
};

/** The button's label (also its tooltip) and its glyph in a state. */
export function fullscreenFace(language: Language, state: boolean): { label: string; glyph: string } {
  const texts = FULLSCREEN_TEXTS[language] ?? FULLSCREEN_TEXTS.fr;
  return state ? { label: texts.leave, glyph: '\u2922' } : { label: texts.enter, glyph: '\u26F6' };
}

/** What a click needs of the document in the web build. */
// The two signs drawn, since the fonts the page ships have neither character and few systems do:
// four corners for "⛶", a diagonal two-way arrow for "⤢".
const GLYPH_PATHS: Readonly<Record<string, string>> = {
  '\u26F6': 'M2.5 6V2.5H6M10 2.5h3.5V6M13.5 10v3.5H10M6 13.5H2.5V10',
  '\u2922': 'M3 13 13 3M8.5 3H13v4.5M3 8.5V13h4.5',
};

/** The button's sign: the glyph's drawing, the character itself kept as `data-glyph`. */
function Glyph({ glyph }: { glyph: string }) {
  return (
    <span aria-hidden="true" class="fullscreen-glyph" data-glyph={glyph}>
      <svg viewBox="0 0 16 16" width="15" height="15" fill="none" stroke="currentColor" stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round" focusable="false">
        <path d={GLYPH_PATHS[glyph]} />
      </svg>
    </span>
  );
}

export interface FullscreenDocument {
  readonly fullscreenElement: Element | null;
  readonly documentElement: { requestFullscreen(): Promise<void> };
  exitFullscreen(): Promise<void>;
}

export interface ToggleClick {
  packaged: boolean;
  /** The button's state when clicked. */
  state: boolean;
  document: FullscreenDocument;
  /** The desktop build's command; the default asks the host. */
  toggle?: (leave: boolean) => Promise<unknown>;
}

/**
 * Runs one click. Answers the state the click itself sets (desktop build), or undefined when the
 * document's own event tells it (web build). Rejects when full screen could not change.
 */
export async function runFullscreenClick({ packaged, state, document, toggle = toggleWritingFullscreen }: ToggleClick): Promise<boolean | undefined> {
  if (packaged) {
    await toggle(state);
    return !state;
  }
  if (document.fullscreenElement) await document.exitFullscreen();
  else await document.documentElement.requestFullscreen();
  return undefined;
}

export interface FullscreenToggleProps {
  language: Language;
  packaged: boolean;
  /** Called after the author entered full screen. */
  onEnter: () => void;
  /** Called when full screen could not change. */
  onError: (error: unknown) => void;
}

export function FullscreenToggle({ language, packaged, onEnter, onError }: FullscreenToggleProps) {
  const [state, setState] = useState(false);
  const mounted = useRef(true);
  const callbacks = useRef({ onEnter, onError });
  callbacks.current = { onEnter, onError };

  useEffect(() => {
    mounted.current = true;
    const onDocument = () => setState(document.fullscreenElement !== null && document.fullscreenElement !== undefined);
    const onNative = (event: Event) => {
      const value = announcedFullscreen(event);
      if (value !== undefined) setState(value);
    };
    document.addEventListener('fullscreenchange', onDocument);
    window.addEventListener(FULLSCREEN_EVENT, onNative);
    return () => {
      mounted.current = false;
      document.removeEventListener('fullscreenchange', onDocument);
      window.removeEventListener(FULLSCREEN_EVENT, onNative);
    };
  }, []);

  const click = async () => {
    const before = state;
    try {
      const next = await runFullscreenClick({ packaged, state: before, document });
      if (next !== undefined && mounted.current) setState(next);
      if (!before) callbacks.current.onEnter();
    } catch (error) {
      callbacks.current.onError(error);
    }
  };

  const face = fullscreenFace(language, state);
  // The tooltip is the page's own, drawn from the state: an engine's tooltip from `title` keeps the
  // text it opened with while the pointer stays, so after a click it would name the state just left.
  return (
    <span class="fullscreen-control">
      <button type="button" class="fullscreen-toggle" aria-pressed={state ? 'true' : 'false'} aria-label={face.label} onClick={click}>
        <Glyph glyph={face.glyph} />
      </button>
      <span class="chrome-tooltip" aria-hidden="true">
        {face.label}
      </span>
    </span>
  );
}
