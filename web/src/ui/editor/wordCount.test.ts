import { describe, expect, it } from 'vitest';
import { EditorState, type ChangeSpec } from '@codemirror/state';
import { countWords } from '../../model/manuscript';
import { WordCountField } from './wordCount';

// A small seeded generator, so a failing sequence can be replayed.
function random(seed: number) {
  let state = seed >>> 0;
  return () => {
    state = (state * 1664525 + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}

// Pieces that start, join and end words: letters, digits, the three joiners,
// astral letters and emoji (surrogate pairs), a combining mark and breaks.
const PIECES = ['a', 'B', 'é', '7', '-', "'", '\u2019', ' ', '\n', '𝒜', '😀', '\u0301', 'x-y', "l'a", '.', '\u2019\u2019', '--'];

function piece(next: () => number, length: number): string {
  let text = '';
  for (let i = 0; i < length; i += 1) text += PIECES[Math.floor(next() * PIECES.length)];
  return text;
}

const state = (doc: string) => EditorState.create({ doc, extensions: [WordCountField, EditorState.lineSeparator.of('\n')] });

describe('WordCountField', () => {
  it.each([
    ['joining two words at a hyphen', 'porte fenêtre', { from: 5, to: 6, insert: '-' }, 'porte-fenêtre'],
    ['splitting at an apostrophe', "aujourd'hui", { from: 8, insert: ' ' }, "aujourd' hui"],
    ['a curly apostrophe after a word', 'l', { from: 1, insert: '\u2019' }, 'l\u2019'],
    ['completing a curly joiner', 'l\u2019 arbre', { from: 2, to: 3 }, 'l\u2019arbre'],
    ['inside an astral letter', '𝒜𝒜', { from: 1, insert: ' ' }, '\ud835 \udc9c𝒜'],
    ['a letter after a joiner after an astral letter', '𝒜-', { from: 3, insert: 'b' }, '𝒜-b'],
    ['deleting everything', 'un deux trois', { from: 0, to: 13 }, ''],
  ])('%s', (_name, doc, change, expected) => {
    const after = state(doc).update({ changes: change }).state;
    expect(after.doc.toString()).toBe(expected);
    expect(after.field(WordCountField)).toBe(countWords(expected));
  });

  it('equals a whole count after any sequence of random edits', () => {
    for (let seed = 1; seed <= 150; seed += 1) {
      const next = random(seed);
      let current = state(piece(next, 40));
      for (let step = 0; step < 60; step += 1) {
        const length = current.doc.length;
        // One to three changes in one transaction, at any unit, surrogate halves included.
        const count = 1 + Math.floor(next() * 3);
        const cuts = Array.from({ length: count * 2 }, () => Math.floor(next() * (length + 1))).sort((a, b) => a - b);
        const changes: ChangeSpec[] = [];
        for (let i = 0; i < count; i += 1) {
          const from = cuts[2 * i];
          const to = next() < 0.5 ? from : cuts[2 * i + 1];
          changes.push({ from, to, insert: next() < 0.3 ? '' : piece(next, 1 + Math.floor(next() * 4)) });
        }
        current = current.update({ changes }).state;
        const whole = countWords(current.doc.toString());
        if (current.field(WordCountField) !== whole) {
          throw new Error(`seed ${seed} step ${step}: ${JSON.stringify(current.doc.toString())} counted ${current.field(WordCountField)}, whole ${whole}`);
        }
      }
    }
  });
});
