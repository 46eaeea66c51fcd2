import { describe, expect, it } from 'vitest';
import {
  DEFAULT_PREFERENCES,
  PREFERENCES_KEY,
  preferencesText,
  readPreferences,
  writePreferences,
  type Preferences,
} from './preferences';

function memoryStorage(initial?: string) {
  const values = new Map<string, string>();
  if (initial !== undefined) values.set(PREFERENCES_KEY, initial);
  return {
    values,
    getItem: (key: string) => values.get(key) ?? null,
    setItem: (key: string, value: string) => void values.set(key, value),
  };
}

const defaults: Preferences = { language: 'fr', theme: 'light', focus: 'all', format: 'prose', measure: 66 };

describe('readPreferences', () => {
  it.each<[string, string | undefined, Preferences]>([
    ['nothing stored', undefined, defaults],
    ['an empty record', '{}', defaults],
    ['a full record', '{"language":"en","theme":"dark","focus":"zen","format":"fountain","measure":50}',
      { language: 'en', theme: 'dark', focus: 'zen', format: 'fountain', measure: 50 }],
    ['each bad field alone', '{"language":"EN","theme":"sepia","measure":"58"}', { ...defaults, theme: 'sepia' }],
    ['system theme and paragraph focus', '{"theme":"system","focus":"paragraph","measure":58}',
      { ...defaults, theme: 'system', focus: 'paragraph', measure: 58 }],
    ['unknown values', '{"language":"de","theme":"blue","focus":"none","format":"poem","measure":72}', defaults],
    ['values of the wrong type', '{"language":["en"],"theme":1,"focus":null,"format":true,"measure":66.5}', defaults],
    ['extra keys', '{"language":"en","extra":1}', { ...defaults, language: 'en' }],
    ['JSON null', 'null', defaults],
    ['an array', '["en"]', defaults],
    ['a number', '58', defaults],
    ['text that is not JSON', '{language: en', defaults],
  ])('reads %s', (_name, stored, expected) => {
    expect(readPreferences(memoryStorage(stored))).toEqual(expected);
  });

  it('gives the defaults when storage throws or is missing', () => {
    const denied = { getItem: () => { throw new Error('SecurityError'); } };
    expect(readPreferences(denied)).toEqual(defaults);
    expect(readPreferences()).toEqual(defaults); // Node has no page storage
  });

  it('answers a fresh record each time', () => {
    const first = readPreferences(memoryStorage());
    first.theme = 'dark';
    expect(readPreferences(memoryStorage())).toEqual(defaults);
    expect(DEFAULT_PREFERENCES.theme).toBe('light');
  });
});

describe('writePreferences', () => {
  it('stores the whole record with its keys in order and reads it back', () => {
    const storage = memoryStorage();
    const preferences: Preferences = { measure: 58, format: 'fountain', focus: 'zen', theme: 'system', language: 'en' };
    expect(writePreferences(preferences, storage)).toBe(true);
    expect(storage.values.get(PREFERENCES_KEY)).toBe(
      '{"language":"en","theme":"system","focus":"zen","format":"fountain","measure":58}',
    );
    expect(readPreferences(storage)).toEqual(preferences);
  });

  it('answers false when storage refuses the write', () => {
    const full = { setItem: () => { throw new Error('QuotaExceededError'); } };
    expect(writePreferences(defaults, full)).toBe(false);
    expect(writePreferences(defaults)).toBe(false);
  });

  it('writes only the five fields', () => {
    const extra = { ...defaults, stray: 1 } as Preferences;
    expect(preferencesText(extra)).toBe('{"language":"fr","theme":"light","focus":"all","format":"prose","measure":66}');
  });
});
