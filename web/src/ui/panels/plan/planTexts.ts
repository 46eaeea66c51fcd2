// The plan's own texts; the shared ones (titles of add buttons, rename headings) are in the copy table.
import type { Language } from '../../../shared/language';

export const PLAN_TEXTS = {
  fr: {
    options: 'Actions pour',
    move: 'Déplacer…',
    confirm: 'Déplacer',
    position: 'Position',
    before: 'Avant',
    end: 'À la fin',
    undo: 'Annuler le déplacement',
    moved: 'Déplacement effectué.',
    undone: 'Déplacement annulé.',
    failure: 'Déplacement impossible : le plan a changé. Aucun déplacement n’a été effectué.',
    hint: 'Choisissez le chapitre et la position. Les textes restent intacts.',
    chapterHint: 'Choisissez la position dans ce groupe. Les textes restent intacts.',
    drag: 'Déplacement en cours. Échap pour annuler.',
    keepOneScene: 'Gardez au moins une scène active.',
  },
  en: {
    options: 'Actions for',
    move: 'Move…',
    confirm: 'Move',
    position: 'Position',
    before: 'Before',
    end: 'At the end',
    undo: 'Undo the move',
    moved: 'Move completed.',
    undone: 'Move undone.',
    failure: 'Unable to move: the plan has changed. No move was made.',
    hint: 'Choose the chapter and position. All text remains intact.',
    chapterHint: 'Choose the position within this group. All text remains intact.',
    drag: 'Moving. Escape to cancel.',
    keepOneScene: 'Keep at least one active scene.',
  },
} as const satisfies Record<Language, Record<string, string>>;

export type PlanTexts = (typeof PLAN_TEXTS)[Language];

/** A row of the plan: a chapter (or episode), a scene with its chapter, or a season. */
export interface PlanItem {
  kind: 'chapter' | 'scene' | 'season';
  id: string;
  title: string;
  chapter?: string;
}
