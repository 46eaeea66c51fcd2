// Every .docx the writer makes, opened by readers that share none of its code: Info-ZIP's unzip,
// Python's zipfile, python-docx and LibreOffice (Debian packages; scripts/deps.sh installs them).
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import type { ExportManuscript } from '../../shared/exportManuscript';
import { writeWordDocument, type WordLayout } from './wordDocument';

const MANUSCRIPT: ExportManuscript = {
  title: 'Les Nuits d’été & <autres>',
  chapters: [
    {
      title: 'Saison 1 — Le départ',
      scenes: [
        { title: 'Sur le quai', text: 'Elle attend.\tLe train tarde.\n\n« Déjà ? » dit-il. 😀\nU+FFFD : \ufffd' },
        { title: 'Le wagon', text: '' },
      ],
    },
    { title: 'Vide', scenes: [] },
    { title: 'Retour', scenes: [{ title: 'Fin', text: 'Le dernier mot.' }] },
  ],
};

/** Paragraphs as a reader should find them: [style, text], scene texts split at line feeds. */
const EXPECTED: [string, string][] = [
  ['Title', MANUSCRIPT.title],
  ...MANUSCRIPT.chapters.flatMap((chapter) => [
    ['Heading 1', chapter.title] as [string, string],
    ...chapter.scenes.flatMap((scene) => [
      ['Heading 2', scene.title] as [string, string],
      ...scene.text.split('\n').map((line) => ['Normal', line] as [string, string]),
    ]),
  ]),
];

const CASES: { name: string; language: 'fr' | 'en'; layout: WordLayout; page: [number, number] }[] = [
  { name: 'fr-review', language: 'fr', layout: 'review', page: [11906, 16838] },
  { name: 'en-review', language: 'en', layout: 'review', page: [12240, 15840] },
  { name: 'fr-reading', language: 'fr', layout: 'reading', page: [8391, 11906] },
  { name: 'en-reading', language: 'en', layout: 'reading', page: [8391, 11906] },
];

const PYTHON_READER = `
import docx, json, sys, zipfile
out = {}
for path in sys.argv[1:]:
    archive = zipfile.ZipFile(path)
    document = docx.Document(path)
    section = document.sections[0]
    out[path] = {
        "bad": archive.testzip(),
        "names": archive.namelist(),
        "methods": sorted({info.compress_type for info in archive.infolist()}),
        "paragraphs": [[p.style.name, p.text] for p in document.paragraphs],
        "page": [section.page_width.twips, section.page_height.twips],
        "headingBold": document.styles["Heading 1"].font.bold,
    }
print(json.dumps(out))
`;

let folder: string;
const path = (name: string) => join(folder, `${name}.docx`);

beforeAll(() => {
  folder = mkdtempSync(join(tmpdir(), 'velm-docx-'));
  for (const { name, language, layout } of CASES) writeFileSync(path(name), writeWordDocument(MANUSCRIPT, language, layout));
});
afterAll(() => rmSync(folder, { recursive: true, force: true }));

describe('Word documents in independent readers', () => {
  it('pass unzip -t', () => {
    for (const { name } of CASES) {
      expect(execFileSync('unzip', ['-t', path(name)], { encoding: 'utf8' })).toContain('No errors detected');
    }
  });

  it('open in Python’s zipfile and python-docx with the expected paragraphs, styles and page sizes', () => {
    const read = JSON.parse(
      execFileSync('/usr/bin/python3', ['-c', PYTHON_READER, ...CASES.map(({ name }) => path(name))], { encoding: 'utf8' }),
    );
    for (const { name, page } of CASES) {
      const found = read[path(name)];
      expect(found.bad, name).toBeNull();
      expect(found.names).toEqual(['[Content_Types].xml', '_rels/.rels', 'word/document.xml', 'word/_rels/document.xml.rels', 'word/styles.xml']);
      expect(found.methods).toEqual([0]);
      expect(found.paragraphs).toEqual(EXPECTED);
      expect(found.page).toEqual(page);
      expect(found.headingBold).toBe(true);
    }
  });

  it('turn into the manuscript’s text in LibreOffice', () => {
    const profile = pathToFileURL(join(folder, 'libreoffice-profile')).href;
    execFileSync(
      'soffice',
      [`-env:UserInstallation=${profile}`, '--headless', '--convert-to', 'txt:Text', '--outdir', folder, ...CASES.map(({ name }) => path(name))],
      { stdio: 'pipe', timeout: 90_000 },
    );
    const text = `${EXPECTED.map(([, line]) => line).join('\n')}\n`;
    for (const { name } of CASES) {
      expect(readFileSync(join(folder, `${name}.txt`), 'utf8').replace(/^\ufeff/, ''), name).toBe(text);
    }
  }, 120_000);
});
