// Word files for the import tests: made by hand with a zip library from body and styles markup, and
// written by LibreOffice from flat OpenDocument or HTML sources.
import { execFile } from 'node:child_process';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { zipSync } from 'fflate';

export const W = 'http://schemas.openxmlformats.org/wordprocessingml/2006/main';
const encode = (text: string) => new TextEncoder().encode(text);

/** A paragraph with a style id (or none) and runs of text. */
export const p = (style: string | null, ...runs: string[]) =>
  `<w:p>${style ? `<w:pPr><w:pStyle w:val="${style}"/></w:pPr>` : ''}${runs.map((run) => `<w:r><w:t xml:space="preserve">${run}</w:t></w:r>`).join('')}</w:p>`;

/** A .docx holding `body` (inside w:body) and, unless null, a styles part with `styles` inside w:styles. */
export function wordFile(body: string, styles: string | null = '', namespace = W, stylesNamespace = namespace): Uint8Array {
  const parts: Record<string, Uint8Array> = {
    '[Content_Types].xml': encode('<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>'),
    'word/document.xml': encode(`<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:document xmlns:w="${namespace}"><w:body>${body}</w:body></w:document>`),
  };
  if (styles !== null) parts['word/styles.xml'] = encode(`<?xml version="1.0"?><w:styles xmlns:w="${stylesNamespace}">${styles}</w:styles>`);
  return zipSync(parts, { level: 6 });
}

/**
 * Has LibreOffice convert each source (name → text, a .fodt or .html) to .docx in a folder and a
 * profile of its own, and answers the .docx bytes by source name.
 */
export async function libreOfficeDocx(sources: Record<string, string>, inputFilter?: string): Promise<Record<string, Uint8Array>> {
  const folder = await mkdtemp(join(tmpdir(), 'velm-word-'));
  try {
    for (const [name, text] of Object.entries(sources)) await writeFile(join(folder, name), text);
    await promisify(execFile)(
      'soffice',
      [
        `-env:UserInstallation=file://${folder}/profile`,
        '--headless',
        '--norestore',
        ...(inputFilter ? [`--infilter=${inputFilter}`] : []),
        '--convert-to',         'docx:MS Word 2007 XML',
        '--outdir',
        join(folder, 'out'),
        ...Object.keys(sources).map((name) => join(folder, name)),
      ],
      { timeout: 120_000 },
    );
    const out: Record<string, Uint8Array> = {};
    for (const name of Object.keys(sources)) out[name] = new Uint8Array(await readFile(join(folder, 'out', name.replace(/\.[^.]+$/, '.docx'))));
    return out;
  } finally {
    await rm(folder, { recursive: true, force: true });
  }
}

const ODF_NAMESPACES = [
  'office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"',
  'text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"',
  'style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"',
  'fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"',
  'table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"',
  'dc="http://purl.org/dc/elements/1.1/"',
].map((ns) => `xmlns:${ns}`).join(' ');

/**
 * A flat OpenDocument text with the usual paragraph styles (Title, Heading 1 and 2, Text body), a
 * numbered list style "Numbering 123" and an emphasis style "Em"; `changes` goes before the text.
 */
export function flatOdt(text: string, changes = ''): string {
  return `<?xml version="1.0" encoding="UTF-8"?>
<office:document ${ODF_NAMESPACES} office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
<office:styles>
<style:style style:name="Standard" style:family="paragraph"/>
<style:style style:name="Title" style:family="paragraph" style:parent-style-name="Standard"/>
<style:style style:name="Heading_20_1" style:display-name="Heading 1" style:family="paragraph" style:default-outline-level="1"/>
<style:style style:name="Heading_20_2" style:display-name="Heading 2" style:family="paragraph" style:default-outline-level="2"/>
<style:style style:name="Text_20_body" style:display-name="Text body" style:family="paragraph" style:parent-style-name="Standard"/>
<style:style style:name="Em" style:family="text"><style:text-properties fo:font-style="italic"/></style:style>
<style:style style:name="Strong" style:family="text"><style:text-properties fo:font-weight="bold"/></style:style>
<text:list-style style:name="Numbering_20_123" style:display-name="Numbering 123">
<text:list-level-style-number text:level="1" style:num-suffix="." style:num-format="1"/>
</text:list-style>
</office:styles>
<office:body><office:text>${changes}${text}</office:text></office:body></office:document>`;
}
