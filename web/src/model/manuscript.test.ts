import { describe, expect, it } from 'vitest';
import { documentFromFixture, manuscriptFixtures } from './fixtures/documents';
import { countWords, escapeSceneText, manuscriptText } from './manuscript';
import { readWork } from './work';

describe('manuscriptText', () => {
  const fixtures = manuscriptFixtures();

  it('has golden files to compare', () => {
    expect(fixtures.map((entry) => entry.name)).toEqual([
      'dormant-seasons',
      'escapes',
      'prose',
      'series',
      'trashed-only',
    ]);
  });

  it.each(fixtures)('renders $name byte for byte', ({ fixture, expected }) => {
    const bytes = Buffer.from(manuscriptText(readWork(documentFromFixture(fixture))), 'utf8');
    // Compare as text first for a readable difference, then as bytes.
    expect(bytes.toString('utf8')).toBe(expected.toString('utf8'));
    expect(bytes.equals(expected)).toBe(true);
  });
});

describe('escapeSceneText', () => {
  it.each([
    ['a heading line', '# Titre', '\\# Titre'],
    ['a second level', '## Deux', '\\## Deux'],
    ['a third level with a tab', '###\tTrois', '\\###\tTrois'],
    ['an escaped heading', '\\# Titre', '\\\\# Titre'],
    ['two backslashes', '\\\\## Titre', '\\\\\\## Titre'],
    ['four number signs', '#### Quatre', '#### Quatre'],
    ['a number sign before a letter', '#mot', '#mot'],
    ['a bare number sign', '#', '#'],
    ['an indented number sign', ' # mot', ' # mot'],
    ['a number sign inside a line', 'a # b', 'a # b'],
    ['after CR', 'a\r# b', 'a\r\\# b'],
    ['after U+2028', 'a\u2028# b', 'a\u2028\\# b'],
    ['after U+2029', 'a\u2029## b', 'a\u2029\\## b'],
    ['two lines', 'un\ndeux', 'un\n\ndeux'],
    ['each line of a run', '# a\n# b\n\n# c', '\\# a\n\n\\# b\n\n\n\n\\# c'],
    ['CR LF', 'a\r\n# b', 'a\r\n\n\\# b'],
  ])('%s', (_, text, expected) => {
    expect(escapeSceneText(text)).toBe(expected);
  });
});

describe('countWords', () => {
  it.each([
    ['', 0],
    ['   \n\t', 0],
    [' - - ', 0],
    ['l’homme arc-en-ciel', 2],
    ["aujourd'hui", 1],
    ['R2D2 C3PO', 2],
    ['-bord- ’x’', 2],
    ['l’’homme', 2],
    ['a--b', 2],
    ['1 000 mots', 3],
    ['東京 タワー', 2],
    // A combining mark ends a word.
    ['e\u0301te\u0301', 2],
    ['été', 1],
    ['— « Oui », dit-elle.', 2],
  ])('%j has %i words', (text, words) => {
    expect(countWords(text)).toBe(words);
  });

  it('counts long texts in one pass', () => {
    const line = 'Une phrase de cinq mots.\n';
    expect(countWords(line.repeat(40_000))).toBe(200_000);
  });
});
