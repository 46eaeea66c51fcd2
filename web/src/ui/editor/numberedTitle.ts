import type { Language } from '../../shared/language';

export type NumberedKind = 'chapter' | 'episode' | 'scene';

const WORDS: Readonly<Record<Language, Readonly<Record<NumberedKind, string>>>> = {
  fr: { chapter: 'Chapitre', episode: 'Épisode', scene: 'Scène' },
  en: { chapter: 'Chapter', episode: 'Episode', scene: 'Scene' },
};

// A well-formed Roman numeral: "CIVIL" or "DILL" are words made of numeral letters, not numbers.
const ROMAN = /^(?=[MDCLXVI])M{0,4}(?:CM|CD|D?C{0,3})(?:XC|XL|L?X{0,3})(?:IX|IV|V?I{0,3})$/;
const DIGITS = /^[0-9]+$/;
const PREFIXED = /^(chapitre|chapter|épisode|episode|scène|scene)\s+(\S+)$/iu;

const isNumeral = (value: string, anyCase: boolean) =>
  DIGITS.test(value) || ROMAN.test(anyCase ? value.toUpperCase() : value);

/// The title to show for a chapter, episode or scene: a bare number, or a
/// number after one of the kind words, reads as the kind's word in the
/// interface language followed by the number as written.
export function numberedTitle(title: string, kind: NumberedKind, language: Language): string {
  const word = WORDS[language][kind];
  if (isNumeral(title, false)) return `${word} ${title}`;
  const match = PREFIXED.exec(title.normalize('NFC'));
  if (match && isNumeral(match[2], true)) return `${word} ${match[2]}`;
  return title;
}
