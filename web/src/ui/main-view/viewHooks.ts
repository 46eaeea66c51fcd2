// Effects of the main view: subscriptions, stored preferences and the page-wide listeners.
import { useCallback, useEffect, useReducer, useState } from 'preact/hooks';
import type { RefObject } from 'preact';
import type { Writer } from '../../model';
import {
  PREFERENCES_NOT_SAVED,
  applyPreferences,
  readPreferences,
  writePreferences,
  type Language,
  type Preferences,
} from '../preferences';

interface Subscribable {
  subscribe(listener: () => void): () => void;
}

/** Renders again at every notification of the given objects. */
export function useNotifications(...sources: Subscribable[]): void {
  const [, tick] = useReducer((count: number) => count + 1, 0);
  useEffect(() => {
    const stops = sources.map((source) => source.subscribe(() => tick(undefined)));
    return () => stops.forEach((stop) => stop());
  }, sources);
}

/**
 * The interface preferences of the page, applied to the document element and stored at mount and
 * at every change; a refused store shows its notice and the preferences hold for the page's life.
 */
export function usePreferences(onNotStored: (language: Language) => void): [Preferences, (change: Partial<Preferences>) => void] {
  const [preferences, setPreferences] = useState(readPreferences);
  useEffect(() => {
    applyPreferences(preferences);
    if (!writePreferences(preferences)) onNotStored(preferences.language);
  }, [preferences]);
  const change = useCallback((partial: Partial<Preferences>) => setPreferences((old) => ({ ...old, ...partial })), []);
  return [preferences, change];
}

export const preferencesNotStored = (language: Language) => PREFERENCES_NOT_SAVED[language];

export interface PageHandlers {
  keydown(event: KeyboardEvent): void;
  pointerdown(event: PointerEvent): void;
  click(event: MouseEvent): void;
}

/**
 * The Writer's page listeners: the global keys (capture phase), the question before leaving with
 * unsaved changes and the save when the page is hidden; they go with the view or its Writer.
 */
export function useWriterListeners(writer: Writer, handlers: RefObject<PageHandlers>): void {
  useEffect(() => {
    const keydown = (event: KeyboardEvent) => handlers.current?.keydown(event);
    const beforeunload = (event: BeforeUnloadEvent) => {
      if (writer.state === 'saved') return;
      event.preventDefault();
      event.returnValue = '';
    };
    const visibilitychange = () => {
      if (document.visibilityState === 'hidden') void writer.flush();
    };
    window.addEventListener('keydown', keydown, true);
    window.addEventListener('beforeunload', beforeunload);
    document.addEventListener('visibilitychange', visibilitychange);
    return () => {
      window.removeEventListener('keydown', keydown, true);
      window.removeEventListener('beforeunload', beforeunload);
      document.removeEventListener('visibilitychange', visibilitychange);
    };
  }, [writer]);
}

/**
 * Pointer-downs and clicks for the rule that closes the panel on a click elsewhere. They are heard
 * on the document, in the capture phase, so that a select menu rendered outside the view is heard too.
 */
export function useOutsideClickListeners(handlers: RefObject<PageHandlers>): void {
  useEffect(() => {
    const pointerdown = (event: PointerEvent) => handlers.current?.pointerdown(event);
    const click = (event: MouseEvent) => handlers.current?.click(event);
    document.addEventListener('pointerdown', pointerdown, true);
    document.addEventListener('click', click, true);
    return () => {
      document.removeEventListener('pointerdown', pointerdown, true);
      document.removeEventListener('click', click, true);
    };
  }, []);
}
