// The Word writer: an `ExportManuscript` as a small Office Open XML word-processing package (title,
// a page-broken heading per chapter, a heading per scene, the texts as plain paragraphs) in Times New
// Roman, in one of two layouts, written as a stored ZIP of five parts.
import { checkExportManuscript, type ExportManuscript } from '../../shared/exportManuscript';
import type { Language } from '../../shared/language';
import { writeStoredZip } from './storedZip';

export type WordLayout = 'review' | 'reading';

/** Largest package the writer hands back, in bytes (64 MiB). */
export const WORD_PACKAGE_LIMIT = 67_108_864;
export const WORD_PARAGRAPH_LIMIT = 100_000;
/** Paragraph requests plus the line breaks and tabs of their texts. */
export const WORD_ITEM_LIMIT = 100_000;

interface LayoutSettings {
  page: (language: Language) => { width: number; height: number };
  margins: { vertical: number; horizontal: number };
  bodySize: number;
  lineSpacing: number;
  firstLine: number;
  heading1: number;
  heading2: number;
}

// Lengths in twentieths of a point, sizes in half-points.
const LAYOUTS: Readonly<Record<WordLayout, LayoutSettings>> = {
  review: {
    page: (language) => (language === 'fr' ? { width: 11906, height: 16838 } : { width: 12240, height: 15840 }),
    margins: { vertical: 1440, horizontal: 1440 },
    bodySize: 24,
    lineSpacing: 480,
    firstLine: 0,
    heading1: 32,
    heading2: 26,
  },
  reading: {
    page: () => ({ width: 8391, height: 11906 }),
    margins: { vertical: 1134, horizontal: 1020 },
    bodySize: 22,
    lineSpacing: 288,
    firstLine: 240,
    heading1: 28,
    heading2: 24,
  },
};

const DOCUMENT_LANGUAGE: Readonly<Record<Language, string>> = { fr: 'fr-FR', en: 'en-US' };

const DECLARATION = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>';
const MAIN = 'http://schemas.openxmlformats.org/wordprocessingml/2006/main';
const RELATIONSHIPS = 'http://schemas.openxmlformats.org/package/2006/relationships';
const OFFICE_RELATIONSHIP = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships';
const WORDPROCESSING = 'application/vnd.openxmlformats-officedocument.wordprocessingml';

// Characters XML 1.0 cannot carry, and surrogates without their other half.
const REFUSED = /[\u0000-\u0008\u000b\u000c\u000e-\u001f\ufffe\uffff]|[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/;
const ESCAPED = /[&<>\r]/g;
const ENTITIES: Readonly<Record<string, string>> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '\r': '&#13;' };

/** The text of one `w:t`: refused characters fail the export; nothing is dropped or replaced. */
function escapeText(text: string): string {
  if (REFUSED.test(text)) throw new Error('VELM_EXPORT_CHARACTERS');
  return text.replace(ESCAPED, (character) => ENTITIES[character]);
}

class Body {
  private readonly xml: string[] = [];
  private paragraphs = 0;
  private items = 0;

  /** One paragraph per line of `text`; `extra` goes on the first one only. */
  add(text: string, style: string | undefined, extra = ''): void {
    this.items += 1;
    for (let i = 0; i < text.length; i++) {
      const unit = text.charCodeAt(i);
      if (unit === 10 || unit === 9) this.items += 1;
    }
    if (this.items > WORD_ITEM_LIMIT) throw new Error('VELM_EXPORT_LIMIT');
    const styled = style === undefined ? '' : `<w:pStyle w:val="${style}"/>`;
    let first = true;
    for (const line of text.split('\n')) {
      if (this.paragraphs >= WORD_PARAGRAPH_LIMIT) throw new Error('VELM_EXPORT_LIMIT');
      this.paragraphs += 1;
      const properties = styled + (first ? extra : '');
      first = false;
      const run = line
        .split('\t')
        .map((part) => `<w:t xml:space="preserve">${escapeText(part)}</w:t>`)
        .join('<w:tab/>');
      this.xml.push(properties === '' ? `<w:p><w:r>${run}</w:r></w:p>` : `<w:p><w:pPr>${properties}</w:pPr><w:r>${run}</w:r></w:p>`);
    }
  }

  toString(): string {
    return this.xml.join('');
  }
}

function contentTypes(): string {
  return (
    `${DECLARATION}<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">` +
    '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>' +
    '<Default Extension="xml" ContentType="application/xml"/>' +
    `<Override PartName="/word/document.xml" ContentType="${WORDPROCESSING}.document.main+xml"/>` +
    `<Override PartName="/word/styles.xml" ContentType="${WORDPROCESSING}.styles+xml"/>` +
    '</Types>'
  );
}

const relationships = (id: string, type: string, target: string) =>
  `${DECLARATION}<Relationships xmlns="${RELATIONSHIPS}">` +
  `<Relationship Id="${id}" Type="${OFFICE_RELATIONSHIP}/${type}" Target="${target}"/></Relationships>`;

function documentPart(body: string, settings: LayoutSettings, language: Language): string {
  const { width, height } = settings.page(language);
  const { vertical, horizontal } = settings.margins;
  return (
    `${DECLARATION}<w:document xmlns:w="${MAIN}"><w:body>${body}` +
    `<w:sectPr><w:pgSz w:w="${width}" w:h="${height}"/>` +
    `<w:pgMar w:top="${vertical}" w:right="${horizontal}" w:bottom="${vertical}" w:left="${horizontal}" w:header="720" w:footer="720" w:gutter="0"/>` +
    '</w:sectPr></w:body></w:document>'
  );
}

const heading = (id: string, name: string, level: number, size: number) =>
  `<w:style w:type="paragraph" w:styleId="${id}"><w:name w:val="${name}"/><w:basedOn w:val="Normal"/><w:next w:val="Normal"/><w:qFormat/>` +
  `<w:pPr><w:keepNext/><w:spacing w:before="360" w:after="180" w:line="240" w:lineRule="auto"/><w:ind w:firstLine="0"/><w:outlineLvl w:val="${level}"/></w:pPr>` +
  `<w:rPr><w:b/><w:sz w:val="${size}"/><w:szCs w:val="${size}"/></w:rPr></w:style>`;

function stylesPart(settings: LayoutSettings, language: Language): string {
  const font = 'Times New Roman';
  return (
    `${DECLARATION}<w:styles xmlns:w="${MAIN}">` +
    '<w:docDefaults><w:rPrDefault><w:rPr>' +
    `<w:rFonts w:ascii="${font}" w:hAnsi="${font}" w:eastAsia="${font}" w:cs="${font}"/><w:color w:val="000000"/>` +
    `<w:sz w:val="${settings.bodySize}"/><w:szCs w:val="${settings.bodySize}"/><w:lang w:val="${DOCUMENT_LANGUAGE[language]}"/>` +
    '</w:rPr></w:rPrDefault><w:pPrDefault><w:pPr><w:widowControl/>' +
    `<w:spacing w:after="0" w:line="${settings.lineSpacing}" w:lineRule="auto"/><w:ind w:firstLine="${settings.firstLine}"/>` +
    '</w:pPr></w:pPrDefault></w:docDefaults>' +
    '<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/></w:style>' +
    '<w:style w:type="paragraph" w:styleId="Title"><w:name w:val="Title"/><w:basedOn w:val="Normal"/><w:next w:val="Normal"/><w:qFormat/>' +
    '<w:pPr><w:spacing w:after="180" w:line="288" w:lineRule="auto"/><w:ind w:firstLine="0"/><w:jc w:val="center"/></w:pPr>' +
    '<w:rPr><w:sz w:val="44"/><w:szCs w:val="44"/></w:rPr></w:style>' +
    heading('Heading1', 'heading 1', 0, settings.heading1) +
    heading('Heading2', 'heading 2', 1, settings.heading2) +
    '</w:styles>'
  );
}

/**
 * The .docx package of `manuscript` in `language` ("fr": A4 review pages, "en": US Letter) and
 * `layout` (reading pages are A5 in both). Fails with `VELM_INVALID_SERIES` or `VELM_EXPORT_LIMIT`
 * from the manuscript check, `VELM_EXPORT_LANGUAGE`, `VELM_EXPORT_LAYOUT`, `VELM_EXPORT_LIMIT` past
 * 100,000 paragraphs or items or 64 MiB, and `VELM_EXPORT_CHARACTERS` for a character XML refuses.
 */
export function writeWordDocument(manuscript: ExportManuscript, language: Language, layout: WordLayout = 'review'): Uint8Array {
  checkExportManuscript(manuscript);
  if (language !== 'fr' && language !== 'en') throw new Error('VELM_EXPORT_LANGUAGE');
  if (layout !== 'review' && layout !== 'reading') throw new Error('VELM_EXPORT_LAYOUT');
  const settings = LAYOUTS[layout];
  const body = new Body();
  body.add(manuscript.title, 'Title', '<w:spacing w:before="1440"/>');
  for (const chapter of manuscript.chapters) {
    body.add(chapter.title, 'Heading1', '<w:pageBreakBefore/>');
    for (const scene of chapter.scenes) {
      body.add(scene.title, 'Heading2');
      body.add(scene.text, undefined);
    }
  }
  const utf8 = new TextEncoder();
  const part = (name: string, text: string) => ({ name: utf8.encode(name), data: utf8.encode(text) });
  return writeStoredZip(
    [
      part('[Content_Types].xml', contentTypes()),
      part('_rels/.rels', relationships('document', 'officeDocument', 'word/document.xml')),
      part('word/document.xml', documentPart(body.toString(), settings, language)),
      part('word/_rels/document.xml.rels', relationships('styles', 'styles', 'styles.xml')),
      part('word/styles.xml', stylesPart(settings, language)),
    ],
    WORD_PACKAGE_LIMIT,
  );
}
