import { describe, expect, it } from 'vitest';
import { strFromU8, unzipSync } from 'fflate';
import type { ExportManuscript } from '../../shared/exportManuscript';
import { answerExportRequest } from './exportRequest';
import { writeFountainDocument } from './fountainDocument';

const ACTE: ExportManuscript = {
  title: 'Pièce',
  chapters: [{ title: 'Acte', scenes: [{ title: 'A', text: 'x' }, { title: 'B', text: 'y' }] }],
};

const fountain = (manuscript: ExportManuscript) => new TextDecoder().decode(writeFountainDocument(manuscript));

describe('the Fountain writer', () => {
  it.each([
    ['one chapter of two scenes', ACTE, 'Title: Pièce\n\n# Acte\n\n## A\n\nx\n\n## B\n\ny'],
    ['a trailing empty chapter', { ...ACTE, chapters: [...ACTE.chapters, { title: 'Fin', scenes: [] }] }, 'Title: Pièce\n\n# Acte\n\n## A\n\nx\n\n## B\n\ny\n\n# Fin\n\n'],
    ['no chapter', { title: 'Rien', chapters: [] }, 'Title: Rien\n\n'],
    ['a scene text kept unchanged', { title: 'T', chapters: [{ title: 'C', scenes: [{ title: 'S', text: 'INT. CAFÉ\r\n\n[[note]] *x*\n' }] }] }, 'Title: T\n\n# C\n\n## S\n\nINT. CAFÉ\r\n\n[[note]] *x*\n'],
  ])('writes %s with its exact separators', (_, manuscript, expected) => {
    expect(fountain(manuscript as ExportManuscript)).toBe(expected);
  });

  it('gives six non-empty lines separated by single empty lines for the two-scene act', () => {
    const lines = fountain(ACTE).split('\n');
    expect(lines.filter((_, i) => i % 2 === 0)).toEqual(['Title: Pièce', '# Acte', '## A', 'x', '## B', 'y']);
    expect(lines.filter((_, i) => i % 2 === 1).every((line) => line === '')).toBe(true);
  });

  it.each([
    ['a line feed in the work title', { ...ACTE, title: 'a\nb' }],
    ['a carriage return in a chapter title', { ...ACTE, chapters: [{ title: 'a\rb', scenes: [] }] }],
    ['a NUL in a scene title', { ...ACTE, chapters: [{ title: 'C', scenes: [{ title: '\u0000', text: '' }] }] }],
    ['a NUL in a scene text', { ...ACTE, chapters: [{ title: 'C', scenes: [{ title: 'S', text: 'a\u0000' }] }] }],
  ])('refuses %s', (_, manuscript) => {
    expect(() => writeFountainDocument(manuscript)).toThrow('VELM_EXPORT_CHARACTERS');
  });
});

describe('the export worker’s answer', () => {
  const request = (fields: Record<string, unknown>) => answerExportRequest({ manuscript: ACTE, language: 'fr', format: 'docx', layout: 'review', ...fields });
  const bytesOf = (answer: ReturnType<typeof answerExportRequest>) => {
    if (!('bytes' in answer)) throw new Error(`no bytes: ${answer.error}`);
    return answer.bytes;
  };

  it('sends "screenplay" and "fountain" to their writers and any other format to the Word writer, with its layout', () => {
    expect(strFromU8(bytesOf(request({ format: 'fountain' })))).toBe(fountain(ACTE));
    for (const format of ['docx', 'odt', undefined]) {
      expect(Object.keys(unzipSync(bytesOf(request({ format }))))).toContain('word/document.xml');
    }
    expect(strFromU8(bytesOf(request({ format: 'screenplay', language: 'en' })))).toMatch(/^<!doctype html><html lang="en">/);
    const reading = strFromU8(unzipSync(bytesOf(request({ layout: 'reading' })))['word/document.xml']);
    expect(reading).toContain('<w:pgSz w:w="8391" w:h="11906"/>');
  });

  it.each([
    ['a request that is no object', 'docx', null, 'VELM_EXPORT_FAILED'],
    ['a manuscript that is no manuscript', 'docx', { manuscript: { title: 1 } }, 'VELM_EXPORT_FAILED'],
    ['an unknown language', 'docx', { language: 'de' }, 'VELM_EXPORT_LANGUAGE'],
    ['an unknown language for the screenplay', 'screenplay', { language: 'de' }, 'VELM_EXPORT_LANGUAGE'],
    ['an open note', 'screenplay', { manuscript: { title: 't', chapters: [{ title: 'c', scenes: [{ title: 's', text: '[[' }] }] } }, 'VELM_SCREENPLAY_SYNTAX'],
    ['an unknown layout', 'docx', { layout: 'poster' }, 'VELM_EXPORT_LAYOUT'],
    ['a series of an unknown kind', 'fountain', { manuscript: { ...ACTE, series: { kind: 'saga', seasons: [] } } }, 'VELM_INVALID_SERIES'],
    ['a scene past the scene limit', 'fountain', { manuscript: { title: 't', chapters: [{ title: 'c', scenes: Array(10_001).fill({ title: '', text: '' }) }] } }, 'VELM_EXPORT_LIMIT'],
    ['a refused character', 'docx', { manuscript: { title: '\u000b', chapters: [] } }, 'VELM_EXPORT_CHARACTERS'],
  ])('answers %s with its code', (_, format, fields, code) => {
    const answer = fields === null ? answerExportRequest(null) : request({ format, ...fields });
    expect(answer).toEqual({ error: code });
  });
});
