import { StateField, type Text } from '@codemirror/state';
import { countWords } from '../../model';

// Whether a word starts at a position depends on at most the two code points
// before it (a joiner and the letter before that one), so four units of
// context on each side of a change are enough.
const CONTEXT = 4;

const isHighSurrogate = (unit: number) => unit >= 0xd800 && unit <= 0xdbff;

/// Words that start between `start` and `end`, read with the context before `start`.
export function windowCount(text: Text, start: number, end: number): number {
  if (end <= start) return 0;
  const begin = Math.max(0, start - CONTEXT);
  const slice = text.sliceString(begin, end);
  let cut = start - begin;
  // A cut inside a surrogate pair keeps the whole pair in the window.
  if (cut > 0 && isHighSurrogate(slice.charCodeAt(cut - 1))) cut -= 1;
  return countWords(slice) - countWords(slice.slice(0, cut));
}

/// The number of words of the editor's text (the manuscript's word rule),
/// kept up to date from the changed ranges only.
export const WordCountField = StateField.define<number>({
  create: (state) => countWords(state.doc.toString()),
  update(count, transaction) {
    if (!transaction.docChanged) return count;
    const before = transaction.startState.doc;
    const after = transaction.newDoc;
    let oldEnd = 0;
    let newEnd = 0;
    transaction.changes.iterChangedRanges((fromA, toA, fromB, toB) => {
      const oldStart = Math.max(oldEnd, fromA - 1);
      const newStart = Math.max(newEnd, fromB - 1);
      oldEnd = Math.min(before.length, toA + CONTEXT);
      newEnd = Math.min(after.length, toB + CONTEXT);
      count += windowCount(after, newStart, newEnd) - windowCount(before, oldStart, oldEnd);
    });
    return count;
  },
});
