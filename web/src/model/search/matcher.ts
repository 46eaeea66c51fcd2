// Finding a query in one scene's text, as the search worker does it. Both sides are compared in a
// normalized form (compatibility decomposition, and lower case with one sigma unless case matters),
// one cluster at a time: a cluster is a code point and the combining marks after it. A match must
// begin on the first unit of a cluster and end on the last unit of one, so a query never matches
// half of a decomposed character; matches never overlap.

/** Longest query, in UTF-16 units. */
export const SEARCH_QUERY_LIMIT = 256;
/** Most matches one request may ask for: a page and one more to tell whether another page exists. */
export const SEARCH_REQUEST_LIMIT = 5001;
export const INVALID_SEARCH = 'Invalid search';

/** One request of the search worker. */
export interface SearchRequest {
  text: string;
  query: string;
  caseSensitive: boolean;
  /** UTF-16 offset where the search starts. */
  from: number;
  /** Most matches wanted. */
  limit: number;
}

/** A match as UTF-16 offsets into the scene's text. */
export interface MatchRange {
  from: number;
  to: number;
}

const MARK = /^\p{M}$/u;

/** The normalized form of a piece of text: NFKD, then unless case matters lower case and σ for ς. */
export function normalizeForSearch(value: string, caseSensitive: boolean): string {
  const decomposed = value.normalize('NFKD');
  return caseSensitive ? decomposed : decomposed.toLowerCase().replaceAll('\u03c2', '\u03c3');
}

// Classes of a BMP code unit, filled on first sight (0: not seen yet): a positive value is the one unit it normalizes
// to, plus one; EXPANDS marks a unit that normalizes to several (its expansion is kept); the others
// need the cluster's own normalization.
const COMPLEX = -1;
const COMBINING = -2;
const EXPANDS = -3;

interface UnitTable {
  classes: Int32Array;
  /** For EXPANDS units: the expansion and its first unit plus one. */
  expansions: string[];
  firsts: Int32Array;
}

const tables: Record<'exact' | 'folded', UnitTable | undefined> = { exact: undefined, folded: undefined };

function classify(table: UnitTable, unit: number, caseSensitive: boolean): number {
  let value: number;
  if (unit >= 0xd800 && unit <= 0xdfff) value = COMPLEX;
  else {
    const char = String.fromCharCode(unit);
    if (MARK.test(char)) value = COMBINING;
    else {
      const normalized = normalizeForSearch(char, caseSensitive);
      if (normalized.length === 1) value = normalized.charCodeAt(0) + 1;
      else if (normalized.length === 0) value = COMPLEX;
      else {
        value = EXPANDS;
        table.expansions[unit] = normalized;
        table.firsts[unit] = normalized.charCodeAt(0) + 1;
      }
    }
  }
  table.classes[unit] = value;
  return value;
}

/** Length of the combining mark starting at `index`, or 0 when none starts there. */
function markAt(text: string, index: number, table: UnitTable, caseSensitive: boolean): number {
  if (index >= text.length) return 0;
  const unit = text.charCodeAt(index);
  if (unit >= 0xd800 && unit <= 0xdbff) {
    const point = text.codePointAt(index)!;
    return point > 0xffff && MARK.test(String.fromCodePoint(point)) ? 2 : 0;
  }
  const value = table.classes[unit] || classify(table, unit, caseSensitive);
  return value === COMBINING ? 1 : 0;
}

const isInteger = (value: unknown, low: number, high: number): value is number =>
  typeof value === 'number' && Number.isInteger(value) && value >= low && value <= high;

/** Throws "Invalid search" unless the request is one the worker answers. */
export function checkSearchRequest(request: unknown): asserts request is SearchRequest {
  const invalid = () => new Error(INVALID_SEARCH);
  if (typeof request !== 'object' || request === null) throw invalid();
  const { text, query, caseSensitive, from, limit } = request as Record<string, unknown>;
  if (typeof text !== 'string' || typeof query !== 'string' || typeof caseSensitive !== 'boolean') throw invalid();
  if (query.length === 0 || query.length > SEARCH_QUERY_LIMIT) throw invalid();
  if (!isInteger(from, 0, text.length) || !isInteger(limit, 1, SEARCH_REQUEST_LIMIT)) throw invalid();
  if (from > 0 && from < text.length) {
    const before = text.charCodeAt(from - 1);
    const at = text.charCodeAt(from);
    if (before >= 0xd800 && before <= 0xdbff && at >= 0xdc00 && at <= 0xdfff) throw invalid();
    if (MARK.test(String.fromCodePoint(text.codePointAt(from)!))) throw invalid();
  }
}

/** The failure table of Knuth, Morris and Pratt: for each prefix, its longest proper border. */
function failureTable(pattern: Uint16Array): Int32Array {
  const fail = new Int32Array(pattern.length);
  let k = 0;
  for (let i = 1; i < pattern.length; i += 1) {
    while (k > 0 && pattern[i] !== pattern[k]) k = fail[k - 1];
    if (pattern[i] === pattern[k]) k += 1;
    fail[i] = k;
  }
  return fail;
}

/**
 * The matches of one request, in text order, at most `limit` of them. Throws "Invalid search" for a
 * request the worker refuses. Memory stays proportional to the query: a circular buffer remembers,
 * for the last query-length units, where their cluster starts and whether they open it.
 */
export function findMatches(request: SearchRequest): MatchRange[] {
  checkSearchRequest(request);
  const { text, caseSensitive, from, limit } = request;
  const normalizedQuery = normalizeForSearch(request.query, caseSensitive);
  const m = normalizedQuery.length;
  const pattern = new Uint16Array(m);
  for (let i = 0; i < m; i += 1) pattern[i] = normalizedQuery.charCodeAt(i);
  const fail = failureTable(pattern);
  const mode = caseSensitive ? 'exact' : 'folded';
  const table = (tables[mode] ??= { classes: new Int32Array(0x10000), expansions: [], firsts: new Int32Array(0x10000) });
  const { classes, expansions, firsts } = table;

  const starts = new Float64Array(m);
  const opens = new Uint8Array(m);
  const matches: MatchRange[] = [];
  const n = text.length;
  let k = 0;
  let fed = 0;

  // Feeds one normalized unit; answers true once the limit is reached.
  const feed = (unit: number, clusterStart: number, first: boolean, last: boolean, clusterEnd: number): boolean => {
    while (k > 0 && pattern[k] !== unit) k = fail[k - 1];
    if (pattern[k] === unit) k += 1;
    const slot = fed % m;
    starts[slot] = clusterStart;
    opens[slot] = first ? 1 : 0;
    fed += 1;
    if (k < m) return false;
    const head = (fed - m) % m;
    if (opens[head] === 1 && last) {
      matches.push({ from: starts[head], to: clusterEnd });
      k = 0;
      return matches.length >= limit;
    }
    k = fail[m - 1];
    return false;
  };

  const head = pattern[0] + 1;
  let i = from;
  while (i < n) {
    if (k === 0) {
      // Nothing matched yet: skip clusters of one unit whose normalized form cannot open a match. A
      // unit followed by anything but such a unit (a mark, a surrogate, an unseen unit) takes the
      // general path below.
      let j = i;
      let unit = text.charCodeAt(j);
      let value = classes[unit];
      for (;;) {
        const opens = value > 0 ? value : value === EXPANDS ? firsts[unit] : 0;
        if (opens === 0 || opens === head) break;
        if (j + 1 >= n) {
          j = n;
          break;
        }
        const following = text.charCodeAt(j + 1);
        const next = classes[following];
        if (next <= 0 && next !== EXPANDS) break;
        j += 1;
        unit = following;
        value = next;
      }
      fed += j - i;
      i = j;
      if (i >= n) break;
    }
    const unit = text.charCodeAt(i);
    const value = classes[unit] || classify(table, unit, caseSensitive);
    if (value > 0 && markAt(text, i + 1, table, caseSensitive) === 0) {
      // The common case: a cluster of one unit that normalizes to one unit. Inlined for speed.
      const normalized = value - 1;
      while (k > 0 && pattern[k] !== normalized) k = fail[k - 1];
      if (pattern[k] === normalized) k += 1;
      const slot = fed % m;
      starts[slot] = i;
      opens[slot] = 1;
      fed += 1;
      if (k === m) {
        const head = (fed - m) % m;
        if (opens[head] === 1) {
          matches.push({ from: starts[head], to: i + 1 });
          k = 0;
          if (matches.length >= limit) return matches;
        } else k = fail[m - 1];
      }
      i += 1;
      continue;
    }
    let end = i + (unit >= 0xd800 && unit <= 0xdbff && i + 1 < n && (text.charCodeAt(i + 1) & 0xfc00) === 0xdc00 ? 2 : 1);
    for (let mark = markAt(text, end, table, caseSensitive); mark > 0; mark = markAt(text, end, table, caseSensitive)) end += mark;
    const normalized = value === EXPANDS && end === i + 1 ? expansions[unit] : normalizeForSearch(text.slice(i, end), caseSensitive);
    for (let j = 0; j < normalized.length; j += 1) {
      if (feed(normalized.charCodeAt(j), i, j === 0, j === normalized.length - 1, end)) return matches;
    }
    i = end;
  }
  return matches;
}
