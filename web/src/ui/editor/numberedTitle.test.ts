import { describe, expect, it } from 'vitest';
import { numberedTitle, type NumberedKind } from './numberedTitle';
import type { Language } from '../../shared/language';

describe('numberedTitle', () => {
  it.each<[string, NumberedKind, Language, string]>([
    ['IV', 'chapter', 'fr', 'Chapitre IV'],
    ['chapter ix', 'chapter', 'en', 'Chapter ix'],
    ['iv', 'chapter', 'fr', 'iv'],
    ['Prologue', 'chapter', 'en', 'Prologue'],
    ['12', 'scene', 'fr', 'Scène 12'],
    ['Chapitre 3', 'episode', 'en', 'Episode 3'],
    ['ÉPISODE XII', 'episode', 'fr', 'Épisode XII'],
    ['episode\t2', 'episode', 'fr', 'Épisode 2'],
    ['Scene  MMXXIV', 'scene', 'fr', 'Scène MMXXIV'],
    ['Sce\u0300ne 4', 'scene', 'en', 'Scene 4'],
    // Words made of numeral letters are not numerals.
    ['CIVIL', 'chapter', 'fr', 'CIVIL'],
    ['Chapter DILL', 'chapter', 'fr', 'Chapter DILL'],
    ['MIX', 'chapter', 'en', 'Chapter MIX'],
    ['Chapitre 3 bis', 'chapter', 'fr', 'Chapitre 3 bis'],
    ['Chapitre', 'chapter', 'en', 'Chapitre'],
    ['3.', 'chapter', 'fr', '3.'],
  ])('%j as %s in %s', (title, kind, language, shown) => {
    expect(numberedTitle(title, kind, language)).toBe(shown);
  });
});
