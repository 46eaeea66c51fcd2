// Importing a 150,000-word Word file written by LibreOffice, in Debian's Chromium, as the import panel
// does (archive walk in the worker, XML parsing and the outline on the page), beside mammoth converting
// the same file to HTML in the same page and run. Most of the import is the page's XML parser building
// the document part's tree (about 1 MB of markup here). Rows: name figure unit ratio.
import { execFile } from 'node:child_process';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { median, row, withBenchPage } from './support.mjs';

const ROUNDS = Number(process.env.VELM_BENCH_IMPORT_ROUNDS ?? 5);
const CHAPTERS = 30;
const SCENES = 5;
const PARAGRAPHS = 10;
const WORDS = 100; // per paragraph: 30 × 5 × 10 × 100 = 150,000
const VOCABULARY = (
  'le soir tombait sur la vallée Élise relut la lettre hésita puis la plia en quatre personne ne répondit et le vent ' +
  'd’été portait jusqu’aux fenêtres éteintes de l’école une odeur de foin coupé Martin attendait depuis des heures près ' +
  'du vieux pont sans savoir si elle viendrait ce matin-là les cloches sonnèrent plus tôt que prévu chacun se demandait pourquoi'
).split(' ');

function longText() {
  // A fixed pseudo-random walk through the vocabulary, so the file compresses like prose and not like a loop.
  let seed = 0x2545f491;
  const next = () => {
    seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
    return VOCABULARY[(seed >>> 8) % VOCABULARY.length];
  };
  const paragraph = () => Array.from({ length: WORDS }, next).join(' ');
  const parts = [];
  for (let c = 1; c <= CHAPTERS; c += 1) {
    parts.push(`<text:h text:style-name="Heading_20_1" text:outline-level="1">Chapitre ${c}</text:h>`);
    for (let s = 1; s <= SCENES; s += 1) {
      parts.push(`<text:h text:style-name="Heading_20_2" text:outline-level="2">Scène ${c}.${s}</text:h>`);
      for (let p = 0; p < PARAGRAPHS; p += 1) parts.push(`<text:p text:style-name="Text_20_body">${paragraph()}</text:p>`);
    }
  }
  return `<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
<office:styles>
<style:style style:name="Heading_20_1" style:display-name="Heading 1" style:family="paragraph" style:default-outline-level="1"/>
<style:style style:name="Heading_20_2" style:display-name="Heading 2" style:family="paragraph" style:default-outline-level="2"/>
<style:style style:name="Text_20_body" style:display-name="Text body" style:family="paragraph"/>
</office:styles>
<office:body><office:text>${parts.join('\n')}</office:text></office:body></office:document>`;
}

/** The long text as a .docx written by LibreOffice, or null without it. */
async function longDocx() {
  const folder = await mkdtemp(join(tmpdir(), 'velm-bench-import-'));
  try {
    await writeFile(join(folder, 'long.fodt'), longText());
    await promisify(execFile)(
      'soffice',
      [`-env:UserInstallation=file://${folder}/profile`, '--headless', '--norestore', '--convert-to', 'docx:MS Word 2007 XML', '--outdir', folder, join(folder, 'long.fodt')],
      { timeout: 180_000 },
    );
    return await readFile(join(folder, 'long.docx'));
  } catch (error) {
    console.error(`import bench: LibreOffice could not write the file (${error.message}), skipped`);
    return null;
  } finally {
    await rm(folder, { recursive: true, force: true });
  }
}

const docx = await longDocx();
if (docx) {
  await withBenchPage('import', 'bench/import-page.ts', '', async (page, errors) => {
    const call = (method, ...args) => page.evaluate(([m, a]) => globalThis.velmImportBench[m](...a), [method, args]);
    await call('load', docx.toString('base64'));
    const ours = [];
    const theirs = [];
    let shape;
    // Alternated, each after a warm-up of its own, so both meet the same page state.
    await call('ours');
    await call('mammoth');
    for (let round = 0; round < ROUNDS; round += 1) {
      const result = await call('ours');
      ours.push(result.ms);
      shape = result;
      theirs.push((await call('mammoth')).ms);
    }
    if (errors.length > 0) throw new Error(`page errors: ${errors.join('; ')}`);
    if (shape.chapters !== CHAPTERS || shape.scenes !== CHAPTERS * SCENES || shape.words !== CHAPTERS * SCENES * PARAGRAPHS * WORDS) {
      throw new Error(`unexpected import: ${JSON.stringify(shape)}`);
    }
    const time = median(ours);
    const reference = median(theirs);
    row(`import docx ${shape.words} words (${Math.round(docx.length / 1024)} KiB)`, time, 'ms', time / reference, 1);
    row('mammoth convertToHtml, same file (reference)', reference, 'ms', 1, 1);
  });
}
