// Reads the literary sample's edition: front matter, the story in fourteen chapters, back matter.
import type { ManuscriptDraft } from '../operations';

/** The story's title and author, as the work and its details show them. */
export const LITERARY_STORY = 'The Glass Archive';
export const LITERARY_AUTHOR = 'Maren Holt';
export const LITERARY_TITLE = `${LITERARY_STORY} — ${LITERARY_AUTHOR}`;
/** The story's opening words: the body starts at the line feed before them. */
export const LITERARY_MARKER = 'The storm warning reached Tycho Low';
/** The back matter starts at the line feed before these words. */
export const LITERARY_END = "Transcriber's Note:";

/** Chapter numerals I to XIV. */
export const CHAPTER_NUMERALS = ['I', 'II', 'III', 'IV', 'V', 'VI', 'VII', 'VIII', 'IX', 'X', 'XI', 'XII', 'XIII', 'XIV'] as const;

export const chapterTitle = (numeral: string) => `Chapitre ${numeral}`;
export const SCENE_TITLE = 'Scène 1';

const BREAK = /\n\n([IVX]+)\n\n/g;
const ILLUSTRATION = /^\[Illustration\][^\S\n]*$/gm;
const BLANK_LINE = /\n[^\S\n]*\n/;
const EMPHASIS = /_([^_\n]+)_/g;

const refused = () => new Error('VELM_EXAMPLE_EDITION');

/** One chapter's paragraphs, one per line; an empty chapter is refused. */
function chapterText(raw: string): string {
  const paragraphs = raw
    .trim()
    .replace(ILLUSTRATION, '')
    .split(BLANK_LINE)
    .map((paragraph) => paragraph.trim().replaceAll('\n', ' ').replace(EMPHASIS, '$1'))
    .filter((paragraph) => paragraph !== '');
  if (paragraphs.length === 0) throw refused();
  return paragraphs.join('\n');
}

/**
 * The draft of the literary sample: fourteen chapters "Chapitre I" to "Chapitre XIV", each with one
 * scene holding its paragraphs. Anything else than the expected edition is `VELM_EXAMPLE_EDITION`.
 */
export function parseLiterarySample(text: string): ManuscriptDraft {
  if (typeof text !== 'string') throw refused();
  const edition = text.replaceAll('\r\n', '\n');
  const opening = edition.indexOf(`\n${LITERARY_MARKER}`);
  if (opening < 0) throw refused();
  const start = opening + 1;
  const end = edition.indexOf(`\n${LITERARY_END}`, start);
  if (end < 0) throw refused();
  const body = edition.slice(start, end);

  const breaks = [...body.matchAll(BREAK)];
  if (breaks.length !== CHAPTER_NUMERALS.length - 1) throw refused();
  const chapters: ManuscriptDraft['chapters'] = [];
  let from = 0;
  for (let index = 0; index <= breaks.length; index += 1) {
    const next = breaks[index];
    if (next && next[1] !== CHAPTER_NUMERALS[index + 1]) throw refused();
    const to = next ? next.index : body.length;
    chapters.push({
      title: chapterTitle(CHAPTER_NUMERALS[index]),
      scenes: [{ title: SCENE_TITLE, text: chapterText(body.slice(from, to)) }],
    });
    if (next) from = next.index + next[0].length;
  }
  return { title: LITERARY_TITLE, chapters };
}
