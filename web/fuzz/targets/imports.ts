// Manuscript imports.
//
// Word archive: a real archive (fflate, stored or deflated) with extra entries, bytes changed and
// the end cut. The strict walk must refuse with an import code or answer parts that are exactly what
// an independent reader (fflate's) finds under those names.
// Entries it does not read are never inflated, so damage there is not compared.
//
// Markdown: random text must give a draft or an import refusal; a draft must fill an empty work,
// and that work's own manuscript must read back as the same draft.
import fc from 'fast-check';
import { unzipSync, zipSync } from 'fflate';
import * as Y from 'yjs';
import { readWordArchive } from '../../src/files/import/wordArchive';
import { readManuscriptFile, readMarkdown } from '../../src/files/import/readManuscriptFile';
import { manuscriptText } from '../../src/model/manuscript';
import { importIntoEmptyWork, numberRepeatedChapters } from '../../src/model/operations/drafts';
import { readWork } from '../../src/model/work';
import { isCleanRefusal, type FuzzTarget } from '../support';

const encode = (text: string) => new TextEncoder().encode(text);
const W = 'http://schemas.openxmlformats.org/wordprocessingml/2006/main';
const PARTS = new Set(['word/document.xml', 'word/styles.xml', 'word/numbering.xml']);

export interface ArchiveRecipe {
  body: string;
  extra: [string, string][];
  stored: boolean;
  mutations: { at: number; value: number }[];
  cut: number | null;
}

export const wordArchiveTarget: FuzzTarget<ArchiveRecipe> = {
  name: 'word_archive',
  recipe: fc.record({
    body: fc.string({ maxLength: 200 }),
    extra: fc.array(
      fc.tuple(fc.oneof(fc.constantFrom('word/numbering.xml', 'word/styles.xml', '../x', 'a/../b', 'word\\document.xml', 'é.xml'), fc.string({ maxLength: 12 })), fc.string({ maxLength: 40 })),
      { maxLength: 3 },
    ),
    stored: fc.boolean(),
    mutations: fc.array(fc.record({ at: fc.nat(), value: fc.integer({ min: 0, max: 255 }) }), { maxLength: 3 }),
    cut: fc.option(fc.nat(), { nil: null, freq: 6 }),
  }),
  async check(recipe) {
    const files: Record<string, Uint8Array> = {
      '[Content_Types].xml': encode('<Types/>'),
      'word/document.xml': encode(`<w:document xmlns:w="${W}"><w:body><w:p><w:r><w:t>${recipe.body}</w:t></w:r></w:p></w:body></w:document>`),
    };
    for (const [name, text] of recipe.extra) if (name !== '') files[name] = encode(text);
    let bytes = zipSync(files, { level: recipe.stored ? 0 : 6 });
    for (const { at, value } of recipe.mutations) bytes[at % bytes.length] = value;
    if (recipe.cut !== null) bytes = bytes.subarray(0, recipe.cut % (bytes.length + 1));
    let parts;
    try {
      parts = await readWordArchive(bytes.slice());
    } catch (error) {
      if (!isCleanRefusal(error)) throw new Error(`an unclear refusal: ${String(error)}`);
      return;
    }
    let reference: Record<string, Uint8Array>;
    try {
      // Only the parts the walk reads: other entries are never inflated, so damage there is no fault.
      reference = unzipSync(bytes, { filter: (file) => PARTS.has(file.name) });
    } catch (error) {
      throw new Error(`accepted an archive the reference reader refuses: ${String(error)}`);
    }
    const text = (name: string) => (reference[name] ? new TextDecoder().decode(reference[name]) : '');
    if (parts.document !== text('word/document.xml')) throw new Error('the document part differs from the reference reading');
    if (parts.styles !== text('word/styles.xml')) throw new Error('the styles part differs from the reference reading');
    if (parts.numbering !== text('word/numbering.xml')) throw new Error('the numbering part differs from the reference reading');
  },
};

const line = fc.oneof(
  fc.string({ maxLength: 20 }),
  fc.constantFrom('# Titre', '## Chapitre', '### Scène', '##', '## ', '```', '~~~', '', '\\## pas un titre', '#### quatre', '  ## indenté'),
  fc.string({ maxLength: 8 }).map((s) => `## ${s}`),
  fc.string({ maxLength: 8 }).map((s) => `### ${s}`),
);

export const markdownTarget: FuzzTarget<string[]> = {
  name: 'markdown_import',
  recipe: fc.array(line, { maxLength: 24 }),
  async check(lines) {
    const source = lines.join('\n').replace(/\r\n?/g, '\n');
    let draft;
    try {
      draft = numberRepeatedChapters(readMarkdown(source, 'Notes'));
    } catch (error) {
      if (!isCleanRefusal(error)) throw new Error(`an unclear refusal: ${String(error)}`);
      return;
    }
    const document = new Y.Doc();
    try {
      importIntoEmptyWork(document, draft);
    } catch (error) {
      if (!isCleanRefusal(error)) throw new Error(`a draft the import cannot take, unclearly: ${String(error)}`);
      return;
    }
    const manuscript = manuscriptText(readWork(document));
    const again = numberRepeatedChapters(readMarkdown(manuscript.replace(/\r\n?/g, '\n'), 'Notes'));
    if (JSON.stringify(again) !== JSON.stringify(draft)) {
      throw new Error(`the work's own manuscript reads back otherwise: ${JSON.stringify(draft)} → ${JSON.stringify(again)}`);
    }
  },
};

export interface TextFileRecipe {
  bytes: number[];
  extension: string;
  marked: boolean;
}

// Plain text and Fountain files are taken whole: their one scene holds the file's text, made LF.
export const textFileTarget: FuzzTarget<TextFileRecipe> = {
  name: 'text_import',
  recipe: fc.record({
    bytes: fc.oneof(
      fc.array(fc.integer({ min: 0, max: 255 }), { maxLength: 60 }),
      fc.string({ maxLength: 40 }).map((s) => [...new TextEncoder().encode(s.replace(/a/g, '\r\n'))]),
    ),
    extension: fc.constantFrom('.txt', '.fountain', '.TXT', '.md', '.rtf', ''),
    marked: fc.boolean(),
  }),
  async check({ bytes, extension, marked }) {
    const content = Uint8Array.from([...(marked ? [0xef, 0xbb, 0xbf] : []), ...bytes]);
    const file = new File([content], `Pilote${extension}`);
    let draft;
    try {
      draft = await readManuscriptFile(file);
    } catch (error) {
      // A text that is not UTF-8 fails with the decoder's own error, as the reader says.
      if (!isCleanRefusal(error, ['TypeError'])) throw new Error(`an unclear refusal: ${String(error)}`);
      return;
    }
    if (!/\.(txt|fountain)$/i.test(extension)) return;
    let text = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true }).decode(content);
    if (text.startsWith('\uFEFF')) text = text.slice(1);
    text = text.replace(/\r\n?/g, '\n');
    const scenes = draft.chapters.flatMap((chapter) => chapter.scenes);
    if (draft.title !== 'Pilote' || scenes.length !== 1 || scenes[0].text !== text) throw new Error('a text file was not taken whole');
  },
};
