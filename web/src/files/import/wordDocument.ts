// A Word document's paragraphs turned into a manuscript draft, on the main thread with the page's XML
// parser: level 0 paragraphs start chapters, level 1 scenes, a first Title paragraph names the work,
// everything else is scene text. Content that cannot be carried over faithfully refuses the file.
import { IMPORT_CHAPTER_LIMIT, IMPORT_SCENE_LIMIT, TITLE_LIMIT, type ManuscriptDraft } from '../../model';
import { IMPORT_CONTENT, IMPORT_FILE_LIMIT, IMPORT_SIZE, IMPORT_TEXT_LIMIT, IMPORT_UNSUPPORTED, importFailure } from './codes';
import type { WordParts } from './wordArchive';
import { DraftBuilder, baseTitle } from './draftBuilder';

export const WORD_MAIN_NAMESPACES = [
  'http://schemas.openxmlformats.org/wordprocessingml/2006/main',
  'http://purl.oclc.org/ooxml/wordprocessingml/main',
] as const;
const COMPATIBILITY_NAMESPACE = 'http://schemas.openxmlformats.org/markup-compatibility/2006';
const MATH_NAMESPACES = ['http://schemas.openxmlformats.org/officeDocument/2006/math', 'http://purl.oclc.org/ooxml/officeDocument/math'];

export const PARAGRAPH_LIMIT = 100_000;
export const STYLE_LIMIT = 4096;
export const STYLE_DEPTH_LIMIT = 32;

/** Body elements whose content would be lost or changed by taking only the text. */
const UNSUPPORTED_ELEMENTS = [
  'ins',
  'del',
  'moveFrom',
  'moveTo',
  'delText',
  'footnoteReference',
  'endnoteReference',
  'altChunk',
  'drawing',
  'pict',
  'object',
  'txbxContent',
  'vanish',
  'webHidden',
  'tbl',
  'sym',
  'instrText',
  'fldChar',
  'fldSimple',
];
const HIDDEN = ['vanish', 'webHidden'];

const HEADING_ID = /^(?:heading|titre) ?([12])$/i;
const ONE_DIGIT = /^[0-9]$/;
const DEFAULT_ON = new Set(['1', 'true', 'on']);

const content = () => importFailure(IMPORT_CONTENT);
const size = () => importFailure(IMPORT_SIZE);

/**
 * Parses one XML part. Raises `VELM_IMPORT_SIZE` past 8388608 units and `VELM_IMPORT_CONTENT` for a
 * DOCTYPE or ENTITY, a parser error, another root, or a namespace other than `namespace` (with none
 * given, other than the two WordprocessingML main namespaces).
 */
export function parseXmlPart(text: string, root: string, namespace?: string): XMLDocument {
  if (text.length > IMPORT_FILE_LIMIT) throw size();
  if (/<!(?:DOCTYPE|ENTITY)/i.test(text)) throw content();
  const document = new DOMParser().parseFromString(text, 'application/xml');
  if (document.getElementsByTagName('parsererror').length > 0) throw content();
  const element = document.documentElement;
  const accepted = namespace === undefined ? (WORD_MAIN_NAMESPACES as readonly string[]) : [namespace];
  if (!element || element.localName !== root || !accepted.includes(element.namespaceURI ?? '')) throw content();
  return document;
}

interface StyleRecord {
  base: string | undefined;
  level: number | undefined;
  title: boolean;
  unsupported: boolean;
}

interface ResolvedStyle {
  level: number | undefined;
  title: boolean;
}

/** The level a style id names by itself: 0 or 1 for "heading 1", "Titre2" and the like. */
function headingLevel(id: string): number | undefined {
  const match = HEADING_ID.exec(id);
  return match ? Number(match[1]) - 1 : undefined;
}

/** The reader of one document: lookups in its namespace. */
class WordReader {
  constructor(readonly ns: string) {}

  all(root: Element | Document, name: string): HTMLCollectionOf<Element> {
    return root.getElementsByTagNameNS(this.ns, name);
  }

  has(root: Element, names: readonly string[]): boolean {
    return names.some((name) => this.all(root, name).length > 0);
  }

  child(element: Element | null | undefined, name: string): Element | undefined {
    if (!element) return undefined;
    for (let node = element.firstElementChild; node; node = node.nextElementSibling) {
      if (node.localName === name && node.namespaceURI === this.ns) return node;
    }
    return undefined;
  }

  attribute(element: Element | undefined, name: string): string | undefined {
    return element?.getAttributeNS(this.ns, name) ?? undefined;
  }

  /** The `outlineLvl` of properties when it is one digit. */
  outline(properties: Element | undefined): number | undefined {
    const value = this.attribute(this.child(properties, 'outlineLvl'), 'val');
    return value !== undefined && ONE_DIGIT.test(value) ? Number(value) : undefined;
  }

  /** A paragraph's text: text runs, tabs (not the tab stops of its properties), breaks and hyphens. */
  text(paragraph: Element): string {
    let text = '';
    const walk = (element: Element, inProperties: boolean) => {
      for (let node = element.firstElementChild; node; node = node.nextElementSibling) {
        if (node.namespaceURI === this.ns) {
          switch (node.localName) {
            case 't':
              text += node.textContent ?? '';
              continue;
            case 'tab':
              if (!inProperties) text += '\t';
              break;
            case 'br':
            case 'cr':
              text += '\n';
              break;
            case 'noBreakHyphen':
              text += '\u2011';
              break;
            case 'softHyphen':
              text += '\u00AD';
              break;
          }
        }
        walk(node, inProperties || (node.localName === 'pPr' && node.namespaceURI === this.ns));
      }
    };
    walk(paragraph, false);
    return text;
  }
}

/**
 * Whether an element holds numbering that shows something. Numbering removed (list 0) or whose level
 * has no format and no text shows nothing: LibreOffice links every heading style to such an outline
 * list. Anything the numbering part does not resolve counts as shown.
 */
function numberingCheck(reader: WordReader, numbering: XMLDocument | undefined): (properties: Element) => boolean {
  const byId = (name: string, key: string) => {
    const found = new Map<string, Element>();
    if (numbering) for (const element of reader.all(numbering, name)) found.set(reader.attribute(element, key) ?? '', element);
    return found;
  };
  const lists = byId('num', 'numId');
  const abstracts = byId('abstractNum', 'abstractNumId');
  const levelOf = (parent: Element | undefined, level: string) =>
    parent && [...reader.all(parent, 'lvl')].find((element) => (reader.attribute(element, 'ilvl') ?? '') === level);
  const shows = (properties: Element) => {
    const list = reader.attribute(reader.child(properties, 'numId'), 'val');
    if (list === '0') return false;
    const level = reader.attribute(reader.child(properties, 'ilvl'), 'val') ?? '0';
    const num = list === undefined ? undefined : lists.get(list);
    const override = num && [...reader.all(num, 'lvlOverride')].find((element) => reader.attribute(element, 'ilvl') === level);
    const definition =
      levelOf(override, level) ?? levelOf(abstracts.get(reader.attribute(reader.child(num, 'abstractNumId'), 'val') ?? ''), level);
    if (!definition) return true;
    const format = reader.attribute(reader.child(definition, 'numFmt'), 'val');
    const text = reader.attribute(reader.child(definition, 'lvlText'), 'val') ?? '';
    return !(format === 'none' && text === '');
  };
  return shows;
}

function readStyles(reader: WordReader, styles: XMLDocument, shows: (properties: Element) => boolean) {
  const unsupported = (root: Element) => reader.has(root, HIDDEN) || [...reader.all(root, 'numPr')].some(shows);
  for (const defaults of reader.all(styles, 'docDefaults')) {
    if (unsupported(defaults)) throw importFailure(IMPORT_UNSUPPORTED);
  }
  const elements = reader.all(styles, 'style');
  if (elements.length > STYLE_LIMIT) throw size();
  const records = new Map<string, StyleRecord>();
  const defaults: string[] = [];
  for (const style of elements) {
    const type = reader.attribute(style, 'type');
    if (type !== 'paragraph' && type !== 'character') continue;
    const id = reader.attribute(style, 'styleId') ?? '';
    if (id === '' || records.has(id)) throw content();
    const name = reader.attribute(reader.child(style, 'name'), 'val');
    records.set(id, {
      base: reader.attribute(reader.child(style, 'basedOn'), 'val'),
      level: reader.outline(reader.child(style, 'pPr')) ?? headingLevel(id),
      title: name?.toLowerCase() === 'title' || name?.toLowerCase() === 'titre' || id === 'Title',
      unsupported: unsupported(style),
    });
    if (DEFAULT_ON.has(reader.attribute(style, 'default') ?? '')) defaults.push(id);
  }
  return { records, defaults };
}

/** Resolves style ids through their base chains, memoised; cycles and chains past 32 are refused. */
function styleResolver(records: ReadonlyMap<string, StyleRecord>): (id: string) => ResolvedStyle {
  const resolved = new Map<string, ResolvedStyle>();
  const resolve = (id: string, depth: number, open: Set<string>): ResolvedStyle => {
    const known = resolved.get(id);
    if (known) return known;
    if (open.has(id) || depth > STYLE_DEPTH_LIMIT) throw content();
    const record = records.get(id);
    let result: ResolvedStyle;
    if (!record) result = { level: headingLevel(id), title: id === 'Title' };
    else {
      if (record.unsupported) throw importFailure(IMPORT_UNSUPPORTED);
      open.add(id);
      const base = record.base !== undefined ? resolve(record.base, depth + 1, open) : { level: undefined, title: false };
      open.delete(id);
      result = { level: record.level ?? base.level, title: record.title || base.title };
    }
    resolved.set(id, result);
    return result;
  };
  return (id) => resolve(id, 1, new Set());
}

interface BodySurvey {
  unsupported: boolean;
  numbering: Element[];
  characterStyles: string[];
  /** In document order. */
  paragraphs: Element[];
  /** Paragraphs holding another paragraph. */
  nesting: Set<Element>;
}

/** One walk of the body for everything the reader looks up before reading text. */
function surveyBody(reader: WordReader, body: Element): BodySurvey {
  const survey: BodySurvey = { unsupported: false, numbering: [], characterStyles: [], paragraphs: [], nesting: new Set() };
  const unsupported = new Set(UNSUPPORTED_ELEMENTS);
  const walk = (element: Element, paragraph: Element | undefined) => {
    for (let node = element.firstElementChild; node; node = node.nextElementSibling) {
      let inside = paragraph;
      const name = node.localName;
      if (node.namespaceURI === reader.ns) {
        if (unsupported.has(name)) survey.unsupported = true;
        else if (name === 'numPr') survey.numbering.push(node);
        else if (name === 'rStyle') survey.characterStyles.push(reader.attribute(node, 'val') ?? '');
        else if (name === 'p') {
          if (paragraph) survey.nesting.add(paragraph);
          survey.paragraphs.push(node);
          inside = node;
        }
      } else if (
        (name === 'AlternateContent' && node.namespaceURI === COMPATIBILITY_NAMESPACE) ||
        (name === 'oMath' && MATH_NAMESPACES.includes(node.namespaceURI ?? ''))
      ) {
        survey.unsupported = true;
      }
      walk(node, inside);
    }
  };
  walk(body, undefined);
  return survey;
}

/** A heading's text, trimmed; blank or past 160 units refuses the file. */
function headingTitle(text: string): string {
  const title = text.trim();
  if (title === '' || title.length > TITLE_LIMIT) throw size();
  return title;
}

/**
 * The draft of a Word document. Raises `VELM_IMPORT_SIZE`, `VELM_IMPORT_CONTENT` and
 * `VELM_IMPORT_UNSUPPORTED` (tracked changes, notes, fields, drawings, tables, numbering, hidden text).
 */
export function readWordDocument(fileName: string, parts: WordParts): ManuscriptDraft {
  const document = parseXmlPart(parts.document, 'document');
  const reader = new WordReader(document.documentElement.namespaceURI!);
  const bodies = reader.all(document, 'body');
  if (bodies.length !== 1) throw content();
  const body = bodies[0];
  const shows = numberingCheck(reader, parts.numbering === '' ? undefined : parseXmlPart(parts.numbering, 'numbering', reader.ns));
  const survey = surveyBody(reader, body);
  if (survey.unsupported || survey.numbering.some(shows)) throw importFailure(IMPORT_UNSUPPORTED);
  if (survey.paragraphs.length > PARAGRAPH_LIMIT) throw size();

  const { records, defaults } =
    parts.styles === '' ? { records: new Map<string, StyleRecord>(), defaults: [] } : readStyles(reader, parseXmlPart(parts.styles, 'styles', reader.ns), shows);
  const resolve = styleResolver(records);
  // Every style the text can show through is checked before any text is read.
  for (const id of defaults) resolve(id);
  for (const id of survey.characterStyles) resolve(id);

  const draft = new DraftBuilder(baseTitle(fileName));
  let scene: { title: string | undefined; lines: string[] } | undefined;
  const closeScene = () => {
    if (scene) draft.addScene(scene.title, scene.lines.join('\n'));
    scene = undefined;
  };
  const startScene = (title: string | undefined) => {
    if (draft.sceneCount >= IMPORT_SCENE_LIMIT) throw size();
    const chapter = draft.currentChapter();
    scene = { title: title ?? chapter.title, lines: [] };
  };
  let titleTaken = false;
  let contentSeen = false;
  let total = 0;
  for (const paragraph of survey.paragraphs) {
    if (survey.nesting.has(paragraph)) throw content();
    const text = reader.text(paragraph);
    total += text.length + 1;
    if (total > IMPORT_TEXT_LIMIT) throw size();
    const properties = reader.child(paragraph, 'pPr');
    const style = resolve(reader.attribute(reader.child(properties, 'pStyle'), 'val') ?? '');
    const level = reader.outline(properties) ?? style.level;
    if (style.title && !titleTaken && !contentSeen && draft.chapterCount === 0) {
      draft.title = headingTitle(text);
      titleTaken = true;
    } else if (level === 0) {
      closeScene();
      if (draft.chapterCount >= IMPORT_CHAPTER_LIMIT) throw size();
      draft.startChapter(headingTitle(text));
      contentSeen = true;
    } else if (level === 1) {
      closeScene();
      startScene(headingTitle(text));
      contentSeen = true;
    } else {
      if (!scene) startScene(undefined);
      scene!.lines.push(text);
      if (text.trim() !== '') contentSeen = true;
    }
  }
  closeScene();
  return draft.finish();
}
