// Word files read the way the import does (worker, then the page's XML parser), in Chromium: documents
// written by LibreOffice and documents made by hand for the reader's rules.
import { beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { pageApi, watchedPage, type WatchedPage } from './browser';
import { testPage } from './testBundle';
import { W, flatOdt, libreOfficeDocx, p, wordFile } from './wordFiles';

const session = testPage('e2e/pages/import-entry.tsx');

type Draft = { title: string; chapters: { title: string; scenes: { title: string; text: string }[] }[] };
type Api = { read(name: string, bytes: number[]): Promise<{ draft?: Draft; error?: string }> };
const call = pageApi<Api>('velmImportTest');

/** What reading a file gives: its outline, one line per chapter, or its failure code. */
async function readAs(page: Page, name: string, bytes: Uint8Array): Promise<string | string[]> {
  const { draft, error } = await call(page, 'read', name, [...bytes]);
  if (!draft) return error!;
  return [`# ${draft.title}`, ...draft.chapters.map((chapter) => `${chapter.title}: ${chapter.scenes.map((scene) => `${scene.title}=${scene.text}`).join(' | ')}`)];
}

let watched: WatchedPage;
const page = () => watched.page;

beforeAll(async () => {
  watched = await watchedPage(await session.browser.newContext());
  await watched.page.goto(`${session.bundle.url}/`);
});

describe('Word documents written by LibreOffice', () => {
  const sources = {
    'headings.fodt': flatOdt(
      '<text:p text:style-name="Title">Le Livre</text:p>' +
        '<text:h text:style-name="Heading_20_1" text:outline-level="1">Chapitre un</text:h>' +
        '<text:p text:style-name="Text_20_body">Un texte <text:span text:style-name="Em">penché</text:span> et <text:span text:style-name="Strong">gras</text:span><text:tab/>tab<text:line-break/>suite.</text:p>' +
        '<text:h text:style-name="Heading_20_2" text:outline-level="2">Scène A</text:h>' +
        '<text:p text:style-name="Text_20_body">Dedans.</text:p>' +
        '<text:h text:style-name="Heading_20_1" text:outline-level="1">Chapitre deux</text:h>' +
        '<text:p text:style-name="Text_20_body">Fin.</text:p>',
    ),
    'plain.fodt': flatOdt('<text:p text:style-name="Text_20_body">Seulement du texte.</text:p><text:p text:style-name="Text_20_body">Deux paragraphes.</text:p>'),
    'table.fodt': flatOdt(
      '<text:p>Avant.</text:p><table:table table:name="T"><table:table-column/><table:table-row><table:table-cell><text:p>case</text:p></table:table-cell></table:table-row></table:table>',
    ),
    'footnote.fodt': flatOdt(
      '<text:p>Texte<text:note text:id="n1" text:note-class="footnote"><text:note-citation>1</text:note-citation><text:note-body><text:p>Note.</text:p></text:note-body></text:note>.</text:p>',
    ),
    'tracked.fodt': flatOdt(
      '<text:p>Texte <text:change-start text:change-id="c1"/>ajouté<text:change-end text:change-id="c1"/>.</text:p>',
      '<text:tracked-changes><text:changed-region text:id="c1"><text:insertion><office:change-info><dc:creator>A</dc:creator><dc:date>2024-01-01T00:00:00</dc:date></office:change-info></text:insertion></text:changed-region></text:tracked-changes>',
    ),
    'list.fodt': flatOdt('<text:list text:style-name="Numbering_20_123"><text:list-item><text:p>Premier</text:p></text:list-item><text:list-item><text:p>Second</text:p></text:list-item></text:list>'),
  };
  const html = {
    'page.html':
      '<!doctype html><html><head><meta charset="utf-8"><title>Page</title></head><body>' +
      '<h1>Premier chapitre</h1><p>Texte <em>souligné</em> et <strong>fort</strong>.</p><h2>Une scène</h2><p>Dedans.</p></body></html>',
  };
  let files: Record<string, Uint8Array>;
  beforeAll(async () => {
    const [odt, web] = await Promise.all([libreOfficeDocx(sources), libreOfficeDocx(html, 'HTML (StarWriter)')]);
    files = { ...odt, ...web };
  }, 180_000);

  it.each<[string, string | string[]]>([
    ['headings.fodt', ['# Le Livre', 'Chapitre un: Chapitre un=Un texte penché et gras\ttab\nsuite. | Scène A=Dedans.', 'Chapitre deux: Chapitre deux=Fin.']],
    ['plain.fodt', ['# plain', 'plain: plain=Seulement du texte.\nDeux paragraphes.']],
    ['page.html', ['# page', 'Premier chapitre: Premier chapitre=Texte souligné et fort. | Une scène=Dedans.']],
    ['table.fodt', 'VELM_IMPORT_UNSUPPORTED'],
    ['footnote.fodt', 'VELM_IMPORT_UNSUPPORTED'],
    ['tracked.fodt', 'VELM_IMPORT_UNSUPPORTED'],
    ['list.fodt', 'VELM_IMPORT_UNSUPPORTED'],
  ])('%s', async (source, expected) => {
    const name = source.replace(/\.[^.]+$/, '.docx');
    expect(await readAs(page(), name, files[source])).toEqual(expected);
    watched.assertClean();
  });
});

describe('Word documents made by hand', () => {
  const style = (id: string, inner = '', type = 'paragraph', attributes = '') =>
    `<w:style w:type="${type}" w:styleId="${id}"${attributes}>${inner}</w:style>`;
  const heading = (level: number) => `<w:pPr><w:outlineLvl w:val="${level}"/></w:pPr>`;
  const STRICT = 'http://purl.oclc.org/ooxml/wordprocessingml/main';

  it.each<[string, () => Uint8Array, string | string[]]>([
    ['no styles part: heading ids and outline levels', () => wordFile(
      p('Heading1', 'Un') + p(null, 'a') + p('heading 2', 'A') + p(null, 'b') + p('Titre1', 'Deux') + p('titre 2', 'B') +
        `<w:p><w:pPr><w:outlineLvl w:val="0"/></w:pPr><w:r><w:t>Trois</w:t></w:r></w:p>` + p('Heading3', 'pas un titre'),
      null,
    ), ['# doc', 'Un: Un=a | A=b', 'Deux: B=', 'Trois: Trois=pas un titre']],
    ['a Title first, then chapters and scenes', () => wordFile(p('Title', ' Mon titre ') + p('H1', 'Un') + p('H2', 'A') + p(null, 'x'), style('H1', heading(0)) + style('H2', heading(1))), ['# Mon titre', 'Un: A=x']],
    ['a Title after body text is text', () => wordFile(p(null, 'Avant') + p('Title', 'Tard'), ''), ['# doc', 'doc: doc=Avant\nTard']],
    ['a style named "Titre" through its base', () => wordFile(p('Sub', 'Titre hérité') + p(null, 'x'), style('Base', '<w:name w:val="Titre"/>') + style('Sub', '<w:basedOn w:val="Base"/>')), ['# Titre hérité', 'Titre hérité: Titre hérité=x']],
    ['levels through a chain of bases', () => wordFile(p('C', 'Chapitre') + p(null, 'x'), style('A', heading(0)) + style('B', '<w:basedOn w:val="A"/>') + style('C', '<w:basedOn w:val="B"/>')), ['# doc', 'Chapitre: Chapitre=x']],
    ['tabs, breaks and hyphens, but not tab stops', () => wordFile(
      `<w:p><w:pPr><w:tabs><w:tab w:val="left" w:pos="720"/></w:tabs></w:pPr><w:r><w:t>a</w:t><w:tab/><w:t>b</w:t><w:br/><w:t>c</w:t><w:cr/><w:noBreakHyphen/><w:softHyphen/></w:r></w:p>` +
        `<w:p><w:pPr><w:tabs><w:tab w:val="left" w:pos="720"/></w:tabs></w:pPr><w:r><w:t>sans tab</w:t></w:r></w:p>`,
    ), ['# doc', 'doc: doc=a\tb\nc\n\u2011\u00AD\nsans tab']],
    ['the Strict namespace', () => wordFile(p('Heading1', 'Un') + p(null, 'x'), '', STRICT), ['# doc', 'Un: Un=x']],
    ['numbering removed from a paragraph', () => wordFile(`<w:p><w:pPr><w:numPr><w:ilvl w:val="0"/><w:numId w:val="0"/></w:numPr></w:pPr><w:r><w:t>x</w:t></w:r></w:p>`), ['# doc', 'doc: doc=x']],
    ['an empty heading', () => wordFile(p('Heading1', '  ') + p(null, 'x')), 'VELM_IMPORT_SIZE'],
    ['a heading past 160 units', () => wordFile(p('Heading1', 'x'.repeat(161))), 'VELM_IMPORT_SIZE'],
    ['a hidden style used through rStyle', () => wordFile(`<w:p><w:r><w:rPr><w:rStyle w:val="Cache"/></w:rPr><w:t>x</w:t></w:r></w:p>`, style('Cache', '<w:rPr><w:vanish/></w:rPr>', 'character')), 'VELM_IMPORT_UNSUPPORTED'],
    ['hidden text by default', () => wordFile(p(null, 'x'), '<w:docDefaults><w:rPrDefault><w:rPr><w:vanish/></w:rPr></w:rPrDefault></w:docDefaults>'), 'VELM_IMPORT_UNSUPPORTED'],
    ['a numbered list without its numbering part', () => wordFile(`<w:p><w:pPr><w:numPr><w:ilvl w:val="0"/><w:numId w:val="3"/></w:numPr></w:pPr><w:r><w:t>x</w:t></w:r></w:p>`), 'VELM_IMPORT_UNSUPPORTED'],
    ['an image', () => wordFile(`<w:p><w:r><w:drawing/></w:r></w:p>`), 'VELM_IMPORT_UNSUPPORTED'],
    ['a field', () => wordFile(`<w:p><w:fldSimple w:instr="PAGE"><w:r><w:t>1</w:t></w:r></w:fldSimple></w:p>`), 'VELM_IMPORT_UNSUPPORTED'],
    ['a formula', () => wordFile(`<w:p xmlns:m="http://schemas.openxmlformats.org/officeDocument/2006/math"><m:oMath/></w:p>`), 'VELM_IMPORT_UNSUPPORTED'],
    ['alternate content', () => wordFile(`<w:p xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006"><mc:AlternateContent/></w:p>`), 'VELM_IMPORT_UNSUPPORTED'],
    ['a style cycle', () => wordFile(p('A', 'x'), style('A', '<w:basedOn w:val="B"/>') + style('B', '<w:basedOn w:val="A"/>')), 'VELM_IMPORT_CONTENT'],
    ['a chain of 33 styles', () => wordFile(p('S32', 'x'), Array.from({ length: 33 }, (_, i) => style(`S${i}`, i ? `<w:basedOn w:val="S${i - 1}"/>` : '')).join('')), 'VELM_IMPORT_CONTENT'],
    ['a duplicate style id', () => wordFile(p(null, 'x'), style('A') + style('A')), 'VELM_IMPORT_CONTENT'],
    ['a style without id', () => wordFile(p(null, 'x'), style('')), 'VELM_IMPORT_CONTENT'],
    ['a nested paragraph', () => wordFile(`<w:p><w:p><w:r><w:t>x</w:t></w:r></w:p></w:p>`), 'VELM_IMPORT_CONTENT'],
    ['a second body', () => wordFile(`${p(null, 'x')}</w:body><w:body>${p(null, 'y')}`), 'VELM_IMPORT_CONTENT'],
    ['a DOCTYPE', () => wordFile(p(null, 'x'), `<!DOCTYPE x>`), 'VELM_IMPORT_CONTENT'],
    ['an entity declaration in any case', () => wordFile(p(null, 'x'), `<!entity x "y">`), 'VELM_IMPORT_CONTENT'],
    ['styles in another namespace than the document', () => wordFile(p(null, 'x'), '', STRICT, W), 'VELM_IMPORT_CONTENT'],
    ['a foreign root', () => wordFile(p(null, 'x'), '', 'urn:other'), 'VELM_IMPORT_CONTENT'],
    ['no paragraph text at all', () => wordFile(''), 'VELM_IMPORT_CONTENT'],
    ['malformed XML', () => wordFile('<w:p>'), 'VELM_IMPORT_CONTENT'],
  ])('%s', async (_name, make, expected) => {
    expect(await readAs(page(), 'dossier/doc.DOCX', make())).toEqual(expected);
    watched.assertClean();
  });
});
