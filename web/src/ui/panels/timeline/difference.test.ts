import { describe, expect, it } from 'vitest';
import { answerDifference, differenceOf, shortestEdits, type DifferencePart, type DifferenceResult } from './difference';
import { PAGE_UNITS, pageCount, pageOfParts } from './pages';

const rebuild = (parts: readonly DifferencePart[], skip: DifferencePart['kind']) =>
  parts.filter((part) => part.kind !== skip).map((part) => part.text).join('');

/** Words "w0 w1 …" on one line each, `count` of them. */
const lines = (count: number, word = (i: number) => `w${i}`) => Array.from({ length: count }, (_, i) => `${word(i)}\n`).join('');

describe('the difference of two texts', () => {
  const p = (kind: DifferencePart['kind'], text: string): DifferencePart => ({ kind, text });
  it.each<[string, string, string, DifferenceResult]>([
    ['one word changed', 'a b', 'a c', { detailed: true, parts: [p('equal', 'a '), p('removed', 'b'), p('added', 'c')] }],
    ['two empty texts', '', '', { detailed: true, parts: [] }],
    ['equal texts', 'Il était une fois.', 'Il était une fois.', { detailed: true, parts: [p('equal', 'Il était une fois.')] }],
    ['from nothing', '', 'Tout neuf', { detailed: true, parts: [p('added', 'Tout neuf')] }],
    ['to nothing', 'Tout vieux', '', { detailed: true, parts: [p('removed', 'Tout vieux')] }],
    ['a word added in the middle', 'le chat dort', 'le gros chat dort', { detailed: true, parts: [p('equal', 'le '), p('added', 'gros '), p('equal', 'chat dort')] }],
    ['neighbouring edits merge', 'a b c d', 'a x y d', { detailed: true, parts: [p('equal', 'a '), p('removed', 'b'), p('added', 'x'), p('equal', ' '), p('removed', 'c'), p('added', 'y'), p('equal', ' d')] }],
    ['lines compare as their words', 'un\ndeux\ntrois', 'un\nDEUX\ntrois', { detailed: true, parts: [p('equal', 'un\n'), p('removed', 'deux'), p('added', 'DEUX'), p('equal', '\ntrois')] }],
  ])('%s', (_name, before, after, expected) => {
    expect(differenceOf(before, after)).toEqual(expected);
  });

  it('keeps 128 edits in the middle detailed and turns 129 coarse between the equal prefix and suffix', () => {
    // Each changed line is one removed and one added word: 64 lines are 128 edits.
    const before = (changed: number) => `début\n${lines(changed)}fin`;
    const after = (changed: number) => `début\n${lines(changed, (i) => `x${i}`)}fin`;
    const detailed = differenceOf(before(64), after(64));
    expect(detailed.detailed).toBe(true);
    expect(detailed.parts.filter((part) => part.kind !== 'equal')).toHaveLength(128);

    // One space more on the after side: 129 edits.
    const over = differenceOf(before(64), after(64).replace('\nfin', ' \nfin'));
    expect(over).toEqual({
      detailed: false,
      parts: [p('equal', 'début\n'), p('removed', lines(64).slice(0, -1)), p('added', `${lines(64, (i) => `x${i}`).slice(0, -1)} `), p('equal', '\nfin')],
    });
  });

  it('counts edits, not tokens: long equal runs between few edits stay detailed', () => {
    const before = lines(40_000);
    const after = before.replace('w100\n', 'v100\n').replace('w39000\n', 'v39000\n');
    const result = differenceOf(before, after);
    expect(result.detailed).toBe(true);
    expect(result.parts.filter((part) => part.kind !== 'equal').map((part) => part.text)).toEqual(['w100', 'v100', 'w39000', 'v39000']);
  });

  it('sizes its copies of the furthest points by the edit bound, not by the lengths', () => {
    // Two middles of 100,000 tokens needing exactly 128 edits.
    const a = Int32Array.from({ length: 100_000 }, (_, i) => i);
    const b = Int32Array.from(a);
    for (let i = 0; i < 64; i += 1) b[i * 1500 + 700] = -1 - i;
    const trace: Int32Array[] = [];
    expect(shortestEdits(a, b, 128, Infinity, trace)?.filter((edit) => edit !== 0)).toHaveLength(128);
    expect(trace).toHaveLength(129);
    expect(trace.map((copy) => copy.length)).toEqual(trace.map((_, d) => 2 * d + 1));
    expect(Math.max(...trace.map((copy) => copy.length))).toBe(257);
  });

  it('stops the search past 500,000 steps, though 120 edits would do', () => {
    // A repeating text lets every diagonal follow long runs of equal tokens between the edits.
    const a = Int32Array.from({ length: 80_000 }, (_, i) => i % 2);
    const b = Int32Array.from(a);
    for (let i = 1; i <= 60; i += 1) b[i * 1300] = 2;
    expect(shortestEdits(a, b)).toBeNull();
    expect(shortestEdits(a, b, 128, Infinity)?.filter((edit) => edit !== 0)).toHaveLength(120);

    const before = 'x\ny\n'.repeat(20_000);
    const words = before.split('\n');
    for (let i = 1; i <= 60; i += 1) words[i * 600] = 'z';
    const result = differenceOf(before, words.join('\n'));
    expect(result.detailed).toBe(false);
    expect(result.parts.map((part) => part.kind)).toEqual(['equal', 'removed', 'added', 'equal']);
  });

  it('compares a text of more than 100,000 word segments coarsely, whole', () => {
    const long = lines(50_001); // two segments a line: 100,002
    expect(differenceOf(long, 'court')).toEqual({ detailed: false, parts: [p('removed', long), p('added', 'court')] });
    expect(differenceOf('court', long)).toEqual({ detailed: false, parts: [p('removed', 'court'), p('added', long)] });
    const limit = lines(50_000); // exactly 100,000
    expect(differenceOf(limit, limit.replace('w7\n', 'v7\n')).detailed).toBe(true);
  });

  it('answers {error: true} to a request it refuses', () => {
    const long = 'x'.repeat(2_000_001);
    for (const request of [null, 'a', { version: 2, before: '', after: '' }, { version: 1, before: 1, after: '' }, { version: 1, before: long, after: '' }, { version: 1, before: '' }]) {
      expect(answerDifference(request)).toEqual({ error: true });
    }
    expect(answerDifference({ version: 1, before: 'a b', after: 'a c' })).toEqual({ version: 1, result: differenceOf('a b', 'a c') });
  });

  it('rebuilds both texts, merges its parts and keeps within 260 parts over random edits', () => {
    const words = ['le', 'la', 'chat', 'nuit', 'é', '😀', 'l’eau', '42', '.', ',', ' ', '  ', '\n', '\r\n', 'x'];
    let seed = 7;
    const random = (n: number) => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed % n;
    };
    const text = (length: number) => Array.from({ length }, () => words[random(words.length)]).join('');
    for (let round = 0; round < 400; round += 1) {
      const before = text(random(60));
      let after = before;
      for (let edit = random(8); edit > 0; edit -= 1) {
        const at = random(after.length + 1);
        after = after.slice(0, at) + (random(2) ? text(random(4)) : '') + after.slice(at + random(6));
      }
      try {
        const { parts } = differenceOf(before, after);
        expect(rebuild(parts, 'added')).toBe(before);
        expect(rebuild(parts, 'removed')).toBe(after);
        expect(parts.every((part) => part.text !== '')).toBe(true);
        expect(parts.every((part, i) => i === 0 || parts[i - 1].kind !== part.kind)).toBe(true);
        expect(parts.length).toBeLessThanOrEqual(260);
      } catch (error) {
        console.error('failing input', JSON.stringify({ before, after }));
        throw error;
      }
    }
  });
});

describe('pages over parts', () => {
  const equal = (text: string): DifferencePart => ({ kind: 'equal', text });
  it('cuts every 8000 units across parts and leaves empty slices out', () => {
    const parts: DifferencePart[] = [equal('a'.repeat(5000)), { kind: 'added', text: 'b'.repeat(5000) }, { kind: 'removed', text: 'c'.repeat(6001) }];
    expect(pageCount(parts)).toBe(3);
    expect(pageOfParts(parts, 0).map((part) => [part.kind, part.text.length])).toEqual([['equal', 5000], ['added', 3000]]);
    expect(pageOfParts(parts, 1).map((part) => [part.kind, part.text.length])).toEqual([['added', 2000], ['removed', 6000]]);
    expect(pageOfParts(parts, 2).map((part) => [part.kind, part.text.length])).toEqual([['removed', 1]]);
    expect(pageCount([])).toBe(0);
  });

  it('never splits a surrogate pair: an emoji straddling the 8000th unit opens the second page', () => {
    const text = 'a'.repeat(PAGE_UNITS - 1) + '😀' + 'b';
    const first = pageOfParts([equal(text)], 0);
    const second = pageOfParts([equal(text)], 1);
    expect(first[0].text.length).toBe(7999);
    expect(second[0].text).toBe('😀b');
    // The pair split across two parts is kept together too.
    const split = [equal('a'.repeat(PAGE_UNITS - 1) + '\ud83d'), { kind: 'added' as const, text: '\ude00b' }];
    expect(pageOfParts(split, 1).map((part) => part.text)).toEqual(['\ud83d', '\ude00b']);
  });
});
