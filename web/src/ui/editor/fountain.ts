import { StateField, type Range, type Text } from '@codemirror/state';
import { Decoration, EditorView, type DecorationSet } from '@codemirror/view';

export type FountainKind =
  | 'heading'
  | 'centered'
  | 'transition'
  | 'section'
  | 'page'
  | 'synopsis'
  | 'lyric'
  | 'character'
  | 'parenthetical'
  | 'dialogue'
  | 'action';

const HEADING_PREFIX = /^(?:INT\.\/EXT|INT\/EXT|I\/E|INT|EXT|EST)[. ]/i;
const FORCED_HEADING = /^\.[\p{L}\p{N}]/u;
const SECTION = /^#+\s/;
const PAGE = /^={3,}$/;
const LETTER = /\p{L}/u;

/// The cue of a character line: without a final "^" (dual dialogue) and
/// without one final extension such as "(cont’d)".
function characterName(trimmed: string): string {
  let name = trimmed.endsWith('^') ? trimmed.slice(0, -1).trimEnd() : trimmed;
  if (name.endsWith(')')) {
    const open = name.lastIndexOf('(');
    if (open >= 0 && !name.slice(open + 1, -1).includes(')')) name = name.slice(0, open).trimEnd();
  }
  return name;
}

const isCue = (name: string) => LETTER.test(name) && name === name.toUpperCase() && name !== name.toLowerCase();

/// The Fountain kind of each line of one block (a run of lines that are not empty).
export function classifyFountainBlock(lines: readonly string[]): FountainKind[] {
  const single = lines.length === 1;
  let speaking = false;
  return lines.map((line, index) => {
    const trimmed = line.trim();
    let kind: FountainKind;
    if (trimmed.startsWith('!')) kind = 'action';
    else if (FORCED_HEADING.test(trimmed) || (single && HEADING_PREFIX.test(trimmed))) kind = 'heading';
    else if (trimmed.startsWith('>') && trimmed.endsWith('<')) kind = 'centered';
    else if (trimmed.startsWith('>') || (single && line === line.toUpperCase() && line.endsWith('TO:'))) kind = 'transition';
    else if (SECTION.test(trimmed)) kind = 'section';
    else if (PAGE.test(trimmed)) kind = 'page';
    else if (trimmed.startsWith('=')) kind = 'synopsis';
    else if (trimmed.startsWith('~')) kind = 'lyric';
    else if (trimmed.startsWith('@') || (index === 0 && !single && isCue(characterName(trimmed)))) kind = 'character';
    else if (speaking) kind = trimmed.startsWith('(') && trimmed.endsWith(')') ? 'parenthetical' : 'dialogue';
    else kind = 'action';
    speaking = kind === 'character' || kind === 'dialogue' || kind === 'parenthetical';
    return kind;
  });
}

const lineDecorations = new Map<FountainKind, Decoration>();
function lineDecoration(kind: FountainKind): Decoration {
  let decoration = lineDecorations.get(kind);
  if (!decoration) {
    decoration = Decoration.line({ class: `fountain-${kind}` });
    lineDecorations.set(kind, decoration);
  }
  return decoration;
}

/// Line decorations of the blocks between two line numbers, which must start
/// and end on block edges (or empty lines).
function classifyLines(doc: Text, firstLine: number, lastLine: number): Range<Decoration>[] {
  const out: Range<Decoration>[] = [];
  let starts: number[] = [];
  let texts: string[] = [];
  const flush = () => {
    if (texts.length === 0) return;
    classifyFountainBlock(texts).forEach((kind, index) => {
      if (kind !== 'action') out.push(lineDecoration(kind).range(starts[index]));
    });
    starts = [];
    texts = [];
  };
  for (let number = firstLine; number <= lastLine; number += 1) {
    const line = doc.line(number);
    if (line.length === 0) flush();
    else {
      starts.push(line.from);
      texts.push(line.text);
    }
  }
  flush();
  return out;
}

/// One line decoration ("fountain-" and the kind) per line of a screenplay
/// that is not action. A change re-classes only the blocks it touches.
export const FountainLineField = StateField.define<DecorationSet>({
  create: (state) => Decoration.set(classifyLines(state.doc, 1, state.doc.lines)),
  update(decorations, transaction) {
    if (!transaction.docChanged) return decorations;
    const doc = transaction.newDoc;
    const rebuild: { first: number; last: number; from: number; to: number }[] = [];
    transaction.changes.iterChangedRanges((_fromA, _toA, fromB, toB) => {
      const previous = rebuild[rebuild.length - 1];
      if (previous && fromB >= previous.from && toB <= previous.to) return;
      // One line beyond the change on each side: a deleted empty line joins two blocks.
      let first = Math.max(1, doc.lineAt(fromB).number - 1);
      while (first > 1 && doc.line(first - 1).length > 0) first -= 1;
      let last = Math.min(doc.lines, doc.lineAt(toB).number + 1);
      while (last < doc.lines && doc.line(last + 1).length > 0) last += 1;
      const from = doc.line(first).from;
      const to = doc.line(last).to;
      if (previous && from <= previous.to) {
        if (to > previous.to) Object.assign(previous, { last, to });
      } else rebuild.push({ first, last, from, to });
    });
    let next = decorations.map(transaction.changes);
    for (const { first, last, from, to } of rebuild) {
      next = next.update({
        filterFrom: from,
        filterTo: to,
        filter: (start) => start < from || start > to,
        add: classifyLines(doc, first, last),
      });
    }
    return next;
  },
  provide: (field) => EditorView.decorations.from(field),
});
