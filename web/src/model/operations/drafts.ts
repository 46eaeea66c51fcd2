// Drafts: the plain form in which imports and sample works enter a work.
import * as Y from 'yjs';
import {
  CHAPTER_TITLE_KEY,
  POSITION_STEP,
  TITLE_LIMIT,
  WORK_ORIGINS,
  WORK_VERSION,
  buildSceneMap,
  checkWorkCapacity,
  cutUnits,
  isCleanText,
  isCleanTitle,
  isPlainObject,
  newUuid,
  plainChapterTitle,
  readWork,
  workMapOf,
  type WorkDocument,
} from '../work';
import { fail } from './helpers';
import { nextScenePosition } from './outline';

/// The plain form in which imports and sample works enter a work.
export interface ManuscriptDraft {
  title: string;
  chapters: DraftChapter[];
}

export interface DraftChapter {
  title: string;
  scenes: DraftScene[];
}

export interface DraftScene {
  title: string;
  text: string;
}

export const IMPORT_CHAPTER_LIMIT = 1000;

export const IMPORT_SCENE_LIMIT = 5000;

export const IMPORT_UNIT_LIMIT = 2_000_000;

const EMPTY_MANUSCRIPT = 'Choose an empty manuscript.';

const DRAFT_NEEDS_SCENE = 'An imported manuscript needs a scene.';

/// Fills an empty document from a draft (origin "initialize"); scenes carry no
/// position. Throws `VELM_IMPORT_CONTENT`, `VELM_IMPORT_SIZE` or "Choose an empty manuscript.".
export function importIntoEmptyWork(document: WorkDocument, draft: ManuscriptDraft): void {
  const content = () => fail('VELM_IMPORT_CONTENT');
  const size = () => fail('VELM_IMPORT_SIZE');
  if (!isPlainObject(draft) || !isCleanTitle(draft.title) || !Array.isArray(draft.chapters)) throw content();
  if (draft.chapters.length === 0) throw content();
  if (draft.chapters.length > IMPORT_CHAPTER_LIMIT) throw size();
  let total = draft.title.length;
  let sceneCount = 0;
  const titles = new Set<string>();
  for (const chapter of draft.chapters as unknown[]) {
    if (!isPlainObject(chapter) || !isCleanTitle(chapter.title) || titles.has(chapter.title)) throw content();
    if (!Array.isArray(chapter.scenes)) throw content();
    titles.add(chapter.title);
    total += chapter.title.length;
    for (const scene of chapter.scenes as unknown[]) {
      if (!isPlainObject(scene) || !isCleanTitle(scene.title)) throw content();
      if (typeof scene.text !== 'string' || !isCleanText(scene.text)) throw content();
      total += scene.title.length + scene.text.length;
      sceneCount += 1;
      if (sceneCount > IMPORT_SCENE_LIMIT || total > IMPORT_UNIT_LIMIT) throw size();
    }
  }
  if (sceneCount === 0) throw content();
  const workMap = workMapOf(document);
  if (workMap.size > 0) throw fail(EMPTY_MANUSCRIPT);
  document.transact(() => {
    workMap.set('version', WORK_VERSION);
    workMap.set('id', newUuid());
    workMap.set('title', draft.title);
    workMap.set('chapters', Y.Array.from(draft.chapters.map((chapter) => chapter.title)));
    const scenes = draft.chapters.flatMap((chapter) =>
      chapter.scenes.map((scene) => buildSceneMap(newUuid(), scene.title, chapter.title, scene.text)),
    );
    workMap.set('scenes', Y.Array.from(scenes));
  }, WORK_ORIGINS.initialize);
}

/// Adds a draft's chapters and scenes after the open work's (origin "import")
/// and answers the first new scene's id. Titles already taken get " (2)", " (3)"…
/// Throws "An imported manuscript needs a scene.", `VELM_IMPORT_CONTENT` or `VELM_WORK_CAPACITY`.
export function appendDraft(document: WorkDocument, draft: ManuscriptDraft): string {
  const content = () => fail('VELM_IMPORT_CONTENT');
  if (!isPlainObject(draft) || !Array.isArray(draft.chapters)) throw content();
  const chapters = draft.chapters as unknown[];
  for (const chapter of chapters) {
    if (!isPlainObject(chapter) || typeof chapter.title !== 'string' || !Array.isArray(chapter.scenes)) throw content();
    for (const scene of chapter.scenes as unknown[]) {
      if (!isPlainObject(scene) || typeof scene.title !== 'string' || typeof scene.text !== 'string') throw content();
    }
  }
  const sceneCount = draft.chapters.reduce((count, chapter) => count + chapter.scenes.length, 0);
  if (draft.chapters.length === 0 || sceneCount === 0) throw fail(DRAFT_NEEDS_SCENE);

  const view = readWork(document);
  checkWorkCapacity(view, {
    chapters: view.chapters.length + draft.chapters.length,
    scenes: view.scenes.length + sceneCount,
  });

  const takenIds = new Set(view.chapters);
  for (const scene of view.scenes) takenIds.add(scene.chapter);
  const fallback = cutTitle(typeof draft.title === 'string' ? draft.title.trim() : '');
  const distinct = distinctTitles(view.chapters.map((chapter) => plainChapterTitle(view, chapter)));
  const scenesArray = workMapOf(document).get('scenes') as Y.Array<unknown>;
  let position = nextScenePosition(scenesArray);
  const newChapters: Array<{ id: string; title: string }> = [];
  const newScenes: Y.Map<unknown>[] = [];
  let firstScene: string | undefined;
  for (const chapter of draft.chapters) {
    const own = cutTitle(chapter.title.trim());
    const base = own.trim() !== '' ? own : fallback;
    if (base.trim() === '') throw content();
    const title = distinct(base);
    const id = takenIds.has(title) ? `chapter:${newUuid()}` : title;
    takenIds.add(id);
    newChapters.push({ id, title });
    for (const scene of chapter.scenes) {
      const sceneId = newUuid();
      firstScene ??= sceneId;
      newScenes.push(buildSceneMap(sceneId, scene.title, id, scene.text, { position }));
      position += POSITION_STEP;
    }
  }

  const workMap = workMapOf(document);
  const chapterArray = workMap.get('chapters') as Y.Array<string>;
  document.transact(() => {
    chapterArray.push(newChapters.map((chapter) => chapter.id));
    for (const { id, title } of newChapters) if (id !== title) workMap.set(CHAPTER_TITLE_KEY + id, title);
    scenesArray.push(newScenes);
  }, WORK_ORIGINS.import);
  return firstScene!;
}

/// The first `limit` units of a title, less a surrogate half the cut left alone at its end.
export function cutTitle(value: string, limit: number = TITLE_LIMIT): string {
  const cut = cutUnits(value, limit);
  return cut.length < value.length && /[\uD800-\uDBFF]$/.test(cut) ? cut.slice(0, -1) : cut;
}

/// A namer that answers each base title as it is the first time and with " (2)", " (3)"… while it is
/// taken, the counter running on per base; `taken` titles are taken from the start.
function distinctTitles(taken: Iterable<string>): (base: string) => string {
  const used = new Set(taken);
  const counters = new Map<string, number>();
  return (base) => {
    let title = base;
    while (used.has(title)) {
      const counter = counters.get(base) ?? 2;
      counters.set(base, counter + 1);
      const suffix = ` (${counter})`;
      title = cutTitle(base, TITLE_LIMIT - suffix.length) + suffix;
    }
    used.add(title);
    return title;
  };
}

/// The draft with its repeated chapter titles numbered as `appendDraft` numbers them, so that a
/// new work accepts the outline its preview showed.
export function numberRepeatedChapters(draft: ManuscriptDraft): ManuscriptDraft {
  const distinct = distinctTitles([]);
  return { title: draft.title, chapters: draft.chapters.map((chapter) => ({ title: distinct(chapter.title), scenes: chapter.scenes })) };
}
