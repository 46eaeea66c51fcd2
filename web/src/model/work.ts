import * as Y from 'yjs';
import { hasLoneSurrogate, isUuidText } from '../shared/validators';

/// The work document and its read model.
///
/// A `WorkDocument` is one Yjs document (updates in encoding V1) with four
/// top-level maps: "work" (title, chapters, scenes, chapter titles, details,
/// series keys), "references" (cards), "contributions" and "publication".
/// Every reader goes through `readWork`, which validates the document and
/// builds a fresh `WorkView`; nothing is repaired silently.

export type WorkDocument = Y.Doc;

export type WorkLanguage = 'fr' | 'en';
export type SeriesKind = 'series' | 'mini-series';
export type StructureKind = 'chapters' | SeriesKind;
export type ReferenceKind = 'character' | 'place' | 'note';

export interface WorkDetails {
  author?: string;
  summary?: string;
  language?: WorkLanguage;
}

export interface Season {
  id: string;
  title: string;
}

export interface Series {
  kind: SeriesKind;
  seasons: Season[];
  /// chapter id → season id (an object without prototype: chapter ids are free text).
  episodeSeasons: Record<string, string>;
}

export interface SceneView {
  id: string;
  chapter: string;
  /// The chapter's display title with its season prefix.
  chapterTitle: string;
  title: string;
  /// The live shared text, not a copy.
  text: Y.Text;
  trashed: boolean;
  position: number;
}

export interface ReferenceCard {
  id: string;
  kind: ReferenceKind;
  title: string;
  /// The live shared text, not a copy.
  text: Y.Text;
  archived: boolean;
}

export interface WorkView {
  title: string;
  details?: WorkDetails;
  references: ReferenceCard[];
  /// Listed chapter ids in reading order.
  chapters: string[];
  /// chapter id → display title, only for chapters whose display title differs from their id.
  chapterTitles: Record<string, string>;
  series?: Series;
  /// Every scene, trashed ones included, by position and then id.
  scenes: SceneView[];
}

export interface SeasonGroup {
  id: string | null;
  title: string | null;
  chapters: string[];
}

/// Transaction origins of a work document. Editor typing carries the editor
/// binding's own origin; restores, the work title and scene titles are
/// written without one.
export const WORK_ORIGINS = {
  initialize: 'initialize',
  structure: 'structure',
  details: 'details',
  reference: 'reference',
  planMove: 'plan-move',
  import: 'import',
  replay: 'replay',
  examplePresentation: 'example-presentation',
  contribution: 'contribution',
  publication: 'publication',
  recovery: 'recovery',
  /** Search and replace, and other guarded edits of texts; undone like typing. */
  replacement: 'replacement',
  /** Updates received from linked devices. */
  sync: 'sync',
} as const;

export type WorkOrigin = (typeof WORK_ORIGINS)[keyof typeof WORK_ORIGINS];

export const WORK_VERSION = 1;
export const CHAPTER_CAPACITY = 2000;
export const SCENE_CAPACITY = 10_000;
export const TITLE_LIMIT = 160;
export const AUTHOR_LIMIT = 160;
export const SUMMARY_LIMIT = 2000;
export const SEASON_LIMIT = 1000;
/// Sort keys of scenes and ranks of seasons are written in steps of this size.
export const POSITION_STEP = 1024;

export const REFERENCE_KINDS: readonly ReferenceKind[] = ['character', 'place', 'note'];

export const CHAPTER_TITLE_KEY = 'chapterTitle/';
export const SEASON_TITLE_KEY = 'season-title/';
export const SEASON_RANK_KEY = 'season-rank/';
export const EPISODE_SEASON_KEY = 'episode-season/';
export const SERIES_KIND_KEY = 'series-kind';
export const DETAIL_KEYS = {
  author: 'details/author',
  summary: 'details/summary',
  language: 'details/language',
} as const;

const UNSUPPORTED_FORMAT = 'Unsupported manuscript format.';
const INVALID_STRUCTURE = 'Invalid manuscript structure.';
const INVALID_SCENE_TEXT = 'Invalid scene text.';
const NOT_EMPTY = 'Choose a title and an empty manuscript.';

// \s is the set that trim() removes; testing it avoids a copy per title.
const NOT_BLANK = /\S/;

// ---------------------------------------------------------------------------
// Small value helpers

export { isUuidText };

/// A new random version-4 UUID text.
export function newUuid(): string {
  return globalThis.crypto.randomUUID();
}

/// No NUL character and no lone surrogate half.
export function isCleanText(value: string): boolean {
  return !value.includes('\0') && !hasLoneSurrogate(value);
}

/// A string that is not blank after trimming and holds at most 160 UTF-16 units.
export function isValidTitle(value: unknown): value is string {
  return typeof value === 'string' && value.length <= TITLE_LIMIT && NOT_BLANK.test(value);
}

/// A valid title without NUL character and without lone surrogate half.
export function isCleanTitle(value: unknown): value is string {
  return isValidTitle(value) && isCleanText(value);
}

/// The first `limit` UTF-16 units (the model's titles and labels are cut this way).
export function cutUnits(value: string, limit: number = TITLE_LIMIT): string {
  return value.length > limit ? value.slice(0, limit) : value;
}

/// Code-unit order, the order of ids everywhere in the model.
export function compareIds(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

export function isPlainObject(value: unknown): value is Record<string, unknown> {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return false;
  const prototype = Object.getPrototypeOf(value);
  return prototype === Object.prototype || prototype === null;
}

/// An object without prototype, so that any chapter id ("__proto__" included) is an ordinary key.
export function emptyRecord<T>(): Record<string, T> {
  return Object.create(null) as Record<string, T>;
}

export function ownValue<T>(record: Record<string, T> | undefined, key: string): T | undefined {
  return record !== undefined && Object.hasOwn(record, key) ? record[key] : undefined;
}

/// The "work" map of a document.
export function workMapOf(document: WorkDocument): Y.Map<unknown> {
  return document.getMap<unknown>('work');
}

export function referencesMapOf(document: WorkDocument): Y.Map<unknown> {
  return document.getMap<unknown>('references');
}

// ---------------------------------------------------------------------------
// Validators

/// Throws `VELM_INVALID_WORK_DETAILS` unless value is a plain object with only
/// author (≤ 160 units), summary (≤ 2000 units) and language ("fr" or "en").
/// A key holding `undefined` counts as absent.
export function validateWorkDetails(value: unknown): asserts value is WorkDetails {
  const fail = () => new Error('VELM_INVALID_WORK_DETAILS');
  if (!isPlainObject(value)) throw fail();
  for (const [key, field] of Object.entries(value)) {
    if (field === undefined) continue;
    if (key === 'author' || key === 'summary') {
      const limit = key === 'author' ? AUTHOR_LIMIT : SUMMARY_LIMIT;
      if (typeof field !== 'string' || field.length > limit || !isCleanText(field)) throw fail();
    } else if (key === 'language') {
      if (field !== 'fr' && field !== 'en') throw fail();
    } else {
      throw fail();
    }
  }
}

/// Throws `VELM_INVALID_SERIES` unless series (when given) is a well-formed
/// series whose assignments map chapters of chapterIds to its seasons.
export function validateSeries(series: unknown, chapterIds: Iterable<string>): void {
  if (series === undefined || series === null) return;
  const fail = () => new Error('VELM_INVALID_SERIES');
  if (!isPlainObject(series)) throw fail();
  const { kind, seasons, episodeSeasons } = series;
  if (kind !== 'series' && kind !== 'mini-series') throw fail();
  if (!Array.isArray(seasons) || seasons.length > SEASON_LIMIT) throw fail();
  if (!isPlainObject(episodeSeasons)) throw fail();
  const seasonIds = new Set<string>();
  for (const season of seasons) {
    if (!isPlainObject(season) || !isUuidText(season.id) || seasonIds.has(season.id)) throw fail();
    if (!isValidTitle(season.title)) throw fail();
    seasonIds.add(season.id);
  }
  const chapters = chapterIds instanceof Set ? (chapterIds as Set<string>) : new Set(chapterIds);
  for (const [chapter, season] of Object.entries(episodeSeasons)) {
    if (!chapters.has(chapter) || typeof season !== 'string' || !seasonIds.has(season)) throw fail();
  }
}

/// Throws `VELM_INVALID_CHAPTER_ORDER` unless value is a plain array of
/// distinct strings, each not blank and at most 160 units.
export function validateChapterOrder(value: unknown): asserts value is string[] {
  const fail = () => new Error('VELM_INVALID_CHAPTER_ORDER');
  if (!Array.isArray(value)) throw fail();
  const seen = new Set<string>();
  for (const id of value) {
    if (!isValidTitle(id) || seen.has(id)) throw fail();
    seen.add(id);
  }
}

// ---------------------------------------------------------------------------
// Titles

/// The stored "chapterTitle/" value, or the id when there is none.
export function storedChapterTitle(workMap: Y.Map<unknown>, chapterId: string): string {
  const stored = workMap.get(CHAPTER_TITLE_KEY + chapterId);
  return typeof stored === 'string' ? stored : chapterId;
}

/// The chapter's display title without season prefix.
export function plainChapterTitle(view: Pick<WorkView, 'chapterTitles'>, chapterId: string): string {
  return ownValue(view.chapterTitles, chapterId) ?? chapterId;
}

/// The season prefix ("<season> — ") when the chapter is an episode of a season, then its plain title.
export function chapterDisplayTitle(view: Pick<WorkView, 'chapterTitles' | 'series'>, chapterId: string): string {
  const plain = plainChapterTitle(view, chapterId);
  const seasonId = ownValue(view.series?.episodeSeasons, chapterId);
  if (seasonId === undefined) return plain;
  const season = view.series!.seasons.find((entry) => entry.id === seasonId);
  return season ? `${season.title} — ${plain}` : plain;
}

/// Gives every entry whose title occurs more than once a " (n)" suffix,
/// visiting entries in id order with one counter per title, cutting the title
/// so the result stays within 160 units and skipping any candidate equal to a
/// title or to a candidate already given. Answers the changed entries only.
function suffixRepeatedTitles(entries: ReadonlyArray<readonly [string, string]>): Map<string, string> {
  const changed = new Map<string, string>();
  const counts = new Map<string, number>();
  let repeated = false;
  for (const [, title] of entries) {
    const count = (counts.get(title) ?? 0) + 1;
    counts.set(title, count);
    if (count > 1) repeated = true;
  }
  if (!repeated) return changed;
  // Taken: every title (the keys of counts) and every candidate given.
  const given = new Set<string>();
  const counters = new Map<string, number>();
  const byId = entries.filter(([, title]) => counts.get(title)! > 1).sort((a, b) => compareIds(a[0], b[0]));
  for (const [id, title] of byId) {
    let counter = counters.get(title) ?? 1;
    let candidate: string;
    do {
      const suffix = ` (${counter})`;
      counter += 1;
      candidate = title.slice(0, TITLE_LIMIT - suffix.length) + suffix;
    } while (counts.has(candidate) || given.has(candidate));
    counters.set(title, counter);
    given.add(candidate);
    changed.set(id, candidate);
  }
  return changed;
}

// ---------------------------------------------------------------------------
// Series

interface SeasonRecords {
  seasons: Season[];
  episodeSeasons: Record<string, string>;
}

/// Seasons (ranked, titles made distinct) and the assignments of chapterIds,
/// whatever the structure kind. Throws `VELM_INVALID_SERIES`.
export function readSeasonRecords(workMap: Y.Map<unknown>, chapterIds: Iterable<string>): SeasonRecords {
  const fail = () => new Error('VELM_INVALID_SERIES');
  const found: Array<{ id: string; title: string; rank: number }> = [];
  workMap.forEach((title, key) => {
    if (!key.startsWith(SEASON_TITLE_KEY)) return;
    const id = key.slice(SEASON_TITLE_KEY.length);
    const rank = workMap.has(SEASON_RANK_KEY + id) ? workMap.get(SEASON_RANK_KEY + id) : 0;
    if (!isUuidText(id) || !isValidTitle(title) || typeof rank !== 'number' || !Number.isFinite(rank)) throw fail();
    found.push({ id, title, rank });
  });
  found.sort((a, b) => a.rank - b.rank || compareIds(a.id, b.id));
  const renamed = suffixRepeatedTitles(found.map((season) => [season.id, season.title] as const));
  const seasons = found.map(({ id, title }) => ({ id, title: renamed.get(id) ?? title }));
  const seasonIds = new Set(seasons.map((season) => season.id));
  const episodeSeasons = emptyRecord<string>();
  for (const chapter of chapterIds) {
    const value = workMap.get(EPISODE_SEASON_KEY + chapter);
    if (value === undefined) continue;
    if (typeof value !== 'string') throw fail();
    if (seasonIds.has(value)) episodeSeasons[chapter] = value;
  }
  return { seasons, episodeSeasons };
}

/// The series of a work of kind "series" or "mini-series"; nothing for
/// "chapters" or no kind (stored seasons then stay dormant and unread).
/// Throws `VELM_INVALID_SERIES`.
export function readSeries(document: WorkDocument, chapterIds: readonly string[]): Series | undefined {
  const workMap = workMapOf(document);
  const kind = workMap.get(SERIES_KIND_KEY);
  if (kind === undefined || kind === 'chapters') return undefined;
  if (kind !== 'series' && kind !== 'mini-series') throw new Error('VELM_INVALID_SERIES');
  const { seasons, episodeSeasons } = readSeasonRecords(workMap, chapterIds);
  // Season keys are distinct, their ids and titles checked above and every
  // assignment names a listed chapter and a known season: of the series
  // rules only the number of seasons is left to check.
  if (seasons.length > SEASON_LIMIT) throw new Error('VELM_INVALID_SERIES');
  return { kind, seasons, episodeSeasons };
}

/// Chapters grouped by season in season order (empty seasons included), then
/// the unassigned chapters when there are any. Without series: one group of all chapters.
export function groupChaptersBySeason(view: WorkView): SeasonGroup[] {
  return groupBySeason(view.chapters, view.series);
}

function groupBySeason(chapters: readonly string[], series: Series | undefined): SeasonGroup[] {
  if (!series) return [{ id: null, title: null, chapters: [...chapters] }];
  const groups = series.seasons.map((season): SeasonGroup => ({ id: season.id, title: season.title, chapters: [] }));
  const byId = new Map(groups.map((group) => [group.id!, group]));
  const unassigned: string[] = [];
  for (const chapter of chapters) {
    const group = byId.get(ownValue(series.episodeSeasons, chapter) ?? '');
    if (group) group.chapters.push(chapter);
    else unassigned.push(chapter);
  }
  if (unassigned.length > 0) groups.push({ id: null, title: null, chapters: unassigned });
  return groups;
}

// ---------------------------------------------------------------------------
// References

/// Every card, sorted by id. Throws `VELM_INVALID_REFERENCE` on a malformed card.
export function readReferences(document: WorkDocument): ReferenceCard[] {
  const cards: ReferenceCard[] = [];
  referencesMapOf(document).forEach((value, id) => {
    const fail = () => new Error('VELM_INVALID_REFERENCE');
    if (!(value instanceof Y.Map) || !isUuidText(id)) throw fail();
    const kind = value.get('kind');
    const title = value.get('title');
    const text = value.get('text');
    const archived = value.get('archived');
    if (!REFERENCE_KINDS.includes(kind as ReferenceKind) || !isValidTitle(title)) throw fail();
    if (!(text instanceof Y.Text) || typeof archived !== 'boolean') throw fail();
    cards.push({ id, kind: kind as ReferenceKind, title, text, archived });
  });
  return cards.sort((a, b) => compareIds(a.id, b.id));
}

// ---------------------------------------------------------------------------
// Read model

function readDetails(workMap: Y.Map<unknown>): WorkDetails | undefined {
  const details: Record<string, unknown> = {};
  let present = false;
  for (const [field, key] of Object.entries(DETAIL_KEYS)) {
    if (!workMap.has(key)) continue;
    const value = workMap.get(key);
    // The validator reads an undefined field as absent; a stored key must hold a value.
    if (value === undefined) throw new Error('VELM_INVALID_WORK_DETAILS');
    details[field] = value;
    present = true;
  }
  if (!present) return undefined;
  validateWorkDetails(details);
  return details;
}

/// Reads and validates a work document. Throws `VELM_INVALID_WORK_DETAILS`,
/// "Unsupported manuscript format.", "Invalid manuscript structure.",
/// `VELM_INVALID_CHAPTER_ORDER`, `VELM_INVALID_CHAPTER_TITLE`,
/// `VELM_INVALID_SERIES`, "Invalid scene text." or `VELM_INVALID_REFERENCE`.
export function readWork(document: WorkDocument): WorkView {
  const workMap = workMapOf(document);
  const details = readDetails(workMap);

  if (workMap.get('version') !== WORK_VERSION) throw new Error(UNSUPPORTED_FORMAT);
  const chapterArray = workMap.get('chapters');
  const sceneArray = workMap.get('scenes');
  const title = workMap.get('title');
  if (!(chapterArray instanceof Y.Array) || !(sceneArray instanceof Y.Array) || typeof title !== 'string') {
    throw new Error(INVALID_STRUCTURE);
  }

  // Chapter list: stored order, repeated ids dropped. A chapter id is a non-blank string.
  const listed: string[] = [];
  const listedSet = new Set<string>();
  for (const id of chapterArray.toArray() as unknown[]) {
    if (typeof id !== 'string' || !NOT_BLANK.test(id)) throw new Error(INVALID_STRUCTURE);
    if (listedSet.has(id)) continue;
    listedSet.add(id);
    listed.push(id);
  }

  let order = listed;
  if (workMap.has('chapterOrder')) {
    const explicit = workMap.get('chapterOrder');
    validateChapterOrder(explicit);
    const placed = new Set<string>();
    order = [];
    for (const id of explicit) {
      if (listedSet.has(id)) {
        order.push(id);
        placed.add(id);
      }
    }
    for (const id of listed) if (!placed.has(id)) order.push(id);
  }

  // Display titles, made distinct when raw titles repeat.
  const raw: Array<readonly [string, string]> = [];
  for (const id of order) {
    const stored = workMap.get(CHAPTER_TITLE_KEY + id);
    if (stored !== undefined && !isValidTitle(stored)) throw new Error('VELM_INVALID_CHAPTER_TITLE');
    raw.push([id, stored ?? id]);
  }
  const renamed = suffixRepeatedTitles(raw);
  // chapter id → display title, season prefix added below for episodes. A record, not a Map:
  // property keys are interned, so each scene's chapter is found without comparing characters.
  const display = emptyRecord<string>();
  const chapterTitles = emptyRecord<string>();
  for (const [id, rawTitle] of raw) {
    const shown = renamed.get(id) ?? rawTitle;
    display[id] = shown;
    if (shown !== id) chapterTitles[id] = shown;
  }

  const series = readSeries(document, order);
  if (series) {
    const groups = groupBySeason(order, series);
    order = [];
    for (const group of groups) {
      for (const chapter of group.chapters) {
        order.push(chapter);
        if (group.title !== null) display[chapter] = `${group.title} — ${display[chapter]}`;
      }
    }
  }

  const scenes = readScenes(workMap, sceneArray, display);

  const view: WorkView = { title, references: readReferences(document), chapters: order, chapterTitles, scenes };
  if (details) view.details = details;
  if (series) view.series = series;
  return view;
}

/// Scenes by position then id; displayTitles holds the prefixed display title of every listed chapter.
function readScenes(workMap: Y.Map<unknown>, sceneArray: Y.Array<unknown>, displayTitles: Record<string, string>): SceneView[] {
  const scenes: SceneView[] = [];
  sceneArray.forEach((scene, index) => {
    const text = scene instanceof Y.Map ? scene.get('text') : undefined;
    if (!(text instanceof Y.Text)) throw new Error(INVALID_SCENE_TEXT);
    const sceneMap = scene as Y.Map<unknown>;
    const chapter = asString(sceneMap.get('chapter'));
    scenes.push({
      id: asString(sceneMap.get('id')),
      chapter,
      chapterTitle: displayTitles[chapter] ?? storedChapterTitle(workMap, chapter),
      title: asString(sceneMap.get('title')),
      text,
      trashed: sceneMap.get('trashed') === true,
      position: scenePosition(sceneMap.get('position'), index),
    });
  });
  return sortScenes(scenes);
}

const LITTLE_ENDIAN = new Uint8Array(new Uint16Array([1]).buffer)[0] === 1;

/// Sorts scenes in place by position, then id, then array order: the order a
/// stable sort by position and id gives, without a comparator call per pair.
/// Positions become unsigned 64-bit keys in the same order (zero and minus zero
/// alike) for a stable radix sort; only runs of equal positions compare ids.
function sortScenes(scenes: SceneView[]): SceneView[] {
  const n = scenes.length;
  if (n < 2) return scenes;
  const positions = new Float64Array(n);
  let ordered = true;
  for (let i = 0; i < n; i += 1) {
    const value = scenes[i].position;
    positions[i] = value === 0 ? 0 : value;
    if (i > 0 && positions[i] < positions[i - 1]) ordered = false;
  }
  const words = new Uint32Array(positions.buffer);
  const lowAt = LITTLE_ENDIAN ? 0 : 1;
  const high = new Uint32Array(n);
  const low = new Uint32Array(n);
  for (let i = 0; i < n; i += 1) {
    const h = words[2 * i + 1 - lowAt];
    const l = words[2 * i + lowAt];
    // Negative numbers order backwards by their bits: flip them all; flip only the sign of the others.
    high[i] = h >= 0x80000000 ? ~h : h | 0x80000000;
    low[i] = h >= 0x80000000 ? ~l : l;
  }
  let order: Uint32Array = new Uint32Array(n);
  for (let i = 0; i < n; i += 1) order[i] = i;
  if (!ordered) order = radixOrder(order, high, low);
  const unsorted = scenes.slice();
  for (let start = 0; start < n; ) {
    const first = order[start];
    let end = start + 1;
    while (end < n && high[order[end]] === high[first] && low[order[end]] === low[first]) end += 1;
    if (end - start === 1) {
      scenes[start] = unsorted[first];
    } else {
      const run: SceneView[] = [];
      for (let k = start; k < end; k += 1) run.push(unsorted[order[k]]);
      run.sort((a, b) => compareIds(a.id, b.id));
      for (let k = 0; k < run.length; k += 1) scenes[start + k] = run[k];
    }
    start = end;
  }
  return scenes;
}

/// Reorders the indices in order by their keys (high word, then low word),
/// one byte at a time from the least significant; equal keys keep their order.
function radixOrder(order: Uint32Array, high: Uint32Array, low: Uint32Array): Uint32Array {
  const n = order.length;
  // One table of 256 counts per key byte.
  const counts = new Uint32Array(8 * 256);
  for (let i = 0; i < n; i += 1) {
    const l = low[i];
    const h = high[i];
    counts[l & 255] += 1;
    counts[256 + ((l >>> 8) & 255)] += 1;
    counts[512 + ((l >>> 16) & 255)] += 1;
    counts[768 + (l >>> 24)] += 1;
    counts[1024 + (h & 255)] += 1;
    counts[1280 + ((h >>> 8) & 255)] += 1;
    counts[1536 + ((h >>> 16) & 255)] += 1;
    counts[1792 + (h >>> 24)] += 1;
  }
  let next: Uint32Array = new Uint32Array(n);
  for (let pass = 0; pass < 8; pass += 1) {
    const word = pass < 4 ? low : high;
    const shift = (pass & 3) * 8;
    const base = pass * 256;
    // A byte every key shares leaves the order as it is.
    if (counts[base + ((word[0] >>> shift) & 255)] === n) continue;
    let sum = 0;
    for (let digit = base; digit < base + 256; digit += 1) {
      const count = counts[digit];
      counts[digit] = sum;
      sum += count;
    }
    for (let i = 0; i < n; i += 1) {
      const at = order[i];
      next[counts[base + ((word[at] >>> shift) & 255)]++] = at;
    }
    const done = order;
    order = next;
    next = done;
  }
  return order;
}

function asString(value: unknown): string {
  return typeof value === 'string' ? value : String(value);
}

/// A scene's sort key: its stored number, else 1024 × its index in "scenes".
/// NaN is not a usable sort key and reads like an absent position.
export function scenePosition(stored: unknown, index: number): number {
  return typeof stored === 'number' && !Number.isNaN(stored) ? stored : POSITION_STEP * index;
}

// ---------------------------------------------------------------------------
// Capacity, identity, creation

/// Throws `VELM_WORK_CAPACITY` when next grows the work above 2000 chapters
/// or 10000 scenes (trashed scenes count). A work already above a limit may
/// keep or lower its count.
export function checkWorkCapacity(view: WorkView, next: { chapters: number; scenes: number }): void {
  const { chapters, scenes } = next;
  if (!Number.isSafeInteger(chapters) || chapters < 0 || !Number.isSafeInteger(scenes) || scenes < 0) {
    throw new Error('VELM_WORK_CAPACITY');
  }
  if (chapters > CHAPTER_CAPACITY && chapters > view.chapters.length) throw new Error('VELM_WORK_CAPACITY');
  if (scenes > SCENE_CAPACITY && scenes > view.scenes.length) throw new Error('VELM_WORK_CAPACITY');
}

/// The work id; works made before ids existed take the id of their first stored scene.
/// Throws `VELM_WORK_IDENTITY_MISSING`.
export function workIdentity(document: WorkDocument): string {
  const workMap = workMapOf(document);
  let id = workMap.get('id');
  if (id === undefined) {
    const scenes = workMap.get('scenes');
    if (scenes instanceof Y.Array && scenes.length > 0) {
      const first = scenes.get(0);
      if (first instanceof Y.Map) id = first.get('id');
    }
  }
  if (!isUuidText(id)) throw new Error('VELM_WORK_IDENTITY_MISSING');
  return id;
}

/// A new scene map, not yet inserted (its keys become readable once it is).
export function createSceneMap(title: string, chapterId: string, text = ''): Y.Map<unknown> {
  return buildSceneMap(newUuid(), title, chapterId, text);
}

/// A scene map with a given id; `position` is written only when given.
export function buildSceneMap(
  id: string,
  title: string,
  chapterId: string,
  text: string,
  extra: { trashed?: boolean; position?: number } = {},
): Y.Map<unknown> {
  const scene = new Y.Map<unknown>();
  scene.set('id', id);
  scene.set('chapter', chapterId);
  scene.set('title', title);
  scene.set('trashed', extra.trashed ?? false);
  scene.set('text', new Y.Text(text));
  if (extra.position !== undefined) scene.set('position', extra.position);
  return scene;
}

/// Fills an empty document with a first chapter and scene (origin "initialize").
/// Throws "Choose a title and an empty manuscript." when the document already
/// holds a work or an argument is blank.
export function initializeWork(document: WorkDocument, title: string, chapterTitle: string, sceneTitle: string): void {
  const workMap = workMapOf(document);
  const blank = (value: unknown) => typeof value !== 'string' || value.trim() === '';
  if (workMap.size > 0 || blank(title) || blank(chapterTitle) || blank(sceneTitle)) throw new Error(NOT_EMPTY);
  // The chapter title becomes the chapter id, which must be a valid title.
  const chapter = cutUnits(chapterTitle.trim());
  const scene = cutUnits(sceneTitle.trim());
  document.transact(() => {
    workMap.set('version', WORK_VERSION);
    workMap.set('id', newUuid());
    workMap.set('title', cutUnits(title.trim()));
    workMap.set('chapters', Y.Array.from([chapter]));
    workMap.set('scenes', Y.Array.from([createSceneMap(scene, chapter)]));
  }, WORK_ORIGINS.initialize);
}
