import { describe, expect, it } from 'vitest';
import type { ExportManuscript } from '../../../shared/exportManuscript';
import { writeScreenplayDocument } from './screenplayDocument';
import { LineCounter, wrapParagraph, type Paragraph } from './pages';
import { readEmphasis } from './inline';

const manuscript = (...texts: string[]): ExportManuscript => ({
  title: 'Film',
  chapters: [{ title: 'Acte', scenes: texts.map((text, i) => ({ title: `S${i}`, text })) }],
});

const html = (...texts: string[]) => new TextDecoder().decode(writeScreenplayDocument(manuscript(...texts), 'fr'));
const stripTags = (text: string) => text.replace(/<[^>]*>/g, '').replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&amp;/g, '&');

/** Each script page as its lines "class:text" (the dual columns as "L|…" and "R|…"). */
function pages(document: string): string[][] {
  const paper = document.split('<main class="screenplay-paper">')[1].split('</main>')[0];
  return paper
    .split('<section class="script-page">')
    .slice(1)
    .map((page) => {
      const lines: string[] = [];
      const pattern = /<div class="dual"><div>(.*?)<\/div><div>(.*?)<\/div><\/div>|<p(?: class="([^"]*)")?>(.*?)<\/p>/g;
      for (const match of page.replace('</section>', '').matchAll(pattern)) {
        if (match[1] !== undefined) {
          for (const [side, inner] of [['L', match[1]], ['R', match[2]]]) {
            for (const p of inner.matchAll(/<p class="([^"]*)">(.*?)<\/p>/g)) lines.push(`${side}|${p[1]}:${stripTags(p[2])}`);
          }
        } else lines.push(`${match[3] ?? ''}:${stripTags(match[4])}`);
      }
      return lines;
    });
}
const titlePage = (document: string) => document.split('<section class="title-page">')[1].split('</section>')[0];
const lines = (count: number, word = 'Ligne') => Array.from({ length: count }, (_, i) => `${word} ${i + 1}`).join('\n');
/** Lines of a page without the page number. */
const body = (page: string[]) => page.filter((line) => !line.startsWith('page-number:'));

describe('wrapping a paragraph', () => {
  const wrap = (text: string, width = 59, kind = 'action') =>
    wrapParagraph({ kind, segments: readEmphasis(text) } as Paragraph, width, new LineCounter()).map((line) => line.text);

  it.each([
    ['59 columns stay one line', 'x'.repeat(59), ['x'.repeat(59)]],
    ['60 columns of one word are cut hard after 59', 'x'.repeat(60), ['x'.repeat(59), 'x']],
    ['words break after the last space, which stays on the line', `${'a'.repeat(50)} ${'b'.repeat(20)}`, [`${'a'.repeat(50)} `, 'b'.repeat(20)]],
    ['wide clusters count two columns', '漢'.repeat(30), ['漢'.repeat(29), '漢']],
    ['an emoji counts two columns', `${'x'.repeat(58)}😀`, ['x'.repeat(58), '😀']],
    ['a combining accent counts none', 'e\u0301'.repeat(59), ['e\u0301'.repeat(59)]],
    ['an empty paragraph is one empty line', '', ['']],
  ])('%s', (_, text, expected) => {
    expect(wrap(text)).toEqual(expected);
  });

  it('closes emphasis at the end of a line and opens it again on the next', () => {
    const wrapped = wrapParagraph({ kind: 'action', segments: readEmphasis(`*${'a'.repeat(58)} bc*`) }, 59, new LineCounter());
    expect(wrapped.map((line) => line.html)).toEqual([`<p class="action"><em>${'a'.repeat(58)} </em></p>`, '<p class="action"><em>bc</em></p>']);
  });

  it('refuses emphasis nested deeper than 32', () => {
    const deep = { kind: 'action', segments: [{ text: 'x', styles: Array(33).fill('em') }] } as Paragraph;
    expect(() => wrapParagraph(deep, 59, new LineCounter())).toThrow('VELM_EXPORT_LIMIT');
  });
});

describe('inline emphasis', () => {
  it.each([
    ['*mot*', '<em>mot</em>'],
    ['**mot**', '<strong>mot</strong>'],
    ['***mot***', '<strong><em>mot</em></strong>'],
    ['_mot_', '<u>mot</u>'],
    ['a * b', 'a * b'],
    ['\\*mot\\*', '*mot*'],
    ['*ouvert', '*ouvert'],
    ['_a *b* c_', '<u>a <em>b</em> c</u>'],
    ['x < y & z', 'x &lt; y &amp; z'],
  ])('reads %s', (text, expected) => {
    const paragraph = wrapParagraph({ kind: 'action', segments: readEmphasis(text) }, 59, new LineCounter())[0].html;
    expect(paragraph).toBe(`<p class="action">${expected}</p>`);
  });
});

describe('the screenplay writer', () => {
  it('writes the page head with its policy and sheet, the title page and no script page for notes alone', () => {
    const page = html('[[ une note ]]\n/* ôté */');
    expect(page).toMatch(
      /^<!doctype html><html lang="fr"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width,initial-scale=1"><meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'"><title>Film<\/title><style>/,
    );
    const sheet = page.split('<style>')[1].split('</style>')[0];
    expect(sheet.length).toBeLessThanOrEqual(8000);
    expect(sheet).not.toMatch(/@import|url\s*\(|[<>]/i);
    expect(page).toContain('<body style="margin:0"><main class="screenplay-paper"><section class="title-page"><p>Film</p></section></main></body></html>');
    expect(pages(page)).toEqual([]);
  });

  it('reads a title page from the first scene only, an indented continuation holding a colon included', () => {
    const page = html('Title: **La Nuit**\nDraft date: 1er juin\nContact: Anne\n   Tél : 01 23\n\nINT. GARE - NUIT', 'Title: Autre\nDraft date: 2');
    expect(titlePage(page)).toBe('<p><strong>La Nuit</strong></p><div class="contact"><p>1er juin</p><p>Anne</p><p>Tél : 01 23</p></div>');
    expect(pages(page)[0]).toEqual(['heading:INT. GARE - NUIT', ':', 'action:Title: Autre', 'action:Draft date: 2', ':']);
    // After a first scene with text, the same lines are action.
    expect(titlePage(html('Bonjour.', 'Title: X'))).toBe('<p>Film</p>');
  });

  it.each([
    ['a heading alone', 'INT. HOUSE - DAY', ['heading:INT. HOUSE - DAY']],
    ['a heading followed by a line', 'INT. HOUSE - DAY\nShe waits.', ['character:INT. HOUSE - DAY', 'dialogue:She waits.']],
    ['a transition', 'CUT TO:', ['transition:CUT TO:']],
    ['a transition with a trailing space', 'CUT TO: ', ['action:CUT TO: ']],
    ['a forced transition, centered text and a lyric', '> FADE OUT.\n\n>  FIN  <\n\n~La la', ['transition:FADE OUT.', ':', 'centered:FIN', ':', 'lyric:La la']],
    ['a cue with an extension', 'JOHN (V.O.)\n(doucement)\nBonjour.', ['character:JOHN (V.O.)', 'parenthetical:(doucement)', 'dialogue:Bonjour.']],
    ['forced action and forced cue', '  !BANG\n\n@McCLANE\nYippee.', ['action:  BANG', ':', 'character:McCLANE', 'dialogue:Yippee.']],
    ['sections and synopses dropped', '# Acte I\n= résumé\nElle part.', ['action:Elle part.']],
    ['tabs as four spaces', 'a\tb', ['action:a    b']],
  ])('lays out %s', (_, text, expected) => {
    expect(body(pages(html(text))[0]).slice(0, expected.length)).toEqual(expected);
  });

  it('shows a scene number in both margins, and refuses one of nine characters', () => {
    expect(html('INT. HOUSE - DAY #12A#')).toContain('<p class="heading numbered"><span class="scene-number">12A</span><span class="scene-number">12A</span>INT. HOUSE - DAY</p>');
    expect(() => html('INT. HOUSE - DAY #123456789#')).toThrow('VELM_EXPORT_LIMIT');
  });

  it('joins a cue ending with "^" to the speech before it as a dual dialogue', () => {
    expect(pages(html('ANNE\nOui.\n\nBEN ^\n(bas)\nNon.'))[0].slice(0, 3)).toEqual(['L|character:ANNE', 'L|dialogue:Oui.', 'R|character:BEN']);
    expect(() => html('Elle part.\n\nBEN ^\nNon.')).toThrow('VELM_SCREENPLAY_SYNTAX');
    expect(() => html('BEN ^\nNon.')).toThrow('VELM_SCREENPLAY_SYNTAX');
    expect(() => html('ANNE\nOui.\n!Elle sort.\n\nBEN ^\nNon.')).toThrow('VELM_SCREENPLAY_SYNTAX');
  });

  it.each([
    ['an open note', 'a [[ note', 'VELM_SCREENPLAY_SYNTAX'],
    ['an open boneyard', 'a /* b', 'VELM_SCREENPLAY_SYNTAX'],
    ['an unknown title-page key', 'Title: X\nGenre: Drame', 'VELM_SCREENPLAY_SYNTAX'],
    ['a title-page line without key or indentation', 'Title: X\nsuite', 'VELM_SCREENPLAY_SYNTAX'],
    ['a NUL', 'a\u0000', 'VELM_EXPORT_CHARACTERS'],
    ['a refused control', 'a\u0001', 'VELM_EXPORT_CHARACTERS'],
    ['a lone surrogate', 'a\ud800', 'VELM_EXPORT_CHARACTERS'],
    ['20,001 source lines', '\n'.repeat(20_000), 'VELM_EXPORT_LIMIT'],
    ['a cue of eleven lines', `@${'NOM '.repeat(95)}\nOui.`, 'VELM_EXPORT_LIMIT'],
    ['a title page of 31 main lines', `Title: a\n${'   b\n'.repeat(30)}`, 'VELM_EXPORT_LIMIT'],
  ])('refuses %s', (_, text, code) => {
    expect(() => html(text)).toThrow(code);
  });

  it('takes 20,000 source lines, and refuses a language it does not know', () => {
    // Section lines leave nothing on the page, so only the source count can stop them.
    expect(() => html(Array(20_000).fill('# s').join('\n'))).not.toThrow();
    expect(() => html(Array(20_001).fill('# s').join('\n'))).toThrow('VELM_EXPORT_LIMIT');
    expect(() => writeScreenplayDocument(manuscript('x'), 'de' as 'fr')).toThrow('VELM_EXPORT_LANGUAGE');
  });
});

describe('screenplay pages', () => {
  it('numbers the pages from the second and prints no blank line at a page top', () => {
    const laid = pages(html(`${lines(54)}\n\n\n${lines(3, 'Suite')}`));
    // The two blank lines after the full page are not printed; the one closing the scene is.
    expect(laid.map((page) => page.length)).toEqual([54, 1 + 3 + 1]);
    expect(laid[0][0]).toBe('action:Ligne 1');
    expect(laid[1]).toEqual(['page-number:2.', 'action:Suite 1', 'action:Suite 2', 'action:Suite 3', ':']);
  });

  it('splits a run of 5 action lines with 4 lines left as 3 here and 2 on the next page', () => {
    const laid = pages(html(`${lines(49)}\n\n${lines(5, 'Run')}`));
    expect(laid[0].slice(-3)).toEqual(['action:Run 1', 'action:Run 2', 'action:Run 3']);
    expect(body(laid[1])).toEqual(['action:Run 4', 'action:Run 5', ':']);
  });

  it.each([
    [48, 0],
    [49, 1],
  ])('after %i lines and a blank, keeps a heading, a blank and 3 action lines together (page %i)', (filler, page) => {
    const laid = pages(html(`${lines(filler)}\n\nINT. GARE - NUIT\n\n${lines(3, 'Action')}`));
    expect(body(laid[page])).toContain('heading:INT. GARE - NUIT');
    expect(body(laid[page]).indexOf('heading:INT. GARE - NUIT') + 4).toBe(body(laid[page]).indexOf('action:Action 3'));
  });

  it('moves a heading and the 6-line dialogue after it to a new page when 8 lines do not fit', () => {
    const speech = `ANNE\n${lines(5, 'Dit')}`;
    const stays = pages(html(`${lines(45)}\n\nINT. GARE\n\n${speech}`));
    expect(stays.length).toBe(1);
    const moves = pages(html(`${lines(46)}\n\nINT. GARE\n\n${speech}`));
    expect(body(moves[1]).slice(0, 3)).toEqual(['heading:INT. GARE', ':', 'character:ANNE']);
  });

  it('cuts a 70-line speech at the last sentence end of the second half, with (MORE) and (CONT’D)', () => {
    const speech = Array.from({ length: 69 }, (_, i) => (i + 1 === 40 || i + 1 === 20 ? `Fin ${i + 1}.` : `Mot ${i + 1}`)).join('\n');
    const laid = pages(html(`ANNE\n${speech}`));
    expect(laid[0].length).toBe(42);
    expect(laid[0].slice(-2)).toEqual(['dialogue:Fin 40.', 'character more:(MORE)']);
    expect(body(laid[1]).slice(0, 2)).toEqual(['character:ANNE (CONT’D)', 'dialogue:Mot 41']);
    expect(body(laid[1]).filter((line) => line.startsWith('dialogue:')).length).toBe(29);
  });

  it('gives a 30-column cue its own (CONT’D) line', () => {
    const cue = 'B'.repeat(30);
    const laid = pages(html(`${cue}\n${lines(70, 'Mot')}`));
    expect(body(laid[1]).slice(0, 3)).toEqual([`character:${cue}`, 'character:(CONT’D)', 'dialogue:Mot 53']);
  });

  it('cuts a dual dialogue longer than a page on both sides, each with its (MORE)', () => {
    const laid = pages(html(`ANNE\n${lines(60, 'A')}\n\nBEN ^\n${lines(58, 'B')}`));
    expect(laid[0].filter((line) => line.endsWith(':(MORE)'))).toEqual(['L|character more:(MORE)', 'R|character more:(MORE)']);
    const second = body(laid[1]);
    expect(second).toContain('L|character:ANNE (CONT’D)');
    expect(second).toContain('R|character:BEN (CONT’D)');
    expect(second.filter((line) => line.startsWith('L|dialogue:')).length + laid[0].filter((line) => line.startsWith('L|dialogue:')).length).toBe(60);
    expect(second.filter((line) => line.startsWith('R|dialogue:')).length + laid[0].filter((line) => line.startsWith('R|dialogue:')).length).toBe(58);
  });
});
