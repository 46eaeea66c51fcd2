// Bench page for the difference: two texts of 2,000,000 units with scattered edits, compared as the
// worker does, beside one pass of the word segmenter over the same texts.
import { differenceOf, type DifferenceResult } from '../src/ui/panels/timeline/difference';

const WORDS = ['le', 'phare', 'veille', 'sur', 'la', 'mer', 'et', 'les', 'bateaux', 'rentrent', 'au', 'port', 'avant', 'nuit'];

/** Prose (far past the segment bound) or lines of one long word (just under it), `length` units, `edits` words changed. */
function texts(kind: 'prose' | 'long-words', length: number, edits: number): [string, string] {
  let before: string;
  if (kind === 'prose') {
    const parts: string[] = [];
    let size = 0;
    for (let i = 0; size < length; i += 1) {
      const word = WORDS[(i * 7 + (i >> 3)) % WORDS.length] + (i % 17 === 16 ? '.\n' : ' ');
      parts.push(word);
      size += word.length;
    }
    before = parts.join('').slice(0, length);
  } else {
    const line = (i: number) => `${'mot'.repeat(12)}${String(i % 1000).padStart(3, '0')}\n`;
    before = Array.from({ length: Math.ceil(length / 40) }, (_, i) => line(i)).join('').slice(0, length);
  }
  const chars = before.split('');
  for (let e = 0; e < edits; e += 1) {
    const at = Math.floor(((e + 0.5) * chars.length) / edits);
    // Change one letter of a word: the word is replaced, nothing else moves.
    let i = at;
    while (i < chars.length && !/[a-z]/.test(chars[i])) i += 1;
    if (i < chars.length) chars[i] = 'Z';
  }
  return [before, chars.join('')];
}

let kept: unknown;

const bench = {
  prepare(kind: 'prose' | 'long-words', length: number, edits: number) {
    const [before, after] = texts(kind, length, edits);
    (globalThis as { velmTexts?: [string, string] }).velmTexts = [before, after];
    return { before: before.length, after: after.length };
  },
  difference() {
    const [before, after] = (globalThis as unknown as { velmTexts: [string, string] }).velmTexts;
    const start = performance.now();
    const result: DifferenceResult = differenceOf(before, after);
    const ms = performance.now() - start;
    kept = result;
    return { ms, detailed: result.detailed, parts: result.parts.length };
  },
  segmenter() {
    const [before, after] = (globalThis as unknown as { velmTexts: [string, string] }).velmTexts;
    const segmenter = new Intl.Segmenter('und', { granularity: 'word' });
    const start = performance.now();
    let count = 0;
    for (const text of [before, after]) for (const _ of segmenter.segment(text)) count += 1;
    return { ms: performance.now() - start, count };
  },
  release() {
    kept = undefined;
    return kept === undefined;
  },
};

(globalThis as unknown as { velmDifferenceBench: typeof bench }).velmDifferenceBench = bench;
document.body.dataset.ready = 'true';
