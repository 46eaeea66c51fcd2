// The word-level difference of two texts, as the difference worker computes it: word segments, the
// common prefix and suffix trimmed, then Myers' greedy shortest-edit search on the middle, bounded in
// segments, edits and steps. Past a bound the comparison turns coarse (all removed, all added), so the
// cost stays bounded whatever the texts.

export type PartKind = 'equal' | 'added' | 'removed';

export interface DifferencePart {
  kind: PartKind;
  text: string;
}

/** Parts in order: those not "added" rebuild before, those not "removed" rebuild after. */
export interface DifferenceResult {
  /** False when any section was compared coarsely. */
  detailed: boolean;
  parts: DifferencePart[];
}

export interface DifferenceRequest {
  version: 1;
  before: string;
  after: string;
}

export type DifferenceAnswer = { version: 1; result: DifferenceResult } | { error: true };

export const DIFFERENCE_LIMITS = {
  /** UTF-16 code units per text. */
  text: 2_000_000,
  /** Word segments per text; beyond, the whole comparison is coarse. */
  segments: 100_000,
  /** Edits in the middle section; beyond, the middle is coarse. */
  edits: 128,
  /** Search steps; beyond, the middle is coarse. */
  steps: 500_000,
} as const;

/** Parts that merge as they are added: empty texts are dropped, a repeated kind is appended. */
class PartList {
  readonly parts: DifferencePart[] = [];

  add(kind: PartKind, text: string) {
    if (text === '') return;
    const last = this.parts.at(-1);
    if (last && last.kind === kind) last.text += text;
    else this.parts.push({ kind, text });
  }
}

let segmenter: Intl.Segmenter | undefined;

/** Units handed to the segmenter at once, cut after a line feed when the text has one. */
const SEGMENT_CHUNK = 4096;

/**
 * The word segments of a text, or null past the segment limit. Word boundaries always fall on both
 * sides of a line feed, so the text is segmented in pieces cut after line feeds: the segments are the
 * same, and segmenters that slow down on long strings are spared them.
 */
export function wordSegments(text: string, limit: number = DIFFERENCE_LIMITS.segments): string[] | null {
  segmenter ??= new Intl.Segmenter('und', { granularity: 'word' });
  const out: string[] = [];
  let start = 0;
  while (start < text.length) {
    let end = text.length;
    if (end - start > SEGMENT_CHUNK) {
      const feed = text.lastIndexOf('\n', start + SEGMENT_CHUNK - 1);
      end = feed >= start ? feed + 1 : text.indexOf('\n', start + SEGMENT_CHUNK) + 1 || text.length;
    }
    for (const { segment } of segmenter.segment(text.slice(start, end))) {
      if (out.length === limit) return null;
      out.push(segment);
    }
    start = end;
  }
  return out;
}

/** Token ids shared by both texts, so the search compares numbers. */
function tokenIds(before: readonly string[], after: readonly string[]): [Int32Array, Int32Array] {
  const ids = new Map<string, number>();
  const encode = (tokens: readonly string[]) => {
    const out = new Int32Array(tokens.length);
    for (let i = 0; i < tokens.length; i += 1) {
      let id = ids.get(tokens[i]);
      if (id === undefined) {
        id = ids.size;
        ids.set(tokens[i], id);
      }
      out[i] = id;
    }
    return out;
  };
  return [encode(before), encode(after)];
}

type Edit = 0 | 1 | 2; // equal, removed, added

/**
 * The shortest edit script between `a` and `b`, last edit first, or null when it needs more than the
 * edit bound or the search passes the step bound. One copy of the furthest points is kept per edit
 * count, holding only the diagonals that count can reach: at most 2 × 128 + 1 entries each, whatever
 * the lengths. `trace` receives those copies.
 */
export function shortestEdits(
  a: Int32Array,
  b: Int32Array,
  maxEdits: number = DIFFERENCE_LIMITS.edits,
  maxSteps: number = DIFFERENCE_LIMITS.steps,
  trace: Int32Array[] = [],
): Edit[] | null {
  const n = a.length;
  const m = b.length;
  const bound = Math.min(maxEdits, n + m);
  const offset = bound + 1;
  const v = new Int32Array(2 * bound + 3);
  let steps = 0;
  let found = -1;
  search: for (let d = 0; d <= bound; d += 1) {
    trace.push(v.slice(offset - d, offset + d + 1));
    for (let k = -d; k <= d; k += 2) {
      if (++steps > maxSteps) return null;
      let x = k === -d || (k !== d && v[offset + k - 1] < v[offset + k + 1]) ? v[offset + k + 1] : v[offset + k - 1] + 1;
      let y = x - k;
      while (x < n && y < m && a[x] === b[y]) {
        if (++steps > maxSteps) return null;
        x += 1;
        y += 1;
      }
      v[offset + k] = x;
      if (x >= n && y >= m) {
        found = d;
        break search;
      }
    }
  }
  if (found < 0) return null;
  const edits: Edit[] = [];
  let x = n;
  let y = m;
  for (let d = found; d > 0; d -= 1) {
    const copy = trace[d];
    const at = (k: number) => copy[k + d];
    const k = x - y;
    const previous = k === -d || (k !== d && at(k - 1) < at(k + 1)) ? k + 1 : k - 1;
    const px = at(previous);
    const py = px - previous;
    while (x > px && y > py) {
      edits.push(0);
      x -= 1;
      y -= 1;
    }
    edits.push(x === px ? 2 : 1);
    x = px;
    y = py;
  }
  for (; x > 0; x -= 1) edits.push(0);
  return edits;
}

/** The difference of two texts of at most 2,000,000 units each. */
export function differenceOf(before: string, after: string): DifferenceResult {
  const list = new PartList();
  if (before === after) {
    list.add('equal', before);
    return { detailed: true, parts: list.parts };
  }
  const coarse = (): DifferenceResult => {
    list.add('removed', before);
    list.add('added', after);
    return { detailed: false, parts: list.parts };
  };
  const beforeTokens = wordSegments(before);
  if (!beforeTokens) return coarse();
  const afterTokens = wordSegments(after);
  if (!afterTokens) return coarse();
  const [a, b] = tokenIds(beforeTokens, afterTokens);
  let prefix = 0;
  while (prefix < a.length && prefix < b.length && a[prefix] === b[prefix]) prefix += 1;
  let suffix = 0;
  while (suffix < a.length - prefix && suffix < b.length - prefix && a[a.length - 1 - suffix] === b[b.length - 1 - suffix]) suffix += 1;
  list.add('equal', beforeTokens.slice(0, prefix).join(''));
  const middleA = a.subarray(prefix, a.length - suffix);
  const middleB = b.subarray(prefix, b.length - suffix);
  const edits = shortestEdits(middleA, middleB);
  let detailed = true;
  if (edits) {
    let i = prefix;
    let j = prefix;
    for (let e = edits.length - 1; e >= 0; e -= 1) {
      const edit = edits[e];
      if (edit === 0) {
        list.add('equal', beforeTokens[i]);
        i += 1;
        j += 1;
      } else if (edit === 1) {
        list.add('removed', beforeTokens[i]);
        i += 1;
      } else {
        list.add('added', afterTokens[j]);
        j += 1;
      }
    }
  } else {
    detailed = false;
    list.add('removed', beforeTokens.slice(prefix, a.length - suffix).join(''));
    list.add('added', afterTokens.slice(prefix, b.length - suffix).join(''));
  }
  list.add('equal', beforeTokens.slice(a.length - suffix).join(''));
  return { detailed, parts: list.parts };
}

const isText = (value: unknown): value is string => typeof value === 'string' && value.length <= DIFFERENCE_LIMITS.text;

/** The worker's answer to one message: the difference, or {error: true} for a bad request or any failure. */
export function answerDifference(message: unknown): DifferenceAnswer {
  try {
    if (typeof message !== 'object' || message === null) return { error: true };
    const request = message as Partial<DifferenceRequest>;
    if (request.version !== 1 || !isText(request.before) || !isText(request.after)) return { error: true };
    return { version: 1, result: differenceOf(request.before, request.after) };
  } catch {
    return { error: true };
  }
}
