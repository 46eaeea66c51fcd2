// The screenplay writer: the scene texts read as Fountain and laid out as one self-contained
// printable HTML page: a title page, then numbered US Letter pages of 54 lines in Courier New 12 pt.
import { checkExportManuscript, type ExportManuscript } from '../../../shared/exportManuscript';
import type { Language } from '../../../shared/language';
import { classifyFountainBlock, type FountainKind } from './fountainBlock';
import { checkPageText, escapeHtml, readEmphasis } from './inline';
import { LineCounter, paginate, TITLE_WIDTH, wrapParagraph, type Block, type Line, type Paragraph } from './pages';

export const SOURCE_LINE_LIMIT = 20_000;
const PAGE_BYTE_LIMIT = 67_108_864;
const SCENE_NUMBER_LIMIT = 8;
const TITLE_PAGE_LINES = 40;
const TITLE_MAIN_LINES = 30;
const TITLE_CONTACT_LINES = 10;

const POLICY = "default-src 'none'; style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'";

// Every rule sits under the paper's class, and the sheet holds no angle bracket, "url(" or
// "@import": the workshop shows it only when it passes that check.
const P = '.screenplay-paper';
export const SCREENPLAY_SHEET = [
  `${P}{box-sizing:border-box;background:#fff;color:#111;font:12pt/1 "Courier New",Courier,monospace;max-width:8.5in;margin:0 auto;overflow-wrap:anywhere}`,
  `${P} p{margin:0;white-space:pre-wrap;min-height:1em}`,
  `${P} .script-page,${P} .title-page{box-sizing:border-box;position:relative;height:11in;padding:1in 1in 1in 1.5in;break-after:page}`,
  `${P} .script-page{border-top:1px solid #ddd}`,
  `${P} .page-number{position:absolute;top:.5in;right:1in}`,
  `${P} .heading{font-weight:bold;break-after:avoid}`,
  `${P} .numbered{position:relative}`,
  `${P} .scene-number{position:absolute;left:-1in;top:0;width:.8in;text-align:center;font-weight:normal}`,
  `${P} .scene-number+.scene-number{left:auto;right:-1in}`,
  `${P} .character{margin-left:2.2in;break-after:avoid}`,
  `${P} .more{text-align:center;margin-left:1in;margin-right:1.5in}`,
  `${P} .dialogue{margin-left:1in;margin-right:1.5in}`,
  `${P} .parenthetical{margin-left:1.5in;margin-right:2in;break-after:avoid}`,
  `${P} .transition{text-align:right}`,
  `${P} .centered{text-align:center}`,
  `${P} .lyric{font-style:italic}`,
  `${P} .title-page{padding-top:3in;text-align:center}`,
  `${P} .contact{position:absolute;bottom:1in;left:1.5in;right:1in;text-align:left}`,
  `${P} .dual{display:grid;grid-template-columns:1fr 1fr;gap:.3in;break-inside:avoid}`,
  `${P} .dual .character,${P} .dual .parenthetical{margin:0;text-align:center}`,
  `${P} .dual .dialogue{margin:0}`,
  `@media screen and (max-width:700px){${P}{font-size:12px}` +
    `${P} .script-page,${P} .title-page{height:auto;min-height:75vh;padding:40px 16px 24px}` +
    `${P} .character{margin-left:35%}${P} .dialogue,${P} .more{margin-left:15%;margin-right:15%}` +
    `${P} .parenthetical{margin-left:25%;margin-right:20%}${P} .title-page{padding-top:20vh;padding-bottom:20vh}` +
    `${P} .contact{position:static;margin-top:15vh}${P} .page-number{top:16px;right:16px}` +
    `${P} .scene-number{position:static;display:inline;margin-right:1em}${P} .scene-number+.scene-number{display:none}}`,
  `@media print{@page{size:letter;margin:0}${P}{width:8.5in;max-width:none}${P} p{white-space:pre}` +
    `${P} .script-page{border-top:0}${P} section:last-child{break-after:auto}}`,
].join('');

const TITLE_KEYS: Readonly<Record<string, 'main' | 'contact'>> = {
  title: 'main',
  credit: 'main',
  author: 'main',
  authors: 'main',
  source: 'main',
  contact: 'contact',
  'draft date': 'contact',
};
const TITLE_START = /^(?:title|credit|author|authors|source|contact|draft date):/i;
const TITLE_LINE = /^([A-Za-z0-9_ ]+):(.*)$/;
const SCENE_NUMBER = / #([A-Za-z0-9.-]+)#$/;

/** The scene text without notes ("[[…]]") and boneyard ("/*…*\/"); one left open is a syntax error. */
function removeNotes(text: string): string {
  let out = '';
  let at = 0;
  for (;;) {
    const note = text.indexOf('[[', at);
    const bone = text.indexOf('/*', at);
    if (note < 0 && bone < 0) return out + text.slice(at);
    const isNote = bone < 0 || (note >= 0 && note < bone);
    const start = isNote ? note : bone;
    const end = text.indexOf(isNote ? ']]' : '*/', start + 2);
    if (end < 0) throw new Error('VELM_SCREENPLAY_SYNTAX');
    out += text.slice(at, start);
    at = end + 2;
  }
}

interface TitlePage {
  main: string[];
  contact: string[];
}

/** Reads the title block at the top of `lines`; answers the lines left after it and its blank line. */
function readTitlePage(lines: string[], page: TitlePage): string[] {
  let last: string[] | undefined;
  let at = 0;
  for (; at < lines.length && lines[at] !== ''; at++) {
    const line = lines[at];
    if (last && (line.startsWith('   ') || line.startsWith('\t'))) {
      last.push(line.trim());
      continue;
    }
    const entry = TITLE_LINE.exec(line);
    const list = entry && TITLE_KEYS[entry[1].trim().toLowerCase()];
    if (!entry || !list) throw new Error('VELM_SCREENPLAY_SYNTAX');
    last = page[list];
    const value = entry[2].replace(/^ +/, '');
    if (value !== '') last.push(value);
  }
  return lines.slice(at < lines.length ? at + 1 : at);
}

/** The paragraph of one classified line, a page break, or nothing. */
function convertLine(line: string, kind: FountainKind): Paragraph | 'break' | undefined {
  if (kind === 'section' || kind === 'synopsis') return undefined;
  if (kind === 'page') return 'break';
  let text: string;
  let number: string | undefined;
  if (kind === 'action') text = line.replace(/^(\s*)!/, '$1');
  else {
    text = line.trim();
    if (kind === 'character') text = text.replace(/^@/, '').replace(/\s*\^$/, '');
    else if (kind === 'heading') {
      text = text.replace(/^\.(?=[\p{L}\p{N}])/u, '');
      const numbered = SCENE_NUMBER.exec(text);
      if (numbered) {
        if (numbered[1].length > SCENE_NUMBER_LIMIT) throw new Error('VELM_EXPORT_LIMIT');
        number = numbered[1];
        text = text.slice(0, numbered.index);
      }
    } else if (kind === 'centered') text = text.slice(1, -1).trim();
    else if (kind === 'transition' || kind === 'lyric') text = text.replace(/^[>~]\s*/, '');
  }
  const paragraph: Paragraph = { kind, segments: readEmphasis(text.replace(/\t/g, '    ')) };
  if (number !== undefined) {
    checkPageText(number);
    paragraph.number = number;
  }
  return paragraph;
}

/** The blocks of one scene's remaining lines, dual dialogues joined to the speech before them. */
function readBlocks(lines: readonly string[], blocks: Block[]): void {
  let at = 0;
  while (at < lines.length) {
    if (lines[at] === '') {
      blocks.push({ type: 'blank' });
      at += 1;
      continue;
    }
    let end = at;
    while (end < lines.length && lines[end] !== '') end += 1;
    const run = lines.slice(at, end);
    at = end;
    const kinds = classifyFountainBlock(run);
    const items = run.map((line, index) => convertLine(line, kinds[index])).filter((item) => item !== undefined);
    if (items.length === 0) continue;
    const opensSpeech = kinds[0] === 'character';
    if (opensSpeech && run[0].trimEnd().endsWith('^')) {
      while (blocks.at(-1)?.type === 'blank') blocks.pop();
      const before = blocks.at(-1);
      if (before?.type !== 'paragraphs' || !before.dialogue || items.includes('break')) throw new Error('VELM_SCREENPLAY_SYNTAX');
      blocks[blocks.length - 1] = {
        type: 'dual',
        left: before.items.filter((item) => item !== 'break'),
        right: items as Paragraph[],
      };
      continue;
    }
    blocks.push({ type: 'paragraphs', items, dialogue: opensSpeech });
  }
}

const lineHtml = (lines: readonly Line[]) => lines.map((line) => line.html).join('');

function titlePageHtml(page: TitlePage, title: string, counter: LineCounter): string {
  const main = page.main.some((value) => value.trim() !== '') ? page.main : [title];
  const wrap = (entries: readonly string[]) =>
    entries.flatMap((entry) => wrapParagraph({ kind: '', segments: readEmphasis(entry) }, TITLE_WIDTH, counter));
  const mainLines = wrap(main);
  const contactLines = wrap(page.contact);
  if (mainLines.length > TITLE_MAIN_LINES || contactLines.length > TITLE_CONTACT_LINES || mainLines.length + contactLines.length > TITLE_PAGE_LINES) {
    throw new Error('VELM_EXPORT_LIMIT');
  }
  const contact = contactLines.length > 0 ? `<div class="contact">${lineHtml(contactLines)}</div>` : '';
  return `<section class="title-page">${lineHtml(mainLines)}${contact}</section>`;
}

/**
 * The printable screenplay of `manuscript` as UTF-8 HTML in `language`. Fails with
 * `VELM_INVALID_SERIES` or `VELM_EXPORT_LIMIT` from the manuscript check, `VELM_EXPORT_LANGUAGE`,
 * `VELM_EXPORT_CHARACTERS` (NUL, a refused control or a lone surrogate), `VELM_SCREENPLAY_SYNTAX`
 * (an open note, a wrong title-page line, a dual dialogue with no speech before it or holding other
 * kinds) and `VELM_EXPORT_LIMIT` (20,000 source or page lines, a long scene number or cue, a page
 * above 64 MiB).
 */
export function writeScreenplayDocument(manuscript: ExportManuscript, language: Language): Uint8Array {
  checkExportManuscript(manuscript);
  if (language !== 'fr' && language !== 'en') throw new Error('VELM_EXPORT_LANGUAGE');
  checkPageText(manuscript.title);
  const page: TitlePage = { main: [], contact: [] };
  const blocks: Block[] = [];
  let sourceLines = 0;
  let titleSeen = false;
  for (const chapter of manuscript.chapters) {
    for (const scene of chapter.scenes) {
      if (scene.text.includes('\u0000')) throw new Error('VELM_EXPORT_CHARACTERS');
      const text = removeNotes(scene.text.replace(/\r\n?/g, '\n'));
      let lines = text.split('\n');
      sourceLines += lines.length;
      if (sourceLines > SOURCE_LINE_LIMIT) throw new Error('VELM_EXPORT_LIMIT');
      if (!titleSeen && text.trim() !== '') {
        titleSeen = true;
        if (TITLE_START.test(lines[0])) lines = readTitlePage(lines, page);
      }
      readBlocks(lines, blocks);
      blocks.push({ type: 'blank' });
    }
  }
  const counter = new LineCounter();
  const paper = `<main class="screenplay-paper">${titlePageHtml(page, manuscript.title, counter)}${paginate(blocks, counter)}</main>`;
  const html =
    `<!doctype html><html lang="${language}"><head><meta charset="utf-8">` +
    '<meta name="viewport" content="width=device-width,initial-scale=1">' +
    `<meta http-equiv="Content-Security-Policy" content="${POLICY}">` +
    `<title>${escapeHtml(manuscript.title)}</title><style>${SCREENPLAY_SHEET}</style></head>` +
    `<body style="margin:0">${paper}</body></html>`;
  const bytes = new TextEncoder().encode(html);
  if (bytes.length > PAGE_BYTE_LIMIT) throw new Error('VELM_EXPORT_LIMIT');
  return bytes;
}
