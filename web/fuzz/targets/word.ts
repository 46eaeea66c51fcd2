// Word documents through both of the workshop's Word code paths, in the page (the reader needs the
// page's DOMParser): a random manuscript written by the Word writer and read back by the import must
// give the same title, chapters, scenes and texts; the writer's refusals are its VELM codes. The same
// documents with their XML damaged must be refused with an import code, never otherwise.
import fc from 'fast-check';
import { writeWordDocument } from '../../src/files/export/wordDocument';
import { readWordArchive } from '../../src/files/import/wordArchive';
import { readWordDocument } from '../../src/files/import/wordDocument';
import type { ExportManuscript } from '../../src/shared/exportManuscript';
import { isCleanRefusal, type FuzzTarget } from '../support-core';

const text = fc.string({ unit: fc.oneof(fc.constantFrom('a', 'é', ' ', '\t', '\n', '&', '<', '>', '"', '😀', '\u00a0', '—', '\r', '\u000b', '\ufffd'), fc.string({ minLength: 1, maxLength: 1 })), maxLength: 30 });
// Titles as the work holds them: never blank.
const title = fc.string({ unit: fc.oneof(fc.constantFrom('a', 'É', ' ', '&', '<', '—', '😀'), fc.string({ minLength: 1, maxLength: 1 })), minLength: 1, maxLength: 12 }).filter((t) => t.trim() !== '');

export interface WordRecipe {
  manuscript: ExportManuscript;
  language: 'fr' | 'en';
  layout: 'review' | 'reading';
  damage: { at: number; insert: string } | null;
}

export const wordDocumentTarget: FuzzTarget<WordRecipe> = {
  name: 'word_document',
  recipe: fc.record({
    manuscript: fc.record({
      title,
      chapters: fc.array(fc.record({ title, scenes: fc.array(fc.record({ title, text }), { minLength: 1, maxLength: 3 }) }), { minLength: 1, maxLength: 3 }),
    }),
    language: fc.constantFrom('fr' as const, 'en' as const),
    layout: fc.constantFrom('review' as const, 'reading' as const),
    damage: fc.option(
      fc.record({ at: fc.nat(), insert: fc.constantFrom('<!DOCTYPE x [<!ENTITY e "y">]>', '&e;', '<w:p>', '</w:body>', '<w:tbl/>', '<w:del/>', '\u0000', '<', '<?x?>', ']]>') }),
      { nil: null, freq: 3 },
    ),
  }),
  async check({ manuscript, language, layout, damage }) {
    let bytes: Uint8Array;
    try {
      bytes = writeWordDocument(manuscript, language, layout);
    } catch (error) {
      if (!isCleanRefusal(error)) throw new Error(`an unclear refusal of the writer: ${String(error)}`);
      return;
    }
    const parts = await readWordArchive(bytes);
    if (damage) {
      const at = damage.at % (parts.document.length + 1);
      const document = parts.document.slice(0, at) + damage.insert + parts.document.slice(at);
      try {
        readWordDocument('manuscrit.docx', { ...parts, document });
      } catch (error) {
        if (!isCleanRefusal(error)) throw new Error(`an unclear refusal of the reader: ${String(error)}`);
      }
      return;
    }
    const draft = readWordDocument('manuscrit.docx', parts);
    const expected = {
      title: manuscript.title.trim(),
      chapters: manuscript.chapters.map((chapter) => ({
        title: chapter.title.trim(),
        scenes: chapter.scenes.map((scene) => ({ title: scene.title.trim(), text: scene.text })),
      })),
    };
    if (JSON.stringify(draft) !== JSON.stringify(expected)) {
      throw new Error(`read back otherwise: wrote ${JSON.stringify(expected)}, read ${JSON.stringify(draft)}`);
    }
  },
};
