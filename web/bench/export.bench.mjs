// Word export of a 150,000-word novel (57 chapters, 285 scenes): the writer the export worker runs,
// beside pandoc (Debian) converting the same manuscript's Markdown to .docx in the same run. The
// target is to be faster than pandoc. Row: name figure unit ratio.
import { execFileSync } from 'node:child_process';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { compileForNode, median, row } from './support.mjs';

const CHAPTERS = 57;
const SCENES_PER_CHAPTER = 5;
const WORDS = 150_000;
const RUNS = Number(process.env.VELM_BENCH_RUNS ?? 7);

const VOCABULARY = (
  'la nuit tombait sur le port et elle marchait sans hâte vers le quai où les bateaux dormaient ' +
  'il avait promis de revenir avant l’hiver mais les lettres s’étaient faites rares « Déjà ? » ' +
  'demanda-t-il, la voix basse ; personne ne répondit. Les fenêtres s’allumaient une à une, et ' +
  'au loin une cloche sonnait l’heure que nul n’attendait — huit coups, puis le silence.'
).split(' ');

/** A novel of WORDS words in paragraphs of about 120 words, the same every run. */
function novel() {
  const perScene = Math.round(WORDS / (CHAPTERS * SCENES_PER_CHAPTER));
  let seed = 7;
  const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648);
  const chapters = Array.from({ length: CHAPTERS }, (_, c) => ({
    title: `Chapitre ${c + 1}`,
    scenes: Array.from({ length: SCENES_PER_CHAPTER }, (_, s) => {
      const paragraphs = [];
      let words = [];
      for (let w = 0; w < perScene; w++) {
        words.push(VOCABULARY[next() % VOCABULARY.length]);
        if (words.length === 120 || w === perScene - 1) {
          paragraphs.push(words.join(' '));
          words = [];
        }
      }
      return { title: `Scène ${c + 1}.${s + 1}`, text: paragraphs.join('\n') };
    }),
  }));
  return { title: 'Les Nuits du port', chapters };
}

/** The Markdown pandoc reads: the same headings and paragraphs. */
const markdown = (manuscript) =>
  [`# ${manuscript.title}`, ...manuscript.chapters.flatMap((chapter) => [`## ${chapter.title}`, ...chapter.scenes.flatMap((scene) => [`### ${scene.title}`, ...scene.text.split('\n')])])].join('\n\n') + '\n';

const { writeWordDocument } = await compileForNode('src/files/export/wordDocument.ts');
const manuscript = novel();
const words = manuscript.chapters.reduce((sum, chapter) => sum + chapter.scenes.reduce((inner, scene) => inner + scene.text.split(/\s+/).length, 0), 0);
const folder = await mkdtemp(join(tmpdir(), 'velm-export-bench-'));
try {
  const source = join(folder, 'novel.md');
  await writeFile(source, markdown(manuscript));
  const ours = [];
  const pandoc = [];
  let size = 0;
  for (let run = 0; run < RUNS; run++) {
    let start = performance.now();
    const bytes = writeWordDocument(manuscript, 'fr', 'review');
    ours.push(performance.now() - start);
    size = bytes.length;
    start = performance.now();
    execFileSync('pandoc', [source, '-o', join(folder, 'novel.docx')]);
    pandoc.push(performance.now() - start);
  }
  const reference = median(pandoc);
  row(`pandoc md→docx ${Math.round(words / 1000)}k words (reference)`, reference, 'ms', 1, 1);
  row(`word export ${Math.round(words / 1000)}k words (${(size / 2 ** 20).toFixed(1)} MiB)`, median(ours), 'ms', median(ours) / reference, 1);
} finally {
  await rm(folder, { recursive: true, force: true });
}
