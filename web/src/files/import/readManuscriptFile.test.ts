import { describe, expect, it } from 'vitest';
import { documentFromFixture, manuscriptFixtures } from '../../model/fixtures/documents';
import { baseFixture } from '../../model/fixtures/base';
import { buildExportManuscript } from '../../model/export-manuscript';
import { manuscriptText } from '../../model/manuscript';
import { readWork } from '../../model/work';
import { importIntoEmptyWork, type ManuscriptDraft } from '../../model/operations';
import * as Y from 'yjs';
import { readManuscriptFile, readMarkdown } from './readManuscriptFile';

const file = (name: string, content: string | Uint8Array) => new File([content as BlobPart], name);
const read = async (name: string, content: string | Uint8Array) => {
  try {
    return await readManuscriptFile(file(name, content));
  } catch (error) {
    return (error as Error).message;
  }
};
/** The outline of a draft in one line per chapter: "Chapter: Scene=text | Scene=text". */
const outline = (draft: ManuscriptDraft | string) =>
  typeof draft === 'string'
    ? draft
    : [`# ${draft.title}`, ...draft.chapters.map((chapter) => `${chapter.title}: ${chapter.scenes.map((scene) => `${scene.title}=${scene.text}`).join(' | ')}`)];

const MARKER = '<!-- VELM manuscript format 1 -->\n';

describe('readMarkdown', () => {
  it.each<[string, string, string[]]>([
    ['work title, chapter and scene', '# Title\n\ntexte\n\n## One\n\nun\n\n### A\n\nscène', ['# Title', 'Title: Title=texte', 'One: One=un | A=scène']],
    ['no heading at all', 'Une ligne.\nUne autre.\n', ['# Notes', 'Notes: Notes=Une ligne.\nUne autre.']],
    ['text before the first chapter', 'Avant.\n## Un\nDedans.', ['# Notes', 'Notes: Notes=Avant.', 'Un: Un=Dedans.']],
    ['a scene before any chapter', '### Ouverture\nTexte', ['# Notes', 'Notes: Ouverture=Texte']],
    ['a level-1 heading after text stays text', 'Avant\n# Pas un titre\n## Un\nx', ['# Notes', 'Notes: Notes=Avant\n# Pas un titre', 'Un: Un=x']],
    ['a second level-1 heading stays text', '# Titre\n# Encore\n## Un\nx', ['# Titre', 'Titre: Titre=# Encore', 'Un: Un=x']],
    ['a heading inside a fence stays text', '## Un\n```\n## Pas un chapitre\n```\n## Deux\nx', ['# Notes', 'Un: Un=```\n## Pas un chapitre\n```', 'Deux: Deux=x']],
    ['four backticks are not closed by three', '## Un\n````\n```\n## Dedans\n````\n## Deux\nx', ['# Notes', 'Un: Un=````\n```\n## Dedans\n````', 'Deux: Deux=x']],
    ['a tilde fence is not closed by backticks', '## Un\n~~~\n```\n## Dedans\n~~~ \n## Deux\nx', ['# Notes', 'Un: Un=~~~\n```\n## Dedans\n~~~ ', 'Deux: Deux=x']],
    ['an indented fence of up to three spaces', '## Un\n   ```\n## Dedans\n```\n## Deux\nx', ['# Notes', 'Un: Un=   ```\n## Dedans\n```', 'Deux: Deux=x']],
    ['four # and a hash without space are text', '## Un\n#### quatre\n#mot', ['# Notes', 'Un: Un=#### quatre\n#mot']],
    ['a heading without text is text', '## Un\n### \nx', ['# Notes', 'Un: Un=### \nx']],
    ['a tab after the hashes, spaces around the title', '##\t  Un  \t\nx', ['# Notes', 'Un: Un=x']],
    ['a chapter without scene beside another', '## Vide\n## Plein\nx', ['# Notes', 'Vide: ', 'Plein: Plein=x']],
    ['a titled scene without text', '## Un\n### Vide\n\n### Pleine\nx', ['# Notes', 'Un: Vide= | Pleine=x']],
    ['no unescaping outside a workshop manuscript', '## Un\n\\# a\n\nb', ['# Notes', 'Un: Un=\\# a\nb']],
  ])('%s', (_name, text, expected) => {
    expect(outline(readMarkdown(text, 'Notes'))).toEqual(expected);
  });

  it('cuts a heading to 160 units without leaving half a surrogate pair', () => {
    const draft = readMarkdown(`## ${'x'.repeat(159)}😀 et la suite\ntexte`, 'Notes');
    expect(draft.chapters[0].title).toBe('x'.repeat(159));
  });

  it('reads a workshop manuscript: one line per paragraph, escapes undone, fences left as text', () => {
    const text = `${MARKER}# Œuvre\n\n## Un\n\n### A\n\n\\# titre\n\n\\\\## deux\n\n#### quatre\n\nx\u2028\\# après LS\n\n\`\`\`\n\n## Deux\n\n### B\n\nfin\n\n`;
    expect(outline(readMarkdown(text, 'Notes'))).toEqual([
      '# Œuvre',
      'Un: A=# titre\n\\## deux\n#### quatre\nx\u2028# après LS\n```',
      'Deux: B=fin',
    ]);
  });

  it.each<[string, () => string, string]>([
    ['1000 chapters', () => Array.from({ length: 1000 }, (_, i) => `## C${i}\nx`).join('\n'), 'ok'],
    ['1001 chapters', () => Array.from({ length: 1001 }, (_, i) => `## C${i}\nx`).join('\n'), 'VELM_IMPORT_SIZE'],
    ['5000 scenes', () => `## C\n${Array.from({ length: 5000 }, (_, i) => `### S${i}`).join('\n')}`, 'ok'],
    ['5001 scenes', () => `## C\n${Array.from({ length: 5001 }, (_, i) => `### S${i}`).join('\n')}`, 'VELM_IMPORT_SIZE'],
    ['only a chapter heading', () => '# T\n## Vide\n', 'VELM_IMPORT_CONTENT'],
  ])('limits: %s', (_name, make, expected) => {
    let outcome = 'ok';
    try {
      readMarkdown(make(), 'Notes');
    } catch (error) {
      outcome = (error as Error).message;
    }
    expect(outcome).toBe(expected);
  });

  // The workshop's own manuscripts, read back: the same titles, chapters, scenes and texts, with
  // line ends made LF as every imported text is.
  // A work whose scenes are all in the trash writes a manuscript without scene, which no import takes.
  it.each(manuscriptFixtures().filter(({ name }) => name !== 'trashed-only'))('gives back the work of the manuscript $name', ({ fixture }) => {
    const exported = buildExportManuscript(readWork(documentFromFixture(fixture)));
    const draft = readMarkdown(manuscriptText(readWork(documentFromFixture(fixture))).replace(/\r\n?/g, '\n'), 'Notes');
    expect(draft).toEqual({
      title: exported.title,
      chapters: exported.chapters.map((chapter) => ({
        title: chapter.title,
        scenes: chapter.scenes.map((scene) => ({ title: scene.title, text: scene.text.replace(/\r\n?/g, '\n') })),
      })),
    });
  });

  it('gives back scene texts with fences, blank runs and edge line feeds', () => {
    const fixture = baseFixture();
    const texts = ['```\n## pas un chapitre\n```', '\n\ndébut vide', 'fin vide\n\n\n', 'a\n\n\nb', ''];
    fixture.scenes = texts.map((text, index) => ({ ...fixture.scenes[0], id: `b1000000-0000-4000-8000-00000000000${index}`, title: `S${index}`, position: index * 1024, text }));
    const view = readWork(documentFromFixture(fixture));
    const draft = readMarkdown(manuscriptText(view), 'Notes');
    expect(draft.chapters.flatMap((chapter) => chapter.scenes.map((scene) => scene.text))).toEqual(texts);
  });
});

describe('readManuscriptFile', () => {
  it.each<[string, string, string | Uint8Array, string | string[]]>([
    ['a text file: one chapter and one scene named after the file', 'dossier/Mon roman.txt', 'Il était une fois.\n', ['# Mon roman', 'Mon roman: Mon roman=Il était une fois.\n']],
    ['a Fountain file, whole', 'C:\\scripts\\Pilote.fountain', 'INT. CUISINE - JOUR\n\n# Acte', ['# Pilote', 'Pilote: Pilote=INT. CUISINE - JOUR\n\n# Acte']],
    ['an extension in capitals', 'NOTES.TXT', 'x', ['# NOTES', 'NOTES: NOTES=x']],
    ['a name that is only an extension', '.md', 'texte', ['# Manuscript', 'Manuscript: Manuscript=texte']],
    ['a byte-order mark and CR LF line ends', 'a.md', new Uint8Array([0xef, 0xbb, 0xbf, ...new TextEncoder().encode('## Un\r\nligne\r\nsuite\rfin')]), ['# a', 'Un: Un=ligne\nsuite\nfin']],
    ['a second byte-order mark stays', 'a.txt', '\uFEFF\uFEFFx', ['# a', 'a: a=\uFEFFx']],
    ['repeated chapter titles, numbered', 'a.md', '## Un\nx\n## Un\ny\n## Un\nz', ['# a', 'Un: Un=x', 'Un (2): Un=y', 'Un (3): Un=z']],
    ['an RTF file', 'lettre.rtf', '{\\rtf1 x}', 'VELM_IMPORT_FORMAT'],
    ['no extension', 'README', 'x', 'VELM_IMPORT_FORMAT'],
    ['a blank text', 'a.txt', ' \n\t\r\n', 'VELM_IMPORT_CONTENT'],
    ['a NUL', 'a.txt', 'a\0b', 'VELM_IMPORT_CONTENT'],
    ['a text past 2,000,000 units', 'a.txt', 'x'.repeat(2_000_001), 'VELM_IMPORT_SIZE'],
    ['a file past 8 MiB', 'a.txt', new Uint8Array(8_388_609).fill(0x61), 'VELM_IMPORT_SIZE'],
  ])('%s', async (_name, name, content, expected) => {
    expect(outline(await read(name, content))).toEqual(expected);
  });

  it.each([
    ['UTF-16 with its mark', new Uint8Array([0xff, 0xfe, 0x61, 0x00])],
    ['a lone continuation byte', new Uint8Array([0x61, 0x80])],
    ['an encoded surrogate', new Uint8Array([0xed, 0xa0, 0x80])],
  ])('refuses a text that is not UTF-8: %s', async (_name, bytes) => {
    await expect(readManuscriptFile(file('a.txt', bytes))).rejects.toBeInstanceOf(TypeError);
  });

  it('answers a draft that a new work accepts even when chapters repeat a title', async () => {
    const draft = await readManuscriptFile(file('a.md', '## Un\nx\n## Deux\ny\n## Un\nz'));
    const document = new Y.Doc();
    importIntoEmptyWork(document, draft);
    expect(readWork(document).chapters).toEqual(['Un', 'Deux', 'Un (2)']);
  });

  it('fails with an abort error when aborted while the bytes are read', async () => {
    const controller = new AbortController();
    controller.abort();
    await expect(readManuscriptFile(file('a.txt', 'x'), controller.signal)).rejects.toMatchObject({ name: 'AbortError' });
  });
});
