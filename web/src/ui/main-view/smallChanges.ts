// The text shown when a small change of the main view is refused.
import type { Language } from '../../shared/language';
import { capacityMessage } from '../capacityMessage';

const CHANGE_REFUSED: Readonly<Record<Language, string>> = {
  fr: 'Action impossible : gardez une scène active et des titres de chapitre uniques.',
  en: 'Keep an active scene and unique chapter titles.',
};

/** The notice for a refused small change: the capacity text, else the common refusal. */
export function smallChangeFailure(error: unknown, language: Language): string {
  return capacityMessage(error, language, 'change') ?? CHANGE_REFUSED[language];
}
