import { describe, expect, it } from 'vitest';
import { safeFileName } from './safeFileName';

const bytes = (text: string) => new TextEncoder().encode(text).length;
const ENDINGS = ['velm', 'velmworkshop', 'velmgen', 'velmreceipt', 'md', 'docx', 'fountain', 'html', 'json', 'txt'];

describe('safeFileName', () => {
  it.each([
    ['one dot', '.', 'md', 'manuscrit.md'],
    ['three dots', '...', 'md', '_.md'],
    ['a slash between spaces', ' a/b ', 'md', 'a_b.md'],
    ['empty', '', 'md', 'manuscrit.md'],
    ['only spaces', '   ', 'docx', 'manuscrit.docx'],
    ['only wide spaces', '\u3000\u00a0\ufeff\u2003', 'md', 'manuscrit.md'],
    ['only forbidden characters', '???', 'md', '___.md'],
    ['a plain title', 'Le Rivage', 'fountain', 'Le Rivage.fountain'],
    ['a colon', 'Chapitre 1: Le début', 'md', 'Chapitre 1_ Le début.md'],
    ['two dots inside', 'a..b', 'md', 'a_b.md'],
    ['one dot inside stays', 'v1.2', 'txt', 'v1.2.txt'],
    ['trailing dots and spaces', 'Fin. . ', 'md', 'Fin.md'],
    ['leading U+0085 is trimmed', '\u0085Titre', 'md', 'Titre.md'],
    ['inner U+0085 is a control', 'a\u0085b', 'md', 'a_b.md'],
    ['trailing U+0085 is a control, replaced before the trim', 'a\u0085', 'md', 'a_.md'],
    ['a tab inside', 'a\tb', 'md', 'a_b.md'],
    ['a leading line feed', '\nTitre', 'md', 'Titre.md'],
    ['C0 and C1 controls', 'a\u0000b\u001fc\u007fd\u009fe', 'md', 'a_b_c_d_e.md'],
    ['U+00A0 inside stays', 'a\u00a0b', 'md', 'a\u00a0b.md'],
  ])('%s', (_name, title, extension, expected) => {
    expect(safeFileName(title, extension)).toBe(expected);
  });

  it.each([...'<>:"/\\|?*'])('replaces the forbidden character %j', (character) => {
    expect(safeFileName(`a${character}b`, 'md')).toBe('a_b.md');
  });

  it('keeps 77 of 200 "é" with the extension docx, a name of 159 bytes', () => {
    const name = safeFileName('é'.repeat(200), 'docx');
    expect(name).toBe(`${'é'.repeat(77)}.docx`);
    expect(bytes(name)).toBe(159);
  });

  it.each([
    ['a space', `${'a'.repeat(156)} bbbb`, `${'a'.repeat(156)}.md`],
    ['a dot', `${'a'.repeat(156)}.bbbb`, `${'a'.repeat(156)}.md`],
    ['spaces and dots', `${'a'.repeat(150)}. . . . . . . bb`, `${'a'.repeat(150)}.md`],
  ])('drops %s that the cut leaves at the end', (_name, title, expected) => {
    expect(safeFileName(title, 'md')).toBe(expected);
  });

  it('drops a four-byte character that straddles the limit, never splitting it', () => {
    // Extension "md": the stem may hold 157 bytes.
    expect(safeFileName(`${'a'.repeat(155)}😀`, 'md')).toBe(`${'a'.repeat(155)}.md`);
    expect(safeFileName(`${'a'.repeat(153)}😀b`, 'md')).toBe(`${'a'.repeat(153)}😀.md`);
  });

  it.each(ENDINGS)('stays within 160 bytes on character boundaries with .%s', (extension) => {
    for (const character of ['a', 'é', '€', '😀', '\u{10FFFF}']) {
      for (const shift of ['', 'x', 'xy']) {
        const name = safeFileName(shift + character.repeat(200), extension);
        expect(bytes(name)).toBeLessThanOrEqual(160);
        expect(bytes(name)).toBeGreaterThan(160 - 1 - 4 - extension.length);
        expect(name.endsWith(`.${extension}`)).toBe(true);
        const stem = name.slice(0, -extension.length - 1);
        expect(stem).toBe(shift + character.repeat([...stem].length - [...shift].length));
        expect(new TextDecoder('utf-8', { fatal: true }).decode(new TextEncoder().encode(name))).toBe(name);
      }
    }
  });
});
