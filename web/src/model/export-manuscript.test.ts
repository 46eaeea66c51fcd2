import { describe, expect, it } from 'vitest';
import { readWork } from './work';
import { documentFromFixture, manuscriptFixtures, type WorkFixture } from './fixtures/documents';
import { baseFixture, seriesFixture } from './fixtures/base';
import {
  buildExportManuscript,
  checkExportManuscript,
  EXPORT_CHARACTER_LIMIT,
  exportManuscriptSize,
  type ExportManuscript,
} from './export-manuscript';

const build = (fixture: WorkFixture) => buildExportManuscript(readWork(documentFromFixture(fixture)));

/// Headings of a Markdown manuscript, in order.
function headings(markdown: string) {
  return markdown
    .split('\n')
    .filter((line) => /^#{1,3} /.test(line))
    .map((line) => line.replace(/^#+ /, ''));
}

describe('buildExportManuscript', () => {
  it.each(manuscriptFixtures().map((entry) => [entry.name, entry] as const))(
    'lists the same chapters and scenes as the Markdown manuscript (%s)',
    (_, { fixture, expected }) => {
      const manuscript = build(fixture);
      const listed = [manuscript.title];
      for (const chapter of manuscript.chapters) listed.push(chapter.title, ...chapter.scenes.map((scene) => scene.title));
      expect(listed).toEqual(headings(expected.toString('utf8')));
    },
  );

  it('keeps chapters without active scenes and the season prefix only for episodes in a season', () => {
    const fixture = seriesFixture();
    fixture.chapters.push('Bonus');
    fixture.scenes.push({ id: 'dddddddd-0000-4000-8000-000000000004', chapter: 'Bonus', title: 'D', trashed: true, text: 'x' });
    const manuscript = build(fixture);
    expect(manuscript.chapters).toEqual([
      { title: 'Saison 1 — Un', scenes: [{ title: 'A', text: 'Premier texte.' }] },
      { title: 'Saison 2 — Deux', scenes: [{ title: 'B', text: 'Deuxième texte.' }] },
      { title: 'Bonus', scenes: [] },
    ]);
    expect(manuscript.series).toEqual({ kind: 'series', seasons: ['Saison 1', 'Saison 2'] });
  });

  it('writes its keys in the fixed order and no series key for a work of chapters', () => {
    expect(JSON.stringify(build(seriesFixture()))).toMatch(
      /^\{"title":"Base","chapters":\[\{"title":"Saison 1 — Un","scenes":\[\{"title":"A","text":"Premier texte\."\}\]\},.*\],"series":\{"kind":"series","seasons":\["Saison 1","Saison 2"\]\}\}$/,
    );
    expect(Object.keys(build(baseFixture()))).toEqual(['title', 'chapters']);
  });

  it.each([
    [10_000, true],
    [10_001, false],
  ])('%i active scenes pass: %s', (count, passes) => {
    const fixture = baseFixture();
    fixture.scenes = Array.from({ length: count }, (_, i) => ({
      id: `${String(i).padStart(8, '0')}-0000-4000-8000-000000000000`,
      chapter: 'Un',
      title: 'S',
      trashed: false,
      position: i,
      text: '',
    }));
    // Scenes in the trash do not count.
    fixture.scenes.push({ id: 'ffffffff-0000-4000-8000-000000000000', chapter: 'Un', title: 'T', trashed: true, text: '' });
    if (passes) expect(build(fixture).chapters[0].scenes).toHaveLength(count);
    else expect(() => build(fixture)).toThrow('VELM_EXPORT_LIMIT');
  });

  it.each([
    [0, true],
    [1, false],
  ])('the character limit is reached with %i unit over it: passes %s', (over, passes) => {
    const fixture = baseFixture();
    // Title "Base", chapters "Un" and "Deux", scene titles "A" and "B", and the texts.
    const fixed = 4 + 2 + 4 + 1 + 1 + 'Deuxième texte.'.length;
    fixture.scenes[0].text = 'x'.repeat(EXPORT_CHARACTER_LIMIT - fixed + over);
    if (passes) expect(exportManuscriptSize(build(fixture))).toBe(EXPORT_CHARACTER_LIMIT);
    else expect(() => build(fixture)).toThrow('VELM_EXPORT_LIMIT');
  });
});

describe('checkExportManuscript', () => {
  const valid = (): ExportManuscript => ({
    title: 'T',
    chapters: [{ title: 'C', scenes: [{ title: 'S', text: 'x' }] }],
    series: { kind: 'mini-series', seasons: ['Saison'] },
  });

  it('accepts a manuscript as the builder makes it', () => {
    expect(() => checkExportManuscript(valid())).not.toThrow();
  });

  it.each<[string, (m: any) => unknown, string]>([
    ['an unknown series kind', (m) => (m.series.kind = 'chapters'), 'VELM_INVALID_SERIES'],
    ['a blank season title', (m) => (m.series.seasons = [' ']), 'VELM_INVALID_SERIES'],
    ['a season title over 160 units', (m) => (m.series.seasons = ['s'.repeat(161)]), 'VELM_INVALID_SERIES'],
    ['1001 seasons', (m) => (m.series.seasons = Array(1001).fill('S')), 'VELM_INVALID_SERIES'],
    ['10001 chapters', (m) => (m.chapters = Array.from({ length: 10_001 }, () => ({ title: '', scenes: [] }))), 'VELM_EXPORT_LIMIT'],
    ['season titles past the character limit', (m) => (m.series.seasons = Array(1000).fill('s'.repeat(160)), (m.chapters[0].scenes[0].text = 'x'.repeat(EXPORT_CHARACTER_LIMIT - 160_000))), 'VELM_EXPORT_LIMIT'],
    ['a title past the character limit and no chapter', (m) => ((m.title = 'x'.repeat(EXPORT_CHARACTER_LIMIT + 1)), (m.chapters = [])), 'VELM_EXPORT_LIMIT'],
    ['a scene without text', (m) => delete m.chapters[0].scenes[0].text, 'VELM_EXPORT_FAILED'],
    ['chapters that are not an array', (m) => (m.chapters = {}), 'VELM_EXPORT_FAILED'],
  ])('refuses %s', (_, spoil, code) => {
    const manuscript = valid();
    spoil(manuscript);
    expect(() => checkExportManuscript(manuscript)).toThrow(code);
  });
});
