// Changes the main view makes to the work itself, and the text shown when one is refused.
import * as Y from 'yjs';
import { addChapter, addScene, nextScenePosition, planChapter } from '../../model/operations';
import { WORK_ORIGINS, buildSceneMap, checkWorkCapacity, newUuid, readWork, workMapOf, type WorkDocument } from '../../model/work';
import { capacityMessage } from '../capacityMessage';
import type { Language } from '../../shared/language';
import { SCENE_TITLE_REQUIRED } from '../panels/inlineAction';

const CHANGE_REFUSED: Readonly<Record<Language, string>> = {
  fr: 'Action impossible : gardez une scène active et des titres de chapitre uniques.',
  en: 'Keep an active scene and unique chapter titles.',
};

/** The notice for a refused small change: the capacity text, else the common refusal. */
export function smallChangeFailure(error: unknown, language: Language): string {
  return capacityMessage(error, language, 'change') ?? CHANGE_REFUSED[language];
}

/**
 * Adds a scene to a manuscript whose scenes may all be in the trash, and answers its id: in the first
 * chapter, or, in a work without chapters, in a new chapter titled `chapterTitle`.
 */
export function createScene(document: WorkDocument, title: string, chapterTitle: string): string {
  const trimmed = title.trim();
  if (trimmed === '') throw new Error(SCENE_TITLE_REQUIRED);
  const view = readWork(document);
  if (view.chapters.length > 0) return addScene(document, view.chapters[0], trimmed);
  const plan = planChapter(view, chapterTitle);
  checkWorkCapacity(view, { chapters: view.chapters.length + 1, scenes: view.scenes.length + 1 });
  const scenes = workMapOf(document).get('scenes') as Y.Array<unknown>;
  const id = newUuid();
  const scene = buildSceneMap(id, trimmed, plan.id, '', { position: nextScenePosition(scenes) });
  document.transact(() => {
    addChapter(document, plan);
    scenes.push([scene]);
  }, WORK_ORIGINS.structure);
  return id;
}
