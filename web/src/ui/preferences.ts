// The author's interface preferences, kept in local storage and read back field by field.

import type { Language } from '../shared/language';
export type { Language };
export type Theme = 'light' | 'dark' | 'sepia' | 'system';
export type Focus = 'all' | 'paragraph' | 'zen';
export type WritingFormat = 'prose' | 'fountain';
export type Measure = 50 | 58 | 66;

export interface Preferences {
  language: Language;
  theme: Theme;
  focus: Focus;
  format: WritingFormat;
  measure: Measure;
}

/** The local storage key of the preference record. */
export const PREFERENCES_KEY = 'velm.preferences.v1';

export const DEFAULT_PREFERENCES: Readonly<Preferences> = Object.freeze({
  language: 'fr',
  theme: 'light',
  focus: 'all',
  format: 'prose',
  measure: 66,
});

export const THEMES: readonly Theme[] = ['light', 'dark', 'sepia', 'system'];
export const FOCUS_MODES: readonly Focus[] = ['all', 'paragraph', 'zen'];
export const MEASURES: readonly Measure[] = [50, 58, 66];

/** The notice shown when the preferences cannot be stored; they still apply for the page's life. */
export const PREFERENCES_NOT_SAVED: Readonly<Record<Language, string>> = Object.freeze({
  fr: 'Les réglages ne peuvent pas être conservés.',
  en: 'Settings could not be saved.',
});

// Reading the property itself throws where storage is denied.
function pageStorage(): Storage {
  const storage = globalThis.localStorage;
  if (!storage) throw new Error('Local storage is unavailable.');
  return storage;
}

const pick = <T>(values: readonly T[], value: unknown, fallback: T): T =>
  values.includes(value as T) ? (value as T) : fallback;

/** Builds a record from any parsed value; each field falls back alone to its default. */
export function repairPreferences(stored: Record<string, unknown>): Preferences {
  return {
    language: stored.language === 'en' ? 'en' : 'fr',
    theme: pick(THEMES, stored.theme, 'light'),
    focus: pick(FOCUS_MODES, stored.focus, 'all'),
    format: stored.format === 'fountain' ? 'fountain' : 'prose',
    // Only the numbers count: a stored text "58" is not a measure.
    measure: pick(MEASURES, stored.measure, 66),
  };
}

/**
 * Reads the stored preferences. A missing record reads as "{}"; a record that cannot be read
 * (storage unavailable, invalid JSON, not an object) gives the defaults.
 */
export function readPreferences(storage?: Pick<Storage, 'getItem'>): Preferences {
  try {
    const parsed: unknown = JSON.parse((storage ?? pageStorage()).getItem(PREFERENCES_KEY) ?? '{}');
    if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) throw new Error('not a record');
    return repairPreferences(parsed as Record<string, unknown>);
  } catch {
    return { ...DEFAULT_PREFERENCES };
  }
}

/** The stored text of a record: its JSON with the keys in a fixed order. */
export function preferencesText(preferences: Preferences): string {
  const { language, theme, focus, format, measure } = preferences;
  return JSON.stringify({ language, theme, focus, format, measure });
}

/** Stores the whole record; answers false when the storage refuses it (the caller shows the notice). */
export function writePreferences(preferences: Preferences, storage?: Pick<Storage, 'setItem'>): boolean {
  try {
    (storage ?? pageStorage()).setItem(PREFERENCES_KEY, preferencesText(preferences));
    return true;
  } catch {
    return false;
  }
}

/** Applies theme and language to the document element (`data-theme` and `lang`). */
export function applyPreferences(preferences: Preferences, root: HTMLElement = document.documentElement): void {
  root.setAttribute('data-theme', preferences.theme);
  root.setAttribute('lang', preferences.language);
}
