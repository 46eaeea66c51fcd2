// The small rename and choice forms that take the place of a panel's content, and the text shown
// when their action fails.
import { SCENE_TITLE_REQUIRED } from '../../model';
import { capacityMessage } from '../capacityMessage';
import { CopyTable } from '../copy';
import type { Language } from '../../shared/language';

interface InlineBase {
  heading: string;
  value: string;
  /** Receives the field's text; a rejection keeps the form open. */
  action: (value: string) => void | Promise<void>;
  /** The opener's own text for an error of its action; undefined leaves the error to the common rule. */
  failure?: (error: unknown, language: Language) => string | undefined;
}

export type InlineRename = InlineBase;

export interface InlineChoice extends InlineBase {
  /** Label of the choice; the chapter text when absent. */
  optionHeading?: string;
  options: readonly string[];
  /** Shown labels by option id; an id without a label shows itself. */
  optionLabels?: Readonly<Record<string, string>>;
}

export type InlineActionRequest = InlineRename | InlineChoice;

export const isChoice = (request: InlineActionRequest): request is InlineChoice =>
  Array.isArray((request as InlineChoice).options);

// Refusals of the title itself: trying again with the same text cannot help, so the form says what to change.
const VALIDATION_TEXTS: Readonly<Record<string, Readonly<Record<Language, string>>>> = {
  [SCENE_TITLE_REQUIRED]: { fr: 'Choisissez un titre pour la scène.', en: 'Choose a scene title.' },
  'Choose a unique chapter title.': {
    fr: 'Choisissez un titre de chapitre qui n’est pas déjà pris.',
    en: 'Choose a chapter title that is not already taken.',
  },
  'Choose a title of up to 160 characters.': {
    fr: 'Choisissez un titre de 160 caractères au plus.',
    en: 'Choose a title of up to 160 characters.',
  },
};

/**
 * What the notice says when an inline action fails: the opener's own text, the capacity text, the
 * text of a refused title, and otherwise the common failure text that invites a new attempt.
 */
export function inlineFailureText(request: Pick<InlineBase, 'failure'>, error: unknown, language: Language): string {
  const own = request.failure?.(error, language);
  if (own) return own;
  const capacity = capacityMessage(error, language, 'change');
  if (capacity) return capacity;
  if (error instanceof Error && Object.hasOwn(VALIDATION_TEXTS, error.message)) return VALIDATION_TEXTS[error.message][language];
  return CopyTable[language].workDetailsFailed;
}

/** The shown label of a choice's option. */
export function optionLabel(request: InlineChoice, option: string): string {
  const labels = request.optionLabels;
  return labels && Object.hasOwn(labels, option) ? labels[option] : option;
}
