import { describe, expect, it } from 'vitest';
import type { ListedContribution } from '../../../model';
import { authorToken, contributionPage, participantName } from './contributionPages';

const listed = (id: string, sceneId = 'scene') => ({ entry: { id, sceneId } }) as unknown as ListedContribution;
// 45 entries of the scene, with others' interleaved that never count.
const entries = Array.from({ length: 45 }, (_, i) => [listed(`e${i}`), listed(`x${i}`, 'other')]).flat();

describe('contributionPage', () => {
  it.each<[string, string | null, number, number, string | null | undefined, string | undefined]>([
    ['the first page', null, 0, 20, undefined, 'e20'],
    ['an anchor not found', 'gone', 0, 20, undefined, 'e20'],
    ['the second page: previous leads to the first', 'e20', 20, 20, null, 'e40'],
    ['the last page: previous goes 20 back', 'e40', 40, 5, 'e20', undefined],
    ['a page started elsewhere', 'e25', 25, 20, 'e5', undefined],
    ['a page starting within 20 of the top', 'e7', 7, 20, null, 'e27'],
  ])('%s', (_name, anchor, start, size, previous, next) => {
    const page = contributionPage(entries, 'scene', anchor);
    expect(page.all).toHaveLength(45);
    expect([page.start, page.entries.length, page.entries[0].entry.id]).toEqual([start, size, `e${start}`]);
    expect('previous' in page ? page.previous : undefined).toBe(previous);
    expect(page.next).toBe(next);
  });

  it('holds one page without neighbours for a small scene, and none for another scene', () => {
    const page = contributionPage(entries.slice(0, 6), 'scene', null);
    expect([page.entries.length, 'previous' in page, page.next]).toEqual([3, false, undefined]);
    expect(contributionPage(entries, 'nowhere', 'e3').entries).toEqual([]);
  });
});

describe('names', () => {
  it.each<[string, string, string]>([
    ['anne', 'fr', 'AN'],
    ['ïlse', 'fr', 'ÏL'],
    ['istanbul', 'tr', 'İS'],
    ['👩‍💻x', 'en', '👩\u200d'],
    ['a', 'en', 'A'],
  ])('the token of %s in %s', (name, language, token) => expect(authorToken(name, language)).toBe(token));

  it.each<[string, number, string]>([
    ['Ana · 0000002a', 42, 'Ana'],
    ['Ana · 0000002b', 42, 'Ana · 0000002b'],
    ['Ana', 42, 'Ana'],
    ['Bé · a · ffffffff', 0xffffffff, 'Bé · a'],
  ])('%s without the suffix of participant %i', (name, id, shown) => expect(participantName(name, id)).toBe(shown));
});
