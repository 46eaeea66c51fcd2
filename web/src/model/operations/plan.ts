// The plan's own writes: moves of chapters, scenes and seasons (origin "plan-move", so the plan's
// undo manager takes exactly them), seasons created and renamed, chapters added to a group, and the
// switch of structure kind.
import * as Y from 'yjs';
import {
  EPISODE_SEASON_KEY,
  POSITION_STEP,
  SEASON_RANK_KEY,
  SEASON_TITLE_KEY,
  SERIES_KIND_KEY,
  WORK_ORIGINS,
  checkWorkCapacity,
  groupChaptersBySeason,
  isValidTitle,
  newUuid,
  readWork,
  validateChapterOrder,
  workMapOf,
  type StructureKind,
  type WorkDocument,
  type WorkView,
} from '../work';
import { fail, setIfDiffers, sceneMaps } from './helpers';
import { addChapter, planChapter } from './outline';

const CHAPTER_NOT_FOUND = 'Chapter not found.';
const SCENE_NOT_FOUND = 'Scene not found.';
const SEASON_NOT_FOUND = 'Season not found.';
/** The most seasons a work can be given from the plan. */
export const PLAN_SEASON_LIMIT = 250;

/** The scenes of a chapter that are not in the trash, in reading order. */
const activeScenesOf = (view: WorkView, chapterId: string) =>
  view.scenes.filter((scene) => scene.chapter === chapterId && !scene.trashed);

/** `items` without `moved`, with `moved` put before `before` (or at the end for null). */
function reordered(items: readonly string[], moved: string, before: string | null): string[] {
  const rest = items.filter((item) => item !== moved);
  const at = before === null ? rest.length : rest.indexOf(before);
  rest.splice(at, 0, moved);
  return rest;
}

const sameOrder = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((item, index) => item === b[index]);

/// Moves a chapter within its season group, before `before` or to the group's end (null), and
/// answers whether anything changed. Throws "Chapter not found.", `VELM_INVALID_CHAPTER_MOVE` or
/// `VELM_INVALID_CHAPTER_ORDER`.
export function moveChapter(document: WorkDocument, chapterId: string, before: string | null): boolean {
  const view = readWork(document);
  if (!view.chapters.includes(chapterId)) throw fail(CHAPTER_NOT_FOUND);
  const groups = groupChaptersBySeason(view);
  const group = groups.find((entry) => entry.chapters.includes(chapterId))!;
  if (before !== null) {
    if (!view.chapters.includes(before)) throw fail(CHAPTER_NOT_FOUND);
    if (!group.chapters.includes(before)) throw fail('VELM_INVALID_CHAPTER_MOVE');
    if (before === chapterId) return false;
  }
  const next = reordered(group.chapters, chapterId, before);
  if (sameOrder(next, group.chapters)) return false;
  // The work's order is already grouped for a series: the group's places keep their places.
  const members = new Set(group.chapters);
  let taken = 0;
  const order = view.chapters.map((id) => (members.has(id) ? next[taken++] : id));
  validateChapterOrder(order);
  const workMap = workMapOf(document);
  document.transact(() => workMap.set('chapterOrder', order), WORK_ORIGINS.planMove);
  return true;
}

/// Moves a scene into a chapter, before `before` or to the chapter's end (null), and answers
/// whether anything changed. The destination's scenes get the positions 0, 1024, 2048…; scenes of
/// other chapters and scenes in the trash keep theirs. Throws "Scene not found.", "Chapter not
/// found." or `VELM_INVALID_SCENE_MOVE`.
export function moveScene(document: WorkDocument, sceneId: string, chapterId: string, before: string | null): boolean {
  const view = readWork(document);
  const scene = view.scenes.find((entry) => entry.id === sceneId);
  if (!scene || scene.trashed) throw fail(SCENE_NOT_FOUND);
  if (!view.chapters.includes(chapterId)) throw fail(CHAPTER_NOT_FOUND);
  if (before !== null) {
    const target = view.scenes.find((entry) => entry.id === before);
    if (!target || target.trashed) throw fail(SCENE_NOT_FOUND);
    if (target.chapter !== chapterId) throw fail('VELM_INVALID_SCENE_MOVE');
    if (before === sceneId) return false;
  }
  const current = activeScenesOf(view, chapterId).map((entry) => entry.id);
  const next = reordered(current, sceneId, before);
  if (scene.chapter === chapterId && sameOrder(next, current)) return false;
  const maps = new Map(sceneMaps(document).map((map) => [map.get('id'), map]));
  document.transact(() => {
    const moved = maps.get(sceneId)!;
    if (moved.get('chapter') !== chapterId) moved.set('chapter', chapterId);
    next.forEach((id, index) => {
      const map = maps.get(id)!;
      const position = POSITION_STEP * index;
      if (map.get('position') !== position) map.set('position', position);
    });
  }, WORK_ORIGINS.planMove);
  return true;
}

/// Moves a season before `before` or to the end (null), and answers whether anything changed;
/// every season's rank becomes 1024 × its index. Throws `VELM_NOT_SERIES` or "Season not found.".
export function moveSeasonBefore(document: WorkDocument, seasonId: string, before: string | null): boolean {
  const view = readWork(document);
  if (!view.series) throw fail('VELM_NOT_SERIES');
  const ids = view.series.seasons.map((season) => season.id);
  if (!ids.includes(seasonId) || (before !== null && !ids.includes(before))) throw fail(SEASON_NOT_FOUND);
  if (before === seasonId) return false;
  const next = reordered(ids, seasonId, before);
  if (sameOrder(next, ids)) return false;
  const workMap = workMapOf(document);
  document.transact(() => {
    next.forEach((id, rank) => setIfDiffers(workMap, SEASON_RANK_KEY + id, POSITION_STEP * rank));
  }, WORK_ORIGINS.planMove);
  return true;
}

function seasonTitle(view: WorkView, title: unknown, except?: string): string {
  const value = typeof title === 'string' ? title.trim() : '';
  const clash = view.series?.seasons.some((season) => season.id !== except && season.title === value);
  if (!isValidTitle(value) || clash) throw fail('VELM_INVALID_SEASON');
  return value;
}

/// Renames a season (origin "structure"). Throws `VELM_NOT_SERIES`, "Season not found." or
/// `VELM_INVALID_SEASON` (a title of 1 to 160 units unlike every other season's).
export function renameSeason(document: WorkDocument, seasonId: string, title: string): void {
  const view = readWork(document);
  if (!view.series) throw fail('VELM_NOT_SERIES');
  const value = seasonTitle(view, title, seasonId);
  if (!view.series.seasons.some((season) => season.id === seasonId)) throw fail(SEASON_NOT_FOUND);
  const workMap = workMapOf(document);
  document.transact(() => setIfDiffers(workMap, SEASON_TITLE_KEY + seasonId, value), WORK_ORIGINS.structure);
}

/// Adds a season after every other one (origin "structure") and answers its id.
/// Throws `VELM_NOT_SERIES` or `VELM_INVALID_SEASON`.
export function addSeason(document: WorkDocument, title: string): string {
  const view = readWork(document);
  if (!view.series) throw fail('VELM_NOT_SERIES');
  const value = seasonTitle(view, title);
  if (view.series.seasons.length >= PLAN_SEASON_LIMIT) throw fail('VELM_INVALID_SEASON');
  const workMap = workMapOf(document);
  let rank = -POSITION_STEP;
  for (const season of view.series.seasons) {
    const stored = workMap.get(SEASON_RANK_KEY + season.id);
    rank = Math.max(rank, typeof stored === 'number' && Number.isFinite(stored) ? stored : 0);
  }
  const id = newUuid();
  document.transact(() => {
    workMap.set(SEASON_TITLE_KEY + id, value);
    workMap.set(SEASON_RANK_KEY + id, rank + POSITION_STEP);
  }, WORK_ORIGINS.structure);
  return id;
}

/// Adds a chapter at the end of a season (or of the work), within its capacity (origin
/// "structure"), and answers its id. Throws "Choose a unique chapter title.", `VELM_INVALID_SEASON`
/// or `VELM_WORK_CAPACITY`.
export function addPlanChapter(document: WorkDocument, title: string, seasonId: string | null): string {
  const view = readWork(document);
  const plan = planChapter(view, title, seasonId);
  checkWorkCapacity(view, { chapters: view.chapters.length + 1, scenes: view.scenes.length });
  document.transact(() => addChapter(document, plan), WORK_ORIGINS.structure);
  return plan.id;
}

/// Switches the structure kind (origin "structure"). A first switch to a series also creates its
/// first season, titled `firstSeason`, holding every chapter; later switches keep the seasons and
/// assignments as stored. Throws `VELM_INVALID_SERIES`.
export function setStructureKind(document: WorkDocument, kind: StructureKind, firstSeason: string): void {
  const workMap = workMapOf(document);
  const chapters = workMap.get('chapters');
  if ((kind !== 'chapters' && kind !== 'series' && kind !== 'mini-series') || !(chapters instanceof Y.Array)) {
    throw fail('VELM_INVALID_SERIES');
  }
  const needsSeason = kind !== 'chapters' && ![...workMap.keys()].some((key) => key.startsWith(SEASON_TITLE_KEY));
  const title = typeof firstSeason === 'string' ? firstSeason.trim() : '';
  if (needsSeason && !isValidTitle(title)) throw fail('VELM_INVALID_SERIES');
  document.transact(() => {
    setIfDiffers(workMap, SERIES_KIND_KEY, kind);
    if (!needsSeason) return;
    const id = newUuid();
    workMap.set(SEASON_TITLE_KEY + id, title);
    workMap.set(SEASON_RANK_KEY + id, 0);
    for (const chapter of new Set(chapters.toArray() as string[])) workMap.set(EPISODE_SEASON_KEY + chapter, id);
  }, WORK_ORIGINS.structure);
}

/// The plan's undo manager: each move is one step, and nothing but moves is taken back.
export function planUndoManager(document: WorkDocument): Y.UndoManager {
  return new Y.UndoManager(workMapOf(document), {
    trackedOrigins: new Set([WORK_ORIGINS.planMove]),
    captureTimeout: 0,
  });
}
