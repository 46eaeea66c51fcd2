// The writing session's rules: the word target as typed, the signed difference, the whole minutes
// and the compact summary. Nothing here is stored; the main view holds the start and the target.
import type { Language } from '../../../shared/language';

/** The counter's own texts. */
export const SESSION_TEXTS = {
  fr: {
    today: 'Cette séance',
    work: 'Ouvrage',
    delta: 'Mots de la séance',
    goal: 'Repère de mots',
    optional: 'facultatif',
    invalid: 'Choisir un entier de 1 à 100 000, ou laisser vide.',
    age: 'Ouverte depuis',
    words: 'Mots',
    scenes: 'Scènes',
    note: 'Mots ajoutés moins mots retirés depuis l’ouverture de l’ouvrage.',
  },
  en: {
    today: 'This session',
    work: 'Work',
    delta: 'Session words',
    goal: 'Word target',
    optional: 'optional',
    invalid: 'Choose a whole number from 1 to 100,000, or leave blank.',
    age: 'Open for',
    words: 'Words',
    scenes: 'Scenes',
    note: 'Words added minus words removed since opening the work.',
  },
} as const satisfies Record<Language, Record<string, string>>;

export const GOAL_MAX = 100_000;
/** Six digits: the field takes no more. */
export const GOAL_LENGTH = 6;
export const MINUTE_MS = 60_000;

// ASCII digits only: other scripts' digits are refused rather than read.
const GOAL_DIGITS = /^[0-9]{1,6}$/;

/** The target's value: undefined for an empty or invalid target. */
export function goalValue(goal: string): number | undefined {
  if (!GOAL_DIGITS.test(goal)) return undefined;
  const value = Number(goal);
  return value >= 1 && value <= GOAL_MAX ? value : undefined;
}

/** Whether the target as typed is empty, or a whole number from 1 to 100,000. */
export const goalValid = (goal: string) => goal === '' || goalValue(goal) !== undefined;

/** Whole minutes from `started` to `now`, never below 0. */
export const sessionMinutes = (started: number, now: number) => Math.max(0, Math.floor((now - started) / MINUTE_MS));

const formats = new Map<Language, Intl.NumberFormat>();

/** A number in the interface language's format; one formatter per language for the page's life. */
export function formatNumber(value: number, language: Language): string {
  let format = formats.get(language);
  if (!format) {
    format = new Intl.NumberFormat(language);
    formats.set(language, format);
  }
  return format.format(value);
}

/** The difference with "+" before a positive one; zero and negative ones as the format gives them. */
export const signedNumber = (value: number, language: Language) => (value > 0 ? '+' : '') + formatNumber(value, language);

/** The compact counter's text: the signed difference, " / " and a valid target, then "words". */
export function summaryText(delta: number, goal: string, language: Language): string {
  const target = goalValue(goal);
  const words = SESSION_TEXTS[language].words.toLocaleLowerCase(language);
  return `${signedNumber(delta, language)}${target === undefined ? '' : ` / ${formatNumber(target, language)}`} ${words}`;
}
