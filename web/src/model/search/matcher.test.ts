import { describe, expect, it } from 'vitest';
import { findMatches, type SearchRequest } from './matcher';

const find = (text: string, query: string, caseSensitive = false, from = 0, limit = 5001) =>
  findMatches({ text, query, caseSensitive, from, limit }).map(({ from, to }) => [from, to]);

// "é" four ways: one character, decomposed, and both in upper case.
const E_FORMS = 'é|É|e\u0301|E\u0301';

describe('findMatches', () => {
  it.each<[string, string, string, boolean, number[][]]>([
    ['é with case ignored finds every form', E_FORMS, 'é', false, [[0, 1], [2, 3], [4, 6], [7, 9]]],
    ['decomposed é finds them too', E_FORMS, 'e\u0301', false, [[0, 1], [2, 3], [4, 6], [7, 9]]],
    ['é with case matched finds only é, in both forms', E_FORMS, 'é', true, [[0, 1], [4, 6]]],
    ['e never ends inside a cluster', E_FORMS, 'e', false, []],
    ['E with case matched neither', E_FORMS, 'E', true, []],
    ['no overlap: aa in aaaa', 'aaaa', 'aa', false, [[0, 2], [2, 4]]],
    ['no overlap across an odd run', 'aaaaa', 'aa', false, [[0, 2], [2, 4]]],
    ['a final sigma matches a medial one', 'λογος', 'λογοσ', false, [[0, 5]]],
    ['a medial sigma query in upper case', 'ΟΔΟΣ οδος', 'οδοσ', false, [[0, 4], [5, 9]]],
    ['case matched keeps sigmas apart', 'λογος', 'λογοσ', true, []],
    ['the ligature matches fi', 'ﬁn et fin', 'fi', false, [[0, 1], [6, 8]]],
    ['f does not match inside the ligature', 'ﬁn', 'f', false, []],
    ['fullwidth letters fold', 'ＡＢＣ abc', 'abc', false, [[0, 3], [4, 7]]],
    ['a query ending on a base letter does not take its mark', 'cafe\u0301 cafe', 'cafe', false, [[6, 10]]],
    ['the fallback after a refused completion still finds the next match', 'ae\u0301e', 'e', false, [[3, 4]]],
    ['a query across clusters', 'l’été là', 'té l', false, [[3, 7]]],
    ['supplementary characters', '𝐀b 𝐀', '𝐀', true, [[0, 2], [4, 6]]],
    ['mathematical bold folds to a', '𝐚', 'a', false, [[0, 2]]],
    ['a leading mark is its own cluster', '\u0301a', 'a', false, [[1, 2]]],
    ['no match', 'rien ici', 'ailleurs', false, []],
  ])('%s', (_, text, query, caseSensitive, expected) => {
    expect(find(text, query, caseSensitive)).toEqual(expected);
  });

  it('starts at `from` and stops at the limit', () => {
    expect(find('ab ab ab ab', 'ab', false, 3, 2)).toEqual([[3, 5], [6, 8]]);
    expect(find('ab ab', 'ab', false, 5)).toEqual([]);
  });

  it('matches what a slow, whole-text reference finds in mixed texts', () => {
    // Reference: every start of a cluster, normalized cluster by cluster, earliest match first.
    const texts = ['Élan, élan, ÉLAN', 'e\u0301le\u0300ve E\u0301LE\u0300VE', 'aaa\u0301aa', 'ǅǆ dž DŽ', 'ﬀﬁ ffi'];
    const queries = ['élan', 'élève', 'aa', 'dž', 'ffi', 'a'];
    for (const text of texts) {
      for (const query of queries) {
        for (const caseSensitive of [false, true]) {
          expect([text, query, caseSensitive, find(text, query, caseSensitive)]).toEqual([
            text,
            query,
            caseSensitive,
            referenceFind(text, query, caseSensitive),
          ]);
        }
      }
    }
  });

  const base: SearchRequest = { text: 'abc', query: 'b', caseSensitive: false, from: 0, limit: 1 };
  it.each<[string, unknown]>([
    ['an empty query', { ...base, query: '' }],
    ['a query of 257 units', { ...base, query: 'x'.repeat(257) }],
    ['a start past the text', { ...base, from: 4 }],
    ['a negative start', { ...base, from: -1 }],
    ['a fractional start', { ...base, from: 0.5 }],
    ['a limit of 0', { ...base, limit: 0 }],
    ['a limit of 5002', { ...base, limit: 5002 }],
    ['a start between surrogate halves', { ...base, text: 'a𝐀', from: 2 }],
    ['a start on a combining mark', { ...base, text: 'e\u0301', from: 1 }],
    ['a text that is not a string', { ...base, text: 3 }],
    ['a case flag that is not a boolean', { ...base, caseSensitive: 'yes' }],
    ['no request', null],
  ])('refuses %s', (_, request) => {
    expect(() => findMatches(request as SearchRequest)).toThrow('Invalid search');
  });

  it('takes a query of 256 units and a limit of 5001', () => {
    expect(find('x'.repeat(256), 'x'.repeat(256), false, 0, 5001)).toEqual([[0, 256]]);
  });
});

function referenceFind(text: string, query: string, caseSensitive: boolean): number[][] {
  const norm = (value: string) => {
    const d = value.normalize('NFKD');
    return caseSensitive ? d : d.toLowerCase().replaceAll('ς', 'σ');
  };
  const clusters = [...text.matchAll(/\P{M}\p{M}*|\p{M}+/gu)].map((m) => ({ start: m.index!, end: m.index! + m[0].length }));
  const q = norm(query);
  const found: number[][] = [];
  let i = 0;
  while (i < clusters.length) {
    let joined = '';
    let hit = -1;
    for (let j = i; j < clusters.length && joined.length < q.length; j += 1) {
      joined += norm(text.slice(clusters[j].start, clusters[j].end));
      if (joined === q) hit = j;
    }
    if (hit >= 0) {
      found.push([clusters[i].start, clusters[hit].end]);
      i = hit + 1;
    } else i += 1;
  }
  return found;
}
