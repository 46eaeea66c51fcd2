// Snapshots of a work (its outline, the whole work, a fork) and their restore.
import * as Y from 'yjs';
import {
  CHAPTER_CAPACITY,
  CHAPTER_TITLE_KEY,
  DETAIL_KEYS,
  POSITION_STEP,
  REFERENCE_KINDS,
  SCENE_CAPACITY,
  SEASON_TITLE_KEY,
  SERIES_KIND_KEY,
  WORK_ORIGINS,
  WORK_VERSION,
  buildSceneMap,
  checkWorkCapacity,
  chapterDisplayTitle,
  emptyRecord,
  isCleanTitle,
  isPlainObject,
  isUuidText,
  isValidTitle,
  newUuid,
  ownValue,
  readSeasonRecords,
  readWork,
  referencesMapOf,
  storedChapterTitle,
  validateSeries,
  validateWorkDetails,
  workMapOf,
  type ReferenceKind,
  type Season,
  type Series,
  type WorkDetails,
  type WorkDocument,
  type WorkView,
} from '../work';
import { fail, setIfDiffers, deleteIfPresent, replaceText, sceneMaps, copyRecord, copySeries, copyDetails, isBlank } from './helpers';
import { writeSeries } from './outline';
import { REFERENCE_LIMIT, type ReferenceSnapshot, referenceSnapshots, checkReferenceSnapshots, writeReferences } from './references';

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

/// A chapter's display title in a snapshot, with the season prefix of an episode.
export function snapshotChapterTitle(snapshot: OutlineSnapshot, chapterId: string): string {
  return chapterDisplayTitle({ chapterTitles: snapshot.chapterTitles ?? emptyRecord<string>(), series: snapshot.series }, chapterId);
}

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
