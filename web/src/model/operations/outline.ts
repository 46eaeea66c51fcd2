// Scenes, chapters, the work's title and details, and the seasons of a series.
import * as Y from 'yjs';
import {
  CHAPTER_TITLE_KEY,
  DETAIL_KEYS,
  EPISODE_SEASON_KEY,
  POSITION_STEP,
  SEASON_RANK_KEY,
  SEASON_TITLE_KEY,
  SERIES_KIND_KEY,
  WORK_ORIGINS,
  buildSceneMap,
  checkWorkCapacity,
  isPlainObject,
  isValidTitle,
  newUuid,
  plainChapterTitle,
  readWork,
  scenePosition,
  validateSeries,
  validateWorkDetails,
  workMapOf,
  type Series,
  type WorkDetails,
  type WorkDocument,
  type WorkView,
} from '../work';
import { fail, setIfDiffers, sceneMaps, storedChapters, isBlank } from './helpers';

export interface ChapterPlan {
  id: string;
  /// The chapter's title.
  value: string;
  /// The season that receives the chapter.
  target?: string;
}

export const DEFAULT_SCENE_TITLE = 'Nouvelle scène';

const SCENE_NOT_FOUND = 'Scene not found.';

const CHAPTER_NOT_FOUND = 'Chapter not found.';

const UNIQUE_CHAPTER_TITLE = 'Choose a unique chapter title.';

const KEEP_ONE_SCENE = 'Keep at least one active scene.';

/// The scene's shared map. Throws "Scene not found.".
export function findScene(document: WorkDocument, sceneId: string): Y.Map<unknown> {
  const scene = sceneMaps(document).find((map) => map.get('id') === sceneId);
  if (!scene) throw fail(SCENE_NOT_FOUND);
  return scene;
}

/// The next free position: the largest one in use plus 1024 (0 for the first scene).
export function nextScenePosition(scenes: Y.Array<unknown>): number {
  let largest = -POSITION_STEP;
  (scenes.toArray() as unknown[]).forEach((scene, index) => {
    const stored = scene instanceof Y.Map ? scene.get('position') : undefined;
    largest = Math.max(largest, scenePosition(stored, index));
  });
  return largest + POSITION_STEP;
}

/// Adds a scene at the end of the work's order (origin "structure") and answers its id.
/// Throws "Chapter not found." or `VELM_WORK_CAPACITY`.
export function addScene(document: WorkDocument, chapterId: string, title: string): string {
  const view = readWork(document);
  if (!view.chapters.includes(chapterId)) throw fail(CHAPTER_NOT_FOUND);
  checkWorkCapacity(view, { chapters: view.chapters.length, scenes: view.scenes.length + 1 });
  const scenes = workMapOf(document).get('scenes') as Y.Array<unknown>;
  const trimmed = typeof title === 'string' ? title.trim() : '';
  const id = newUuid();
  const scene = buildSceneMap(id, trimmed || DEFAULT_SCENE_TITLE, chapterId, '', {
    position: nextScenePosition(scenes),
  });
  document.transact(() => scenes.push([scene]), WORK_ORIGINS.structure);
  return id;
}

/// Prepares a new chapter: its id, title and target season.
/// Throws "Choose a unique chapter title." or `VELM_INVALID_SEASON`.
export function planChapter(view: WorkView, title: string, seasonId?: string | null): ChapterPlan {
  const value = typeof title === 'string' ? title.trim() : '';
  if (!isValidTitle(value) || view.chapters.some((chapter) => plainChapterTitle(view, chapter) === value)) {
    throw fail(UNIQUE_CHAPTER_TITLE);
  }
  const target = seasonId ?? view.series?.seasons[0]?.id;
  if (target !== undefined && !view.series?.seasons.some((season) => season.id === target)) {
    throw fail('VELM_INVALID_SEASON');
  }
  const taken = new Set(view.chapters);
  for (const scene of view.scenes) taken.add(scene.chapter);
  const plan: ChapterPlan = { id: taken.has(value) ? `chapter:${newUuid()}` : value, value };
  if (target !== undefined) plan.target = target;
  return plan;
}

/// Lists a planned chapter. Callers check capacity and usually wrap it in
/// their own "structure" transaction, which this one joins.
/// Throws "Choose a unique chapter title.", `VELM_NOT_SERIES` or `VELM_INVALID_EPISODE`.
export function addChapter(document: WorkDocument, plan: ChapterPlan): void {
  const workMap = workMapOf(document);
  const chapters = workMap.get('chapters');
  if (!(chapters instanceof Y.Array)) throw fail('Invalid manuscript structure.');
  if (!isPlainObject(plan) || isBlank(plan.id) || !isValidTitle(plan.value)) throw fail(UNIQUE_CHAPTER_TITLE);
  if ((chapters.toArray() as unknown[]).includes(plan.id)) throw fail(UNIQUE_CHAPTER_TITLE);
  if (plan.target !== undefined) {
    const { series } = seriesContext(document);
    if (!series.seasons.some((season) => season.id === plan.target)) throw fail('VELM_INVALID_EPISODE');
  }
  document.transact(() => {
    chapters.push([plan.id]);
    if (plan.id !== plan.value) workMap.set(CHAPTER_TITLE_KEY + plan.id, plan.value);
    if (plan.target !== undefined) workMap.set(EPISODE_SEASON_KEY + plan.id, plan.target);
  }, WORK_ORIGINS.structure);
}

/// Renames a listed chapter (origin "structure").
/// Throws "Chapter not found." or "Choose a unique chapter title.".
export function renameChapter(document: WorkDocument, chapterId: string, title: string): void {
  const view = readWork(document);
  if (!view.chapters.includes(chapterId)) throw fail(CHAPTER_NOT_FOUND);
  const value = typeof title === 'string' ? title.trim() : '';
  const clash = view.chapters.some((chapter) => chapter !== chapterId && plainChapterTitle(view, chapter) === value);
  if (!isValidTitle(value) || clash) throw fail(UNIQUE_CHAPTER_TITLE);
  if (value === plainChapterTitle(view, chapterId)) return;
  const workMap = workMapOf(document);
  document.transact(() => workMap.set(CHAPTER_TITLE_KEY + chapterId, value), WORK_ORIGINS.structure);
}

/// Sets the work title when the trimmed title is not empty; a change without
/// origin unless the caller's transaction carries one. Callers hold titles to 160 units.
export function setWorkTitle(document: WorkDocument, title: string): void {
  const value = typeof title === 'string' ? title.trim() : '';
  if (value === '') return;
  setIfDiffers(workMapOf(document), 'title', value);
}

/// Sets a scene title when the trimmed title is not empty, like `setWorkTitle`.
/// Throws "Scene not found.".
export function renameScene(document: WorkDocument, sceneId: string, title: string): void {
  const scene = findScene(document, sceneId);
  const value = typeof title === 'string' ? title.trim() : '';
  if (value === '') return;
  setIfDiffers(scene, 'title', value);
}

/// Writes the present fields of details (origin "details"); absent fields stay.
/// Throws `VELM_INVALID_WORK_DETAILS`.
export function setWorkDetails(document: WorkDocument, details: WorkDetails): void {
  validateWorkDetails(details);
  const workMap = workMapOf(document);
  document.transact(() => {
    for (const [field, key] of Object.entries(DETAIL_KEYS)) {
      const value = details[field as keyof WorkDetails];
      if (value !== undefined) setIfDiffers(workMap, key, value);
    }
  }, WORK_ORIGINS.details);
}

/// Trashes or restores a scene (origin "structure"). Restoring a scene whose
/// chapter is no longer listed lists that chapter again at the end.
/// Throws "Scene not found.", "Keep at least one active scene." or `VELM_WORK_CAPACITY`.
export function setSceneTrashed(document: WorkDocument, sceneId: string, trashed: boolean): void {
  const view = readWork(document);
  const scene = findScene(document, sceneId);
  const chapter = String(scene.get('chapter'));
  const relist = !trashed && !view.chapters.includes(chapter);
  if (trashed && view.scenes.filter((entry) => !entry.trashed).length < 2) throw fail(KEEP_ONE_SCENE);
  if (relist) checkWorkCapacity(view, { chapters: view.chapters.length + 1, scenes: view.scenes.length });
  const chapters = workMapOf(document).get('chapters') as Y.Array<string>;
  document.transact(() => {
    if (relist) chapters.push([chapter]);
    setIfDiffers(scene, 'trashed', trashed === true);
  }, WORK_ORIGINS.structure);
}

export interface SeriesContext {
  workMap: Y.Map<unknown>;
  /// Listed chapters in stored order.
  chapters: string[];
  series: Series;
}

/// The work map, stored chapters and series of a series work. Throws `VELM_NOT_SERIES`.
export function seriesContext(document: WorkDocument): SeriesContext {
  const view = readWork(document);
  if (!view.series) throw fail('VELM_NOT_SERIES');
  const workMap = workMapOf(document);
  return { workMap, chapters: storedChapters(workMap), series: view.series };
}

/// Swaps a season with its neighbour (direction −1 or +1) and rewrites every
/// rank as 1024 × index (origin "structure"); nothing happens at either end.
/// Throws `VELM_NOT_SERIES` or `VELM_INVALID_SEASON`.
export function moveSeason(document: WorkDocument, seasonId: string, direction: number): void {
  const { workMap, series } = seriesContext(document);
  const index = series.seasons.findIndex((season) => season.id === seasonId);
  if (index < 0 || (direction !== -1 && direction !== 1)) throw fail('VELM_INVALID_SEASON');
  const neighbour = index + direction;
  if (neighbour < 0 || neighbour >= series.seasons.length) return;
  const seasons = [...series.seasons];
  [seasons[index], seasons[neighbour]] = [seasons[neighbour], seasons[index]];
  document.transact(() => {
    seasons.forEach((season, rank) => setIfDiffers(workMap, SEASON_RANK_KEY + season.id, POSITION_STEP * rank));
  }, WORK_ORIGINS.structure);
}

/// Puts a listed chapter in a season (origin "structure").
/// Throws `VELM_NOT_SERIES` or `VELM_INVALID_EPISODE`.
export function assignEpisodeSeason(document: WorkDocument, chapterId: string, seasonId: string): void {
  const { workMap, chapters, series } = seriesContext(document);
  if (!chapters.includes(chapterId) || !series.seasons.some((season) => season.id === seasonId)) {
    throw fail('VELM_INVALID_EPISODE');
  }
  document.transact(() => setIfDiffers(workMap, EPISODE_SEASON_KEY + chapterId, seasonId), WORK_ORIGINS.structure);
}

export function writeSeries(workMap: Y.Map<unknown>, series: Series | undefined): void {
  const target = new Map<string, unknown>();
  if (series) {
    series.seasons.forEach((season, index) => {
      target.set(SEASON_TITLE_KEY + season.id, season.title);
      target.set(SEASON_RANK_KEY + season.id, POSITION_STEP * index);
    });
    for (const [chapter, season] of Object.entries(series.episodeSeasons)) {
      target.set(EPISODE_SEASON_KEY + chapter, season);
    }
  }
  setIfDiffers(workMap, SERIES_KIND_KEY, series?.kind ?? 'chapters');
  const stale: string[] = [];
  for (const key of workMap.keys()) {
    const seasonKey =
      key.startsWith(SEASON_TITLE_KEY) || key.startsWith(SEASON_RANK_KEY) || key.startsWith(EPISODE_SEASON_KEY);
    if (seasonKey && !target.has(key)) stale.push(key);
  }
  for (const key of stale) workMap.delete(key);
  for (const [key, value] of target) setIfDiffers(workMap, key, value);
}

/// Sets the structure kind and replaces every season and episode key by
/// those of series (none for "chapters"). Joins the caller's transaction.
/// Throws `VELM_INVALID_SERIES` for a malformed series.
export function replaceSeries(document: WorkDocument, series: Series | undefined | null): void {
  if (series) validateSeries(series, Object.keys(isPlainObject(series.episodeSeasons) ? series.episodeSeasons : {}));
  const workMap = workMapOf(document);
  document.transact(() => writeSeries(workMap, series ?? undefined));
}

/** The refusal of a scene title left blank. */
export const SCENE_TITLE_REQUIRED = 'Choose a scene title.';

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
