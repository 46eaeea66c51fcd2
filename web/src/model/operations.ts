import * as Y from 'yjs';
import {
  CHAPTER_CAPACITY,
  CHAPTER_TITLE_KEY,
  DETAIL_KEYS,
  EPISODE_SEASON_KEY,
  POSITION_STEP,
  REFERENCE_KINDS,
  SCENE_CAPACITY,
  SEASON_RANK_KEY,
  SEASON_TITLE_KEY,
  SERIES_KIND_KEY,
  TITLE_LIMIT,
  WORK_ORIGINS,
  WORK_VERSION,
  buildSceneMap,
  checkWorkCapacity,
  cutUnits,
  emptyRecord,
  isCleanText,
  isCleanTitle,
  isPlainObject,
  isUuidText,
  isValidTitle,
  newUuid,
  ownValue,
  plainChapterTitle,
  readReferences,
  readSeasonRecords,
  readWork,
  referencesMapOf,
  scenePosition,
  storedChapterTitle,
  validateSeries,
  validateWorkDetails,
  workMapOf,
  type ReferenceCard,
  type ReferenceKind,
  type Season,
  type Series,
  type WorkDetails,
  type WorkDocument,
  type WorkView,
} from './work';

/// Operations that change a work's structure rather than its texts. Each one
/// runs every check before its first change, so a refused operation leaves
/// the document untouched and emits no update; each change is one
/// transaction tagged with its origin.

// ---------------------------------------------------------------------------
// Plain forms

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

export interface OutlineScene {
  id: string;
  chapter: string;
  title: string;
  trashed: boolean;
}

export interface OutlineSnapshot {
  title: string;
  details?: WorkDetails;
  /// Chapter ids in reading order.
  chapters: string[];
  series?: Series;
  /// Present only when not empty.
  chapterTitles?: Record<string, string>;
  /// In reading order.
  scenes: OutlineScene[];
}

export interface SnapshotScene extends OutlineScene {
  text: string;
}

export interface ReferenceSnapshot {
  id: string;
  kind: ReferenceKind;
  title: string;
  text: string;
  archived: boolean;
}

export interface WorkSnapshot extends Omit<OutlineSnapshot, 'scenes'> {
  scenes: SnapshotScene[];
  /// Present only when the work has cards.
  references?: ReferenceSnapshot[];
}

export interface DormantSeries {
  seasons: Season[];
  episodeSeasons: Record<string, string>;
}

export interface ForkSnapshot extends WorkSnapshot {
  /// Always present; also holds the title of every chapter named by a scene.
  chapterTitles: Record<string, string>;
  /// Seasons stored by a work that is not a series.
  dormantSeries?: DormantSeries;
}

export interface ChapterPlan {
  id: string;
  /// The chapter's title.
  value: string;
  /// The season that receives the chapter.
  target?: string;
}

/// Cards a work may hold, as the reference panel and forks enforce.
export const REFERENCE_LIMIT = 500;
export const IMPORT_CHAPTER_LIMIT = 1000;
export const IMPORT_SCENE_LIMIT = 5000;
export const IMPORT_UNIT_LIMIT = 2_000_000;
export const DEFAULT_SCENE_TITLE = 'Nouvelle scène';

const SCENE_NOT_FOUND = 'Scene not found.';
const CHAPTER_NOT_FOUND = 'Chapter not found.';
const UNIQUE_CHAPTER_TITLE = 'Choose a unique chapter title.';
const KEEP_ONE_SCENE = 'Keep at least one active scene.';
const EMPTY_MANUSCRIPT = 'Choose an empty manuscript.';
const DRAFT_NEEDS_SCENE = 'An imported manuscript needs a scene.';

const fail = (message: string) => new Error(message);

// ---------------------------------------------------------------------------
// Helpers

function setIfDiffers(map: Y.Map<unknown>, key: string, value: unknown): void {
  if (!map.has(key) || map.get(key) !== value) map.set(key, value);
}

function deleteIfPresent(map: Y.Map<unknown>, key: string): void {
  if (map.has(key)) map.delete(key);
}

function replaceText(text: Y.Text, value: string): void {
  if (text.toString() === value) return;
  text.delete(0, text.length);
  text.insert(0, value);
}

function sceneMaps(document: WorkDocument): Y.Map<unknown>[] {
  const scenes = workMapOf(document).get('scenes');
  if (!(scenes instanceof Y.Array)) return [];
  return (scenes.toArray() as unknown[]).filter((scene): scene is Y.Map<unknown> => scene instanceof Y.Map);
}

function storedChapters(workMap: Y.Map<unknown>): string[] {
  const chapters = workMap.get('chapters');
  if (!(chapters instanceof Y.Array)) throw fail('Invalid manuscript structure.');
  return [...new Set(chapters.toArray() as string[])];
}

function copyRecord(record: Record<string, string>): Record<string, string> {
  const copy = emptyRecord<string>();
  for (const [key, value] of Object.entries(record)) copy[key] = value;
  return copy;
}

function copySeries(series: Series): Series {
  return {
    kind: series.kind,
    seasons: series.seasons.map(({ id, title }) => ({ id, title })),
    episodeSeasons: copyRecord(series.episodeSeasons),
  };
}

function copyDetails(details: WorkDetails): WorkDetails {
  const copy: WorkDetails = {};
  if (details.author !== undefined) copy.author = details.author;
  if (details.summary !== undefined) copy.summary = details.summary;
  if (details.language !== undefined) copy.language = details.language;
  return copy;
}

function isBlank(value: unknown): boolean {
  return typeof value !== 'string' || value.trim() === '';
}

// ---------------------------------------------------------------------------
// Snapshots

/// The work without texts: title, details, chapters, series, titles and scenes in reading order.
export function outlineSnapshot(view: WorkView): OutlineSnapshot {
  const snapshot: OutlineSnapshot = { title: view.title, chapters: [...view.chapters], scenes: [] };
  if (view.details) snapshot.details = copyDetails(view.details);
  if (view.series) snapshot.series = copySeries(view.series);
  if (Object.keys(view.chapterTitles).length > 0) snapshot.chapterTitles = copyRecord(view.chapterTitles);
  snapshot.scenes = view.scenes.map(({ id, chapter, title, trashed }) => ({ id, chapter, title, trashed }));
  return snapshot;
}

/// The outline with every scene's text and, when the work has any, its cards.
export function workSnapshot(view: WorkView): WorkSnapshot {
  const outline = outlineSnapshot(view);
  const snapshot: WorkSnapshot = {
    ...outline,
    scenes: view.scenes.map(({ id, chapter, title, trashed, text }) => ({
      id,
      chapter,
      title,
      trashed,
      text: text.toString(),
    })),
  };
  if (view.references.length > 0) snapshot.references = referenceSnapshots(view.references);
  return snapshot;
}

/// The cards with their texts as strings.
export function referenceSnapshots(cards: readonly ReferenceCard[]): ReferenceSnapshot[] {
  return cards.map(({ id, kind, title, text, archived }) => ({ id, kind, title, text: text.toString(), archived }));
}

interface OutlinePlan {
  document: WorkDocument;
  outline: OutlineSnapshot;
  workMap: Y.Map<unknown>;
  scenesById: Map<string, Y.Map<unknown>>;
}

function checkOutline(document: WorkDocument, value: unknown): OutlinePlan {
  const invalid = () => fail('VELM_INVALID_OUTLINE');
  const view = readWork(document);
  if (!isPlainObject(value) || !Array.isArray(value.chapters) || !Array.isArray(value.scenes)) throw invalid();
  const outline = value as unknown as OutlineSnapshot;
  const chapters: unknown[] = outline.chapters;

  if (outline.details !== undefined) validateWorkDetails(outline.details);
  const chapterSet = new Set<string>();
  for (const chapter of chapters) {
    if (isBlank(chapter) || chapterSet.has(chapter as string)) throw invalid();
    chapterSet.add(chapter as string);
  }
  validateSeries(outline.series, chapterSet);

  if (outline.chapterTitles !== undefined) {
    if (!isPlainObject(outline.chapterTitles)) throw invalid();
    for (const [chapter, title] of Object.entries(outline.chapterTitles)) {
      if (!chapterSet.has(chapter) || !isValidTitle(title)) throw invalid();
    }
  }
  if (typeof outline.title !== 'string' || outline.scenes.length === 0) throw invalid();

  const scenesById = new Map<string, Y.Map<unknown>>();
  for (const scene of sceneMaps(document)) {
    const id = String(scene.get('id'));
    if (scenesById.has(id)) throw invalid();
    scenesById.set(id, scene);
  }
  const listed = new Set<string>();
  for (const scene of outline.scenes as unknown[]) {
    if (!isPlainObject(scene) || typeof scene.id !== 'string' || !scenesById.has(scene.id)) throw invalid();
    if (listed.has(scene.id)) throw invalid();
    listed.add(scene.id);
    if (typeof scene.title !== 'string' || typeof scene.chapter !== 'string' || typeof scene.trashed !== 'boolean') {
      throw invalid();
    }
    if (!scene.trashed && !chapterSet.has(scene.chapter)) throw invalid();
  }

  checkWorkCapacity(view, { chapters: chapters.length, scenes: view.scenes.length });
  return { document, outline, workMap: workMapOf(document), scenesById };
}

function writeOutline({ document, outline, workMap, scenesById }: OutlinePlan): void {
  document.transact(() => {
    setIfDiffers(workMap, 'title', outline.title);
    for (const [field, key] of Object.entries(DETAIL_KEYS)) {
      const value = outline.details?.[field as keyof WorkDetails];
      if (value === undefined) deleteIfPresent(workMap, key);
      else setIfDiffers(workMap, key, value);
    }
    deleteIfPresent(workMap, 'chapterOrder');
    const chapters = workMap.get('chapters') as Y.Array<string>;
    const current = chapters.toArray();
    if (current.length !== outline.chapters.length || current.some((id, index) => id !== outline.chapters[index])) {
      chapters.delete(0, chapters.length);
      chapters.push([...outline.chapters]);
    }
    writeSeries(workMap, outline.series);
    for (const chapter of outline.chapters) {
      const title = ownValue(outline.chapterTitles, chapter);
      if (title === undefined) deleteIfPresent(workMap, CHAPTER_TITLE_KEY + chapter);
      else setIfDiffers(workMap, CHAPTER_TITLE_KEY + chapter, title);
    }
    const kept = new Set<string>();
    outline.scenes.forEach((scene, index) => {
      const map = scenesById.get(scene.id)!;
      kept.add(scene.id);
      setIfDiffers(map, 'chapter', scene.chapter);
      setIfDiffers(map, 'title', scene.title);
      setIfDiffers(map, 'trashed', scene.trashed);
      setIfDiffers(map, 'position', POSITION_STEP * index);
    });
    for (const [id, map] of scenesById) if (!kept.has(id)) setIfDiffers(map, 'trashed', true);
  }, WORK_ORIGINS.structure);
}

/// Makes the live work match an outline (origin "structure"): scenes the
/// outline omits are trashed, "chapterOrder" is dropped, positions are
/// rewritten in outline order. Throws `VELM_INVALID_OUTLINE`,
/// `VELM_INVALID_WORK_DETAILS`, `VELM_INVALID_SERIES` or `VELM_WORK_CAPACITY`.
export function applyOutline(document: WorkDocument, outline: OutlineSnapshot): void {
  writeOutline(checkOutline(document, outline));
}

/// Makes the live work match a work snapshot, texts and cards included, as a
/// single update without origin. Throws `VELM_INVALID_WORK_SNAPSHOT`,
/// `VELM_INVALID_REFERENCE` and the refusals of `applyOutline`.
export function restoreWorkSnapshot(document: WorkDocument, snapshot: WorkSnapshot): void {
  const invalid = () => fail('VELM_INVALID_WORK_SNAPSHOT');
  if (!isPlainObject(snapshot) || !Array.isArray(snapshot.scenes)) throw invalid();
  const cards = checkReferenceSnapshots(document, snapshot.references ?? []);
  const live = new Map<string, Y.Map<unknown>>();
  for (const scene of sceneMaps(document)) {
    const id = String(scene.get('id'));
    if (!live.has(id)) live.set(id, scene);
  }
  const texts: Array<[Y.Text, string]> = [];
  for (const scene of snapshot.scenes as unknown[]) {
    if (!isPlainObject(scene) || typeof scene.text !== 'string' || typeof scene.id !== 'string') throw invalid();
    const text = live.get(scene.id)?.get('text');
    if (!(text instanceof Y.Text)) throw invalid();
    texts.push([text, scene.text]);
  }
  const outline = checkOutline(document, snapshot);
  document.transact(() => {
    writeOutline(outline);
    writeReferences(cards);
    for (const [text, value] of texts) replaceText(text, value);
  });
}

// ---------------------------------------------------------------------------
// Reference cards

interface ReferencesPlan {
  document: WorkDocument;
  live: Array<{ card: ReferenceCard; map: Y.Map<unknown> }>;
  snapshots: Map<string, ReferenceSnapshot>;
}

function checkReferenceSnapshots(document: WorkDocument, cards: unknown): ReferencesPlan {
  const invalid = () => fail('VELM_INVALID_REFERENCE');
  const references = referencesMapOf(document);
  const live = readReferences(document).map((card) => ({ card, map: references.get(card.id) as Y.Map<unknown> }));
  const liveIds = new Set(live.map(({ card }) => card.id));
  if (!Array.isArray(cards)) throw invalid();
  const snapshots = new Map<string, ReferenceSnapshot>();
  for (const card of cards as unknown[]) {
    if (!isPlainObject(card) || !isUuidText(card.id) || !liveIds.has(card.id) || snapshots.has(card.id)) {
      throw invalid();
    }
    if (!REFERENCE_KINDS.includes(card.kind as ReferenceKind) || !isValidTitle(card.title)) throw invalid();
    if (typeof card.text !== 'string' || typeof card.archived !== 'boolean') throw invalid();
    snapshots.set(card.id, card as unknown as ReferenceSnapshot);
  }
  return { document, live, snapshots };
}

function writeReferences({ document, live, snapshots }: ReferencesPlan): void {
  document.transact(() => {
    for (const { card, map } of live) {
      const snapshot = snapshots.get(card.id);
      if (!snapshot) {
        setIfDiffers(map, 'archived', true);
        continue;
      }
      setIfDiffers(map, 'kind', snapshot.kind);
      setIfDiffers(map, 'title', snapshot.title);
      setIfDiffers(map, 'archived', snapshot.archived);
      replaceText(card.text, snapshot.text);
    }
  }, WORK_ORIGINS.reference);
}

/// Throws `VELM_INVALID_REFERENCE` unless cards is an array of distinct,
/// well-formed snapshots of live cards.
export function validateReferenceSnapshots(document: WorkDocument, cards: unknown): void {
  checkReferenceSnapshots(document, cards);
}

/// Puts the live cards back in the state of cards (origin "reference"); live
/// cards the list lacks are archived, never deleted.
export function restoreReferences(document: WorkDocument, cards: readonly ReferenceSnapshot[]): void {
  writeReferences(checkReferenceSnapshots(document, cards));
}

/// The card's shared map. Throws `VELM_REFERENCE_NOT_FOUND`.
export function getReference(document: WorkDocument, id: string): Y.Map<unknown> {
  const card = typeof id === 'string' ? referencesMapOf(document).get(id) : undefined;
  if (!(card instanceof Y.Map)) throw fail('VELM_REFERENCE_NOT_FOUND');
  return card;
}

// ---------------------------------------------------------------------------
// Scenes, chapters and the work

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

// ---------------------------------------------------------------------------
// Seasons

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

function writeSeries(workMap: Y.Map<unknown>, series: Series | undefined): void {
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

// ---------------------------------------------------------------------------
// Drafts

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

  const takenTitles = new Set(view.chapters.map((chapter) => plainChapterTitle(view, chapter)));
  const takenIds = new Set(view.chapters);
  for (const scene of view.scenes) takenIds.add(scene.chapter);
  const fallback = cutUnits(typeof draft.title === 'string' ? draft.title.trim() : '');
  const counters = new Map<string, number>();
  const scenesArray = workMapOf(document).get('scenes') as Y.Array<unknown>;
  let position = nextScenePosition(scenesArray);
  const newChapters: Array<{ id: string; title: string }> = [];
  const newScenes: Y.Map<unknown>[] = [];
  let firstScene: string | undefined;
  for (const chapter of draft.chapters) {
    const own = cutUnits(chapter.title.trim());
    const base = own.trim() !== '' ? own : fallback;
    if (base.trim() === '') throw content();
    let title = base;
    while (takenTitles.has(title)) {
      const counter = counters.get(base) ?? 2;
      counters.set(base, counter + 1);
      const suffix = ` (${counter})`;
      title = base.slice(0, TITLE_LIMIT - suffix.length) + suffix;
    }
    takenTitles.add(title);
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

// ---------------------------------------------------------------------------
// Forks

/// A work snapshot prepared for forking: every chapter named by a scene has a
/// title, and seasons stored by a work that is not a series come as dormantSeries.
/// Throws `VELM_INVALID_FORK`, `VELM_INVALID_SERIES` and the refusals of `readWork`.
export function forkSnapshot(document: WorkDocument): ForkSnapshot {
  const view = readWork(document);
  const workMap = workMapOf(document);
  const chapterTitles = copyRecord(view.chapterTitles);
  const listed = new Set(view.chapters);
  for (const scene of view.scenes) {
    if (Object.hasOwn(chapterTitles, scene.chapter)) continue;
    const title = listed.has(scene.chapter) ? scene.chapter : storedChapterTitle(workMap, scene.chapter);
    if (!isValidTitle(title)) throw fail('VELM_INVALID_FORK');
    chapterTitles[scene.chapter] = title;
  }
  const snapshot: ForkSnapshot = { ...workSnapshot(view), chapterTitles };
  if (!view.series && [...workMap.keys()].some((key) => key.startsWith(SEASON_TITLE_KEY))) {
    const chapterSet = new Set(listed);
    for (const scene of view.scenes) chapterSet.add(scene.chapter);
    const dormant = readSeasonRecords(workMap, chapterSet);
    validateSeries({ kind: 'series', ...dormant }, chapterSet);
    snapshot.dormantSeries = dormant;
  }
  return snapshot;
}

/// A clean title, trimmed. Throws `VELM_INVALID_FORK`.
export function validateForkTitle(title: unknown): string {
  if (typeof title !== 'string' || !isCleanTitle(title.trim())) throw fail('VELM_INVALID_FORK');
  return title.trim();
}

/// Builds a forked work into an empty document (origin "initialize"): every
/// chapter, scene, season and card gets a new id; contributions, opinions and
/// the explicit chapter order are not carried. Throws `VELM_INVALID_FORK`,
/// `VELM_INVALID_WORK_DETAILS` or `VELM_INVALID_SERIES`.
export function buildForkDocument(document: WorkDocument, snapshot: ForkSnapshot, title: string): void {
  const invalid = () => fail('VELM_INVALID_FORK');
  const forkTitle = validateForkTitle(title);
  if (document.store.clients.size > 0) throw invalid();
  if (!isPlainObject(snapshot) || !isValidTitle(snapshot.title)) throw invalid();
  const { chapters, scenes } = snapshot as { chapters: unknown; scenes: unknown };
  if (!Array.isArray(chapters) || chapters.length > CHAPTER_CAPACITY) throw invalid();
  const listed = new Set<string>();
  for (const chapter of chapters as unknown[]) {
    if (!isValidTitle(chapter) || listed.has(chapter)) throw invalid();
    listed.add(chapter);
  }
  if (!Array.isArray(scenes) || scenes.length === 0 || scenes.length > SCENE_CAPACITY) throw invalid();

  if (snapshot.details !== undefined) validateWorkDetails(snapshot.details);
  validateSeries(snapshot.series, listed);
  if (snapshot.series !== undefined && snapshot.dormantSeries !== undefined) throw invalid();

  const chapterSet = new Set(listed);
  const sceneIds = new Set<string>();
  for (const scene of scenes as unknown[]) {
    if (!isPlainObject(scene) || !isUuidText(scene.id) || sceneIds.has(scene.id)) throw invalid();
    if (!isValidTitle(scene.chapter) || !isValidTitle(scene.title) || typeof scene.text !== 'string') throw invalid();
    if (typeof scene.trashed !== 'boolean' || (!scene.trashed && !listed.has(scene.chapter))) throw invalid();
    sceneIds.add(scene.id);
    chapterSet.add(scene.chapter);
  }

  let series: Series | undefined = snapshot.series;
  if (snapshot.dormantSeries !== undefined) {
    const dormant: unknown = snapshot.dormantSeries;
    if (!isPlainObject(dormant) || Object.keys(dormant).some((key) => key !== 'seasons' && key !== 'episodeSeasons')) {
      throw invalid();
    }
    series = { kind: 'series', ...(dormant as unknown as DormantSeries) };
  }
  validateSeries(series, chapterSet);
  const chapterTitles: unknown = snapshot.chapterTitles;
  if (chapterTitles !== undefined) {
    if (!isPlainObject(chapterTitles)) throw invalid();
    for (const [chapter, value] of Object.entries(chapterTitles)) {
      if (!chapterSet.has(chapter) || !isValidTitle(value)) throw invalid();
    }
  }
  const references: unknown = snapshot.references ?? [];
  if (!Array.isArray(references) || references.length > REFERENCE_LIMIT) throw invalid();
  const cardIds = new Set<string>();
  for (const card of references as unknown[]) {
    if (!isPlainObject(card) || !isUuidText(card.id) || cardIds.has(card.id)) throw invalid();
    if (!REFERENCE_KINDS.includes(card.kind as ReferenceKind) || !isValidTitle(card.title)) throw invalid();
    if (typeof card.text !== 'string' || typeof card.archived !== 'boolean') throw invalid();
    cardIds.add(card.id);
  }

  const chapterIds = new Map<string, string>();
  for (const chapter of chapterSet) chapterIds.set(chapter, newUuid());
  const seasonIds = new Map<string, string>();
  for (const season of series?.seasons ?? []) seasonIds.set(season.id, newUuid());
  const mappedSeries: Series | undefined = series && {
    kind: series.kind,
    seasons: series.seasons.map((season) => ({ id: seasonIds.get(season.id)!, title: season.title })),
    episodeSeasons: emptyRecord<string>(),
  };
  if (series && mappedSeries) {
    for (const [chapter, season] of Object.entries(series.episodeSeasons)) {
      mappedSeries.episodeSeasons[chapterIds.get(chapter)!] = seasonIds.get(season)!;
    }
  }

  const workMap = workMapOf(document);
  const cards = referencesMapOf(document);
  const sceneList = scenes as SnapshotScene[];
  document.transact(() => {
    workMap.set('version', WORK_VERSION);
    workMap.set('id', newUuid());
    workMap.set('title', forkTitle);
    for (const [field, key] of Object.entries(DETAIL_KEYS)) {
      const value = snapshot.details?.[field as keyof WorkDetails];
      if (value !== undefined) workMap.set(key, value);
    }
    workMap.set('chapters', Y.Array.from([...listed].map((chapter) => chapterIds.get(chapter)!)));
    for (const [chapter, id] of chapterIds) {
      const value = ownValue(chapterTitles as Record<string, string> | undefined, chapter) ?? chapter;
      workMap.set(CHAPTER_TITLE_KEY + id, value);
    }
    const sceneMapsList = sceneList.map((scene, index) =>
      buildSceneMap(newUuid(), scene.title, chapterIds.get(scene.chapter)!, scene.text, {
        trashed: scene.trashed,
        position: POSITION_STEP * index,
      }),
    );
    workMap.set('scenes', Y.Array.from(sceneMapsList));
    writeSeries(workMap, mappedSeries);
    if (snapshot.dormantSeries !== undefined) workMap.set(SERIES_KIND_KEY, 'chapters');
    for (const card of references as ReferenceSnapshot[]) {
      const map = new Y.Map<unknown>();
      map.set('kind', card.kind);
      map.set('title', card.title);
      map.set('text', new Y.Text(card.text));
      map.set('archived', card.archived);
      cards.set(newUuid(), map);
    }
  }, WORK_ORIGINS.initialize);
  readWork(document);
}
