import { describe, expect, it } from 'vitest';
import { GraphemeBoundaries } from './proposed-edits';

// Pieces that grapheme rules join with their neighbours, and plain ones between them.
const PIECES = [
  'a',
  'Z',
  ' ',
  '.',
  '\n',
  '\r',
  '\r\n',
  '\u0301', // combining acute
  '\u200D', // zero width joiner
  '\uFE0F', // variation selector
  '\u{1F468}',
  '\u{1F469}',
  '\u{1F1EB}', // regional indicators F and R
  '\u{1F1F7}',
  '\u1100', // Hangul L, V, T
  '\u1161',
  '\u11A8',
  '\uAC00',
  '\u0915\u094D', // Devanagari consonant and virama
  '\u0600', // prepended concatenation mark
  '\uD800', // lone surrogate halves
  '\uDC00',
  'é',
  '日本',
];

function randomText(seed: number) {
  let state = seed;
  const next = () => {
    state = (Math.imul(state, 1103515245) + 12345) >>> 0;
    return state / 4294967296;
  };
  let text = '';
  const length = 1 + Math.floor(next() * 40);
  for (let i = 0; i < length; i += 1) text += PIECES[Math.floor(next() * PIECES.length)];
  return text;
}

function fullBoundaries(text: string) {
  const breaks = new Set<number>([text.length]);
  for (const segment of new Intl.Segmenter('und', { granularity: 'grapheme' }).segment(text)) breaks.add(segment.index);
  return breaks;
}

describe('GraphemeBoundaries', () => {
  it('agrees with segmenting the whole text at every offset, asked in any order', () => {
    for (let seed = 1; seed <= 400; seed += 1) {
      const text = randomText(seed);
      const expected = fullBoundaries(text);
      const offsets = Array.from({ length: text.length + 1 }, (_, i) => i);
      const order = seed % 2 === 0 ? offsets : [...offsets].reverse();
      const boundaries = new GraphemeBoundaries();
      for (const offset of order) {
        const seen = boundaries.isBoundary(text, offset);
        if (seen !== expected.has(offset)) {
          throw new Error(`seed ${seed}, offset ${offset} of ${JSON.stringify(text)}: got ${seen}`);
        }
      }
    }
  });

  it('segments only near the asked offset in a long line', () => {
    const text = 'x'.repeat(2_000_000) + 'cafe\u0301' + 'y'.repeat(2_000_000);
    const boundaries = new GraphemeBoundaries();
    expect(boundaries.isBoundary(text, 2_000_004)).toBe(false);
    expect(boundaries.isBoundary(text, 2_000_005)).toBe(true);
    expect(boundaries.isBoundary(text, 1_000_000)).toBe(true);
  });
});
