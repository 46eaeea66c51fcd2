import { describe, expect, it } from 'vitest';
import { strFromU8, unzipSync } from 'fflate';
import { EXPORT_CHARACTER_LIMIT, type ExportManuscript } from '../../shared/exportManuscript';
import { WORD_ITEM_LIMIT, writeWordDocument } from './wordDocument';
import { crc32, writeStoredZip } from './storedZip';

const PART_NAMES = ['[Content_Types].xml', '_rels/.rels', 'word/document.xml', 'word/_rels/document.xml.rels', 'word/styles.xml'];

const oneScene = (text: string, title = 'Titre'): ExportManuscript => ({
  title,
  chapters: [{ title: 'Chapitre', scenes: [{ title: 'Scène', text }] }],
});

const parts = (bytes: Uint8Array) => unzipSync(bytes);
const documentXml = (bytes: Uint8Array) => strFromU8(parts(bytes)['word/document.xml']);
/** The paragraphs of the scene text: those after the scene's heading, before the section properties. */
const textParagraphs = (bytes: Uint8Array) =>
  documentXml(bytes).split('<w:pStyle w:val="Heading2"/></w:pPr><w:r><w:t xml:space="preserve">Scène</w:t></w:r></w:p>')[1].split('<w:sectPr>')[0];

const t = (text: string) => `<w:t xml:space="preserve">${text}</w:t>`;

describe('the Word writer', () => {
  it.each([
    ['a tab', 'a\tb', `<w:p><w:r>${t('a')}<w:tab/>${t('b')}</w:r></w:p>`],
    ['an empty line', 'a\n\nb', `<w:p><w:r>${t('a')}</w:r></w:p><w:p><w:r>${t('')}</w:r></w:p><w:p><w:r>${t('b')}</w:r></w:p>`],
    ['a carriage return', 'a\rb', `<w:p><w:r>${t('a&#13;b')}</w:r></w:p>`],
    ['markup characters and quotes', `<b>&"'`, `<w:p><w:r>${t(`&lt;b&gt;&amp;"'`)}</w:r></w:p>`],
    ['U+FFFD and a surrogate pair', '\ufffd 😀', `<w:p><w:r>${t('\ufffd 😀')}</w:r></w:p>`],
    ['an empty text', '', `<w:p><w:r>${t('')}</w:r></w:p>`],
  ])('writes %s as it is', (_, text, expected) => {
    expect(textParagraphs(writeWordDocument(oneScene(text), 'fr'))).toBe(expected);
  });

  it.each([
    ['U+000B', 'a\u000bb'],
    ['U+0000', '\u0000'],
    ['U+000C', '\u000c'],
    ['U+001F', '\u001f'],
    ['U+FFFE', '\ufffe'],
    ['U+FFFF', 'x\uffff'],
    ['a lone high surrogate', 'a\ud83d'],
    ['a lone low surrogate', '\ude00b'],
    ['two high surrogates', '\ud83d\ud83d\ude00'],
  ])('refuses %s in a scene, and in a title', (_, text) => {
    expect(() => writeWordDocument(oneScene(text), 'fr')).toThrow('VELM_EXPORT_CHARACTERS');
    expect(() => writeWordDocument(oneScene('ok', text), 'en')).toThrow('VELM_EXPORT_CHARACTERS');
  });

  it('writes a title holding a carriage return with the character reference', () => {
    expect(documentXml(writeWordDocument(oneScene('x', 'Un\rDeux'), 'fr'))).toContain(
      `<w:p><w:pPr><w:pStyle w:val="Title"/><w:spacing w:before="1440"/></w:pPr><w:r>${t('Un&#13;Deux')}</w:r></w:p>`,
    );
  });

  it('gives the title page, a page-broken heading per chapter and the extra properties to the first line only', () => {
    const manuscript: ExportManuscript = {
      title: 'Livre',
      chapters: [
        { title: 'Un\nbis', scenes: [] },
        { title: 'Deux', scenes: [] },
      ],
    };
    const body = documentXml(writeWordDocument(manuscript, 'fr')).split('<w:body>')[1].split('<w:sectPr>')[0];
    expect(body).toBe(
      `<w:p><w:pPr><w:pStyle w:val="Title"/><w:spacing w:before="1440"/></w:pPr><w:r>${t('Livre')}</w:r></w:p>` +
        `<w:p><w:pPr><w:pStyle w:val="Heading1"/><w:pageBreakBefore/></w:pPr><w:r>${t('Un')}</w:r></w:p>` +
        `<w:p><w:pPr><w:pStyle w:val="Heading1"/></w:pPr><w:r>${t('bis')}</w:r></w:p>` +
        `<w:p><w:pPr><w:pStyle w:val="Heading1"/><w:pageBreakBefore/></w:pPr><w:r>${t('Deux')}</w:r></w:p>`,
    );
  });

  it.each([
    ['fr', 'review', '<w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="1440" w:right="1440" w:bottom="1440" w:left="1440" w:header="720" w:footer="720" w:gutter="0"/>', 'fr-FR', 24, 480, 0, 32, 26],
    ['en', 'review', '<w:pgSz w:w="12240" w:h="15840"/><w:pgMar w:top="1440" w:right="1440" w:bottom="1440" w:left="1440" w:header="720" w:footer="720" w:gutter="0"/>', 'en-US', 24, 480, 0, 32, 26],
    ['fr', 'reading', '<w:pgSz w:w="8391" w:h="11906"/><w:pgMar w:top="1134" w:right="1020" w:bottom="1134" w:left="1020" w:header="720" w:footer="720" w:gutter="0"/>', 'fr-FR', 22, 288, 240, 28, 24],
    ['en', 'reading', '<w:pgSz w:w="8391" w:h="11906"/><w:pgMar w:top="1134" w:right="1020" w:bottom="1134" w:left="1020" w:header="720" w:footer="720" w:gutter="0"/>', 'en-US', 22, 288, 240, 28, 24],
  ] as const)('lays out %s %s pages', (language, layout, section, lang, body, line, indent, h1, h2) => {
    const package_ = parts(writeWordDocument(oneScene('x'), language, layout));
    expect(strFromU8(package_['word/document.xml'])).toContain(`<w:sectPr>${section}</w:sectPr></w:body></w:document>`);
    const styles = strFromU8(package_['word/styles.xml']);
    expect(styles).toContain(`<w:sz w:val="${body}"/><w:szCs w:val="${body}"/><w:lang w:val="${lang}"/>`);
    expect(styles).toContain(`<w:spacing w:after="0" w:line="${line}" w:lineRule="auto"/><w:ind w:firstLine="${indent}"/>`);
    expect(styles).toMatch(new RegExp(`w:styleId="Heading1">.*?<w:b/><w:sz w:val="${h1}"/>`));
    expect(styles).toMatch(new RegExp(`w:styleId="Heading2">.*?<w:b/><w:sz w:val="${h2}"/>`));
  });

  it('refuses a language or layout it does not know', () => {
    expect(() => writeWordDocument(oneScene('x'), 'de' as 'fr')).toThrow('VELM_EXPORT_LANGUAGE');
    expect(() => writeWordDocument(oneScene('x'), 'fr', 'poster' as 'review')).toThrow('VELM_EXPORT_LAYOUT');
  });

  // Title, chapter, scene title and scene text are four requests; each tab or line feed is one item more.
  it.each([
    ['tabs', '\t', WORD_ITEM_LIMIT - 4, true],
    ['tabs', '\t', WORD_ITEM_LIMIT - 3, false],
    ['line feeds (100,000 paragraphs)', '\n', WORD_ITEM_LIMIT - 4, true],
    ['line feeds', '\n', WORD_ITEM_LIMIT - 3, false],
  ])('counts %s: %i of them pass: %s', (_, separator, count, passes) => {
    const write = () => writeWordDocument(oneScene(separator.repeat(count)), 'fr');
    if (passes) expect(documentXml(write()).split('<w:p>').length - 1).toBe(separator === '\n' ? 100_000 : 4);
    else expect(write).toThrow('VELM_EXPORT_LIMIT');
  });

  it('runs the manuscript check: 10,000 scenes and 8,388,608 characters pass, one more fails', () => {
    const scenes = (count: number) => ({
      title: 'T',
      chapters: [{ title: 'C', scenes: Array.from({ length: count }, () => ({ title: 's', text: '' })) }],
    });
    expect(parts(writeWordDocument(scenes(10_000), 'fr'))['word/document.xml'].length).toBeGreaterThan(10_000 * 40);
    expect(() => writeWordDocument(scenes(10_001), 'fr')).toThrow('VELM_EXPORT_LIMIT');
    const sized = (size: number) => oneScene('é'.repeat(size - 'Titre'.length - 'Chapitre'.length - 'Scène'.length));
    expect(writeWordDocument(sized(EXPORT_CHARACTER_LIMIT), 'en').length).toBeGreaterThan(2 * EXPORT_CHARACTER_LIMIT);
    expect(() => writeWordDocument(sized(EXPORT_CHARACTER_LIMIT + 1), 'en')).toThrow('VELM_EXPORT_LIMIT');
    expect(() => writeWordDocument({ title: 'x', chapters: [], series: { kind: 'film', seasons: [] } } as never, 'fr')).toThrow(
      'VELM_INVALID_SERIES',
    );
  });

  it('writes the five parts in order, as a stored archive whose end record is its last 22 bytes', () => {
    const bytes = writeWordDocument(oneScene('Là-bas.'), 'fr');
    expect(Object.keys(parts(bytes))).toEqual(PART_NAMES);
    const view = new DataView(bytes.buffer);
    const end = bytes.length - 22;
    expect(view.getUint32(end, true)).toBe(0x06054b50);
    expect([view.getUint16(end + 8, true), view.getUint16(end + 10, true), view.getUint16(end + 20, true)]).toEqual([5, 5, 0]);
    const directory = view.getUint32(end + 16, true);
    expect(directory + view.getUint32(end + 12, true)).toBe(end);
    // Every part's local header: stored, UTF-8 names, the 1980 date, both sizes equal.
    let at = 0;
    for (const name of PART_NAMES) {
      expect(view.getUint32(at, true)).toBe(0x04034b50);
      expect([view.getUint16(at + 4, true), view.getUint16(at + 6, true), view.getUint16(at + 8, true), view.getUint16(at + 12, true)]).toEqual([20, 0x0800, 0, 33]);
      const size = view.getUint32(at + 18, true);
      expect(view.getUint32(at + 22, true)).toBe(size);
      expect(new TextDecoder().decode(bytes.subarray(at + 30, at + 30 + name.length))).toBe(name);
      expect(view.getUint32(at + 14, true)).toBe(crc32(bytes.subarray(at + 30 + name.length, at + 30 + name.length + size)));
      at += 30 + name.length + size;
    }
    expect(at).toBe(directory);
    for (const part of Object.values(parts(bytes))) {
      expect(strFromU8(part)).toMatch(/^<\?xml version="1\.0" encoding="UTF-8" standalone="yes"\?></);
    }
  });
});

describe('the stored archive', () => {
  it('computes the CRC-32 of ISO-HDLC', () => {
    expect(crc32(new TextEncoder().encode('123456789'))).toBe(0xcbf43926);
    expect(crc32(new Uint8Array())).toBe(0);
  });

  it('refuses an archive past its limit before writing it, and takes one of exactly the limit', () => {
    const part = { name: new TextEncoder().encode('a'), data: new Uint8Array(10) };
    const size = 22 + 76 + 2 + 10;
    expect(writeStoredZip([part], size).length).toBe(size);
    expect(() => writeStoredZip([part], size - 1)).toThrow('VELM_EXPORT_LIMIT');
  });
});
