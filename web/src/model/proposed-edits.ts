import type * as Y from 'yjs';
import { hasLoneSurrogate, isRecord } from '../shared/validators';
import type { WorkView } from './work';

/// A range of a scene's text as the caller saw it: UTF-16 offsets and the
/// content between them.
export interface TextMatch {
  sceneId: string;
  from: number;
  to: number;
  text: string;
}

/// A match and what should stand in its place.
export interface ProposedEdit extends TextMatch {
  replacement: string;
}

export const EDIT_COUNT_LIMIT = 5_000;
export const EDIT_REPLACEMENT_LIMIT = 64_000;
export const EDIT_TOTAL_LIMIT = 8_388_608;
export const REPLACEMENT_TEXT_LIMIT = 1_000;
const LABEL_LIMIT = 160;

const invalid = () => new Error('VELM_INVALID_REPLACEMENT');

/// Checks the shape of a replacement request and returns the matches with the
/// replacement set on each (`VELM_INVALID_REPLACEMENT` otherwise).
export function matchesAsEdits(matches: unknown, replacement: unknown, expectedRevision: unknown): ProposedEdit[] {
  if (
    !Array.isArray(matches) ||
    matches.length > EDIT_COUNT_LIMIT ||
    typeof replacement !== 'string' ||
    replacement.length > REPLACEMENT_TEXT_LIMIT ||
    !Number.isSafeInteger(expectedRevision)
  ) {
    throw invalid();
  }
  return matches.map((match: unknown) => {
    if (!isRecord(match) || typeof match.from !== 'number' || typeof match.to !== 'number' || !(match.to > match.from)) {
      throw invalid();
    }
    return { ...(match as unknown as TextMatch), replacement };
  });
}

/// The checks made before an edit set is queued; returns a private copy of
/// the edits so a caller mutating its array afterwards changes nothing.
export function copyProposedEdits(edits: unknown, expectedRevision: unknown, label: unknown): ProposedEdit[] {
  if (
    !Array.isArray(edits) ||
    edits.length > EDIT_COUNT_LIMIT ||
    !Number.isSafeInteger(expectedRevision) ||
    typeof label !== 'string' ||
    label.length > LABEL_LIMIT
  ) {
    throw invalid();
  }
  let total = 0;
  return edits.map((edit: unknown) => {
    if (!isRecord(edit)) throw invalid();
    const { sceneId, from, to, text, replacement } = edit;
    if (typeof replacement !== 'string' || replacement.length > EDIT_REPLACEMENT_LIMIT || hasLoneSurrogate(replacement)) {
      throw invalid();
    }
    total += replacement.length;
    if (total > EDIT_TOTAL_LIMIT) throw invalid();
    return { sceneId, from, to, text, replacement } as ProposedEdit;
  });
}

export interface KeptEdit {
  from: number;
  to: number;
  replacement: string;
}

export interface EditPlan {
  /// Kept edits per scene text, in ascending order.
  texts: Map<Y.Text, KeptEdit[]>;
  count: number;
  /// Sum of the length changes of the kept edits, in UTF-16 units.
  delta: number;
}

/// Checks every edit against the work as it is now and keeps those that
/// change something. Per scene, edits must come in ascending order without
/// overlapping; an empty range blocks a further edit at the same offset. Both
/// ends must fall on grapheme boundaries and the seen text must still be
/// there. Any refusal refuses the whole set.
export function planProposedEdits(view: WorkView, edits: readonly ProposedEdit[]): EditPlan {
  const active = new Map<string, Y.Text>();
  for (const scene of view.scenes) {
    if (!scene.trashed && !active.has(scene.id)) active.set(scene.id, scene.text);
  }
  const cursors = new Map<string, SceneCursor>();
  const texts = new Map<Y.Text, KeptEdit[]>();
  let count = 0;
  let delta = 0;
  for (const edit of edits) {
    if (typeof edit.sceneId !== 'string') throw invalid();
    const shared = active.get(edit.sceneId);
    if (!shared) throw invalid();
    let cursor = cursors.get(edit.sceneId);
    if (!cursor) {
      cursor = { text: shared.toString(), end: 0, boundaries: new GraphemeBoundaries() };
      cursors.set(edit.sceneId, cursor);
    }
    const { from, to } = edit;
    if (!Number.isSafeInteger(from) || !Number.isSafeInteger(to)) throw invalid();
    if (from < cursor.end || to < from || to > cursor.text.length) throw invalid();
    if (typeof edit.text !== 'string' || cursor.text.slice(from, to) !== edit.text) throw invalid();
    if (!cursor.boundaries.isBoundary(cursor.text, from) || !cursor.boundaries.isBoundary(cursor.text, to)) {
      throw invalid();
    }
    cursor.end = from === to ? to + 1 : to;
    if (edit.replacement === edit.text) continue;
    let kept = texts.get(shared);
    if (!kept) texts.set(shared, (kept = []));
    kept.push({ from, to, replacement: edit.replacement });
    count += 1;
    delta += edit.replacement.length - (to - from);
  }
  return { texts, count, delta };
}

/// Applies a plan's edits, last to first per text so earlier offsets hold.
/// The caller wraps this in its transaction.
export function applyEditPlan(plan: EditPlan): void {
  for (const [text, kept] of plan.texts) {
    for (let i = kept.length - 1; i >= 0; i -= 1) {
      const { from, to, replacement } = kept[i];
      if (to > from) text.delete(from, to - from);
      if (replacement !== '') text.insert(from, replacement);
    }
  }
}

interface SceneCursor {
  text: string;
  end: number;
  boundaries: GraphemeBoundaries;
}

let segmenter: Intl.Segmenter | undefined;

/// Grapheme boundaries of one text in the "und" locale. Only a short stretch
/// around each asked offset is segmented, cut where a boundary is certain
/// whatever the context: the text's ends, after a line feed, and between two
/// printable ASCII characters. Segmenting whole long texts is slow in some
/// engines, and edits arrive in ascending order, so the last stretch is kept.
export class GraphemeBoundaries {
  private start = 0;
  private stop = -1;
  private breaks = new Set<number>();

  isBoundary(text: string, offset: number): boolean {
    if (isCertainBoundary(text, offset)) return true;
    if (offset < this.start || offset > this.stop) {
      let start = offset - 1;
      while (!isCertainBoundary(text, start)) start -= 1;
      let stop = offset + 1;
      while (!isCertainBoundary(text, stop)) stop += 1;
      segmenter ??= new Intl.Segmenter('und', { granularity: 'grapheme' });
      this.breaks = new Set();
      for (const segment of segmenter.segment(text.slice(start, stop))) this.breaks.add(start + segment.index);
      this.start = start;
      this.stop = stop;
    }
    return this.breaks.has(offset);
  }
}

/// The smallest range of whole graphemes that holds [from, to).
export function widenToGraphemes(text: string, from: number, to: number): { from: number; to: number } {
  const boundaries = new GraphemeBoundaries();
  let start = Math.max(0, Math.min(from, text.length));
  while (!boundaries.isBoundary(text, start)) start -= 1;
  let stop = Math.max(start, Math.min(to, text.length));
  while (!boundaries.isBoundary(text, stop)) stop += 1;
  return { from: start, to: stop };
}

// Between two printable ASCII characters no grapheme rule joins anything, and
// none looks further back than them.
function isCertainBoundary(text: string, offset: number): boolean {
  if (offset <= 0 || offset >= text.length) return true;
  const before = text.charCodeAt(offset - 1);
  if (before === 0x0a) return true;
  const after = text.charCodeAt(offset);
  return before >= 0x20 && before <= 0x7e && after >= 0x20 && after <= 0x7e;
}
