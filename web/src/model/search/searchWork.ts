// The walk of a search over the work's active scenes in reading order, with one worker for the whole
// walk and one request per scene. Each scene is asked for one match more than the page still needs,
// which tells whether a further page exists without a second pass.
import { GraphemeBoundaries, type TextMatch } from '../proposed-edits';
import type { WorkView } from '../work';
import { isRecord } from '../../shared/validators';
import { SEARCH_REQUEST_LIMIT, type SearchRequest } from './matcher';

/** Where a page begins: a scene and an offset in its text. */
export interface SearchCursor {
  sceneId: string;
  from: number;
}

/** One match as the walk hands it out. */
export interface SearchItem extends TextMatch {
  title: string;
  /** The chapter's display title with its season prefix. */
  chapter: string;
  /** The scene's text from 32 units before the match to 64 after it. */
  excerpt: string;
  /** An end of the match falls inside a grapheme (a joined emoji, a flag, conjoining jamo). */
  cutsGrapheme: boolean;
}

export interface SearchPage {
  items: SearchItem[];
  /** Where the next page begins, or null when there is no further match. */
  next: SearchCursor | null;
}

/** What the walk needs of a worker; a module worker offers it. */
export interface SearchPort {
  postMessage(request: SearchRequest): void;
  terminate(): void;
  onmessage: ((event: { data: unknown }) => void) | null;
  onerror: ((event: unknown) => void) | null;
  onmessageerror?: ((event: unknown) => void) | null;
}

export const SEARCH_PAGE_SIZE = 40;
export const SEARCH_PAGE_LIMIT = SEARCH_REQUEST_LIMIT - 1;
/** How long one scene may take. */
export const SCENE_SEARCH_TIME = 15_000;
const EXCERPT_BEFORE = 32;
const EXCERPT_AFTER = 64;

export const INVALID_SEARCH_LIMIT = 'Invalid search limit';
export const SEARCH_SCENE_MISSING = 'Search scene missing';
export const SEARCH_FAILED = 'Search failed';
export const SEARCH_TIMED_OUT = 'Search timed out';
export const INVALID_SEARCH_ANSWER = 'Invalid search answer';

/** The search worker of the release, in its own chunk. */
export const createSearchWorker = (): SearchPort =>
  new Worker(new URL('./search.worker.ts', import.meta.url), { type: 'module' }) as unknown as SearchPort;

export interface SearchServices {
  createWorker?: () => SearchPort;
}

/**
 * A page of matches of `query` in the active scenes, from `cursor` (or the first scene). Fails with
 * the signal's abort reason when it aborts, "Invalid search limit" for a page size outside 1 to 5000,
 * and a plain error when the cursor's scene is not active or a scene's search fails, times out or is
 * answered with ranges that cannot be true.
 */
export async function searchWork(
  view: WorkView,
  query: string,
  caseSensitive: boolean,
  cursor: SearchCursor | null,
  signal: AbortSignal,
  pageSize = SEARCH_PAGE_SIZE,
  { createWorker = createSearchWorker }: SearchServices = {},
): Promise<SearchPage> {
  if (!Number.isInteger(pageSize) || pageSize < 1 || pageSize > SEARCH_PAGE_LIMIT) throw new Error(INVALID_SEARCH_LIMIT);
  const scenes = view.scenes.filter((scene) => !scene.trashed);
  let start = 0;
  if (cursor) {
    start = scenes.findIndex((scene) => scene.id === cursor.sceneId);
    if (start < 0) throw new Error(SEARCH_SCENE_MISSING);
  }
  signal.throwIfAborted();
  const port = createWorker();
  try {
    const items: SearchItem[] = [];
    for (let index = start; index < scenes.length; index += 1) {
      signal.throwIfAborted();
      const scene = scenes[index];
      const text = scene.text.toString();
      const request: SearchRequest = {
        text,
        query,
        caseSensitive,
        from: cursor && index === start ? cursor.from : 0,
        limit: pageSize + 1 - items.length,
      };
      const matches = checkedMatches(await ask(port, request, signal), request);
      const boundaries = new GraphemeBoundaries();
      for (const { from, to } of matches) {
        if (items.length === pageSize) return { items, next: { sceneId: scene.id, from } };
        items.push({
          sceneId: scene.id,
          from,
          to,
          text: text.slice(from, to),
          title: scene.title,
          chapter: scene.chapterTitle,
          excerpt: excerptOf(text, from, to),
          cutsGrapheme: !boundaries.isBoundary(text, from) || !boundaries.isBoundary(text, to),
        });
      }
    }
    return { items, next: null };
  } finally {
    port.terminate();
  }
}

/** Sends one request and waits for its answer, at most the time a scene may take. */
function ask(port: SearchPort, request: SearchRequest, signal: AbortSignal): Promise<unknown> {
  return new Promise((resolve, reject) => {
    const finish = (settle: () => void) => {
      clearTimeout(timer);
      signal.removeEventListener('abort', aborted);
      port.onmessage = null;
      port.onerror = null;
      port.onmessageerror = null;
      settle();
    };
    const aborted = () => finish(() => reject(signal.reason));
    const timer = setTimeout(() => finish(() => reject(new Error(SEARCH_TIMED_OUT))), SCENE_SEARCH_TIME);
    signal.addEventListener('abort', aborted, { once: true });
    port.onmessage = (event) => finish(() => resolve(event.data));
    port.onerror = () => finish(() => reject(new Error(SEARCH_FAILED)));
    port.onmessageerror = () => finish(() => reject(new Error(SEARCH_FAILED)));
    port.postMessage(request);
  });
}

/**
 * The worker's matches once checked: integers inside the text, from the request's start on, in
 * order, not overlapping, not empty, and no more than asked for. Anything else fails the walk.
 */
function checkedMatches(answer: unknown, request: SearchRequest): { from: number; to: number }[] {
  if (!isRecord(answer) || answer.error === true) throw new Error(SEARCH_FAILED);
  const { matches } = answer;
  if (!Array.isArray(matches) || matches.length > request.limit) throw new Error(INVALID_SEARCH_ANSWER);
  let end = request.from;
  return matches.map((match: unknown) => {
    if (!isRecord(match)) throw new Error(INVALID_SEARCH_ANSWER);
    const { from, to } = match;
    if (!Number.isInteger(from) || !Number.isInteger(to)) throw new Error(INVALID_SEARCH_ANSWER);
    const range = { from: from as number, to: to as number };
    if (range.from < end || range.to <= range.from || range.to > request.text.length) throw new Error(INVALID_SEARCH_ANSWER);
    end = range.to;
    return range;
  });
}

/** The text around a match, without a surrogate half cut at either end. */
export function excerptOf(text: string, from: number, to: number): string {
  let start = Math.max(0, from - EXCERPT_BEFORE);
  let stop = Math.min(text.length, to + EXCERPT_AFTER);
  if (start < stop && (text.charCodeAt(start) & 0xfc00) === 0xdc00) start += 1;
  if (stop > start && (text.charCodeAt(stop - 1) & 0xfc00) === 0xd800) stop -= 1;
  return text.slice(start, stop);
}
