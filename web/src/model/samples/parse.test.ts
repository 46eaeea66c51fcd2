import { describe, expect, it } from 'vitest';
import { CHAPTER_NUMERALS, LITERARY_MARKER, LITERARY_TITLE, parseLiterarySample } from './parse';
import { LITERARY_BYTES, LITERARY_SHA256, SCREENPLAY_FILM, SCREENPLAY_UNITS, loadLiterarySample, loadScreenplaySample } from './loader';
import { LITERARY_TEXT } from './literary-text';
import { SCREENPLAY_SCENES } from './screenplay-scenes';
import { sha256Hex } from '../../shared/encoding';

const FRONT = ['A SMALL EDITION', '', 'by Nobody', '', '[Illustration]', '', '', 'I', ''];
const BACK = ["Transcriber's Note:", '', 'Emphasis is marked _so_.', '', 'The End.'];

/** Chapter bodies of the fixture: the first one starts with the story's opening words. */
function bodies(): string[][] {
  return CHAPTER_NUMERALS.map((numeral, index) =>
    index === 0
      ? [`${LITERARY_MARKER} and the _first chapter_`, 'wraps its lines.', '', '[Illustration]   ', '', '  A second', 'paragraph _with', 'emphasis_ across lines.']
      : [`Chapter ${numeral} holds one paragraph.`],
  );
}

/** The fixture edition, CR LF line ends; `numerals` are the breaks from chapter II on. */
function edition(chapters = bodies(), numerals: string[] = CHAPTER_NUMERALS.slice(1)): string {
  const lines = [...FRONT];
  chapters.forEach((chapter, index) => {
    if (index > 0) lines.push('', '', numerals[index - 1], '');
    lines.push(...chapter);
  });
  lines.push('', '', ...BACK, '');
  return lines.join('\r\n');
}

describe('parseLiterarySample', () => {
  it('reads fourteen chapters of paragraphs from an edition', () => {
    const draft = parseLiterarySample(edition());
    expect(draft.title).toBe(LITERARY_TITLE);
    expect(draft.chapters.map((chapter) => chapter.title)).toEqual(CHAPTER_NUMERALS.map((numeral) => `Chapitre ${numeral}`));
    expect(draft.chapters.every((chapter) => chapter.scenes.length === 1 && chapter.scenes[0].title === 'Scène 1')).toBe(true);
    // Lines joined, illustrations and underscores dropped, paragraphs trimmed and one per line.
    expect(draft.chapters[0].scenes[0].text).toBe(
      `${LITERARY_MARKER} and the first chapter wraps its lines.\nA second paragraph with emphasis across lines.`,
    );
    expect(draft.chapters[13].scenes[0].text).toBe('Chapter XIV holds one paragraph.');
  });

  it('accepts LF line ends and blank lines holding spaces', () => {
    const chapters = bodies();
    chapters[1] = ['First paragraph,', 'one line on.', ' \t', 'Second paragraph.'];
    const text = edition(chapters).replaceAll('\r\n', '\n');
    expect(parseLiterarySample(text).chapters[1].scenes[0].text).toBe('First paragraph, one line on.\nSecond paragraph.');
  });

  const swapped = CHAPTER_NUMERALS.slice(1).map((numeral) => (numeral === 'III' ? 'IV' : numeral === 'IV' ? 'III' : numeral));
  const withoutBreak = (numeral: string) => {
    const chapters = bodies();
    const at = CHAPTER_NUMERALS.indexOf(numeral as (typeof CHAPTER_NUMERALS)[number]);
    chapters[at - 1].push('', ...chapters[at]);
    chapters.splice(at, 1);
    return edition(chapters, CHAPTER_NUMERALS.slice(1).filter((item) => item !== numeral));
  };
  it.each<[string, string]>([
    ['without the opening words', edition().replace(LITERARY_MARKER, 'The storm came to Tycho Low')],
    ['with the opening words at the very start (no line feed before them)', edition().slice(edition().indexOf(LITERARY_MARKER))],
    ['without the back matter', edition().replace("Transcriber's Note:", 'Notes:')],
    ['with the back matter only before the story', `${BACK.join('\n')}\n${edition().replace("Transcriber's Note:", 'Notes:')}`],
    ['with 12 breaks', withoutBreak('XIV')],
    ['with 12 breaks, one missing in the middle', withoutBreak('VII')],
    ['with 14 breaks', edition([...bodies(), ['One chapter too many.']], [...CHAPTER_NUMERALS.slice(1), 'XV'])],
    ['with a break out of order', edition(bodies(), swapped)],
    ['with a break repeated', edition(bodies(), CHAPTER_NUMERALS.slice(1).map((numeral) => (numeral === 'IX' ? 'VIII' : numeral)))],
    ['with a chapter holding only an illustration', edition(bodies().map((chapter, index) => (index === 6 ? ['[Illustration]'] : chapter)))],
    ['with an empty last chapter', edition(bodies().map((chapter, index) => (index === 13 ? ['   '] : chapter)))],
  ])('refuses an edition %s', (_name, text) => {
    expect(() => parseLiterarySample(text)).toThrow('VELM_EXAMPLE_EDITION');
  });
});

describe('the shipped samples', () => {
  it('holds the literary edition the loader expects, CR LF throughout', async () => {
    const bytes = new TextEncoder().encode(LITERARY_TEXT);
    expect([bytes.length, await sha256Hex(bytes)]).toEqual([LITERARY_BYTES, LITERARY_SHA256]);
    expect(LITERARY_TEXT.replaceAll('\r\n', '')).not.toMatch(/[\r\n]/);
    const draft = await loadLiterarySample();
    expect(draft.chapters).toHaveLength(14);
    const words = draft.chapters.flatMap((chapter) => chapter.scenes[0].text.split(/\s+/)).length;
    expect(words).toBeGreaterThan(8_000);
    expect(words).toBeLessThan(15_000);
    // Every underscore of the story marks emphasis, so none is left in the work.
    expect(draft.chapters.some((chapter) => /[_[\]]/.test(chapter.scenes[0].text))).toBe(false);
  });

  it('holds fourteen screenplay scenes titled by number, interior or exterior, place and time', async () => {
    const draft = await loadScreenplaySample();
    expect(draft.title).toBe(SCREENPLAY_FILM);
    expect(draft.chapters.map((chapter) => chapter.title)).toEqual(['Scénario']);
    const scenes = draft.chapters[0].scenes;
    expect(scenes).toHaveLength(14);
    scenes.forEach((scene, index) => {
      expect(scene.title).toMatch(new RegExp(`^${index + 1}\\. (INT|EXT) — \\S.*$`));
      expect(scene.title.length).toBeLessThanOrEqual(57);
      // Each scene opens (after the title page) with its own Fountain heading.
      expect(scene.text.replace(/^(?:[^\n]+\n)+\n/, index === 0 ? '' : '$&')).toMatch(/^(INT|EXT)\. [^\n]+\n\n/);
    });
    expect(scenes[0].text).toMatch(/^Title: The Allotment Array\nCredit: .+\nAuthor: .+\n/);
    // The draft holds copies: changing it leaves the module's records alone.
    scenes[0].title = 'changed';
    expect(SCREENPLAY_SCENES[0].title).toBe('1. EXT — Fenwick allotments, dusk');
    expect(scenes.reduce((units, scene) => units + scene.text.length, 0)).toBe(SCREENPLAY_UNITS);
  });
});
