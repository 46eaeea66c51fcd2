// The Fountain writer: the whole work as one Fountain text, the title as a title-page key, chapters
// and scenes as sections, each scene's text unchanged below its section line.
import { checkExportManuscript, type ExportManuscript } from '../../shared/exportManuscript';

const BREAKS_LINE = /[\r\n\u0000]/;

/**
 * The UTF-8 Fountain text of `manuscript`. Fails with `VELM_INVALID_SERIES` or `VELM_EXPORT_LIMIT`
 * from the manuscript check, and with `VELM_EXPORT_CHARACTERS` when a title holds a line break or
 * NUL, or a scene text a NUL.
 */
export function writeFountainDocument(manuscript: ExportManuscript): Uint8Array {
  checkExportManuscript(manuscript);
  const titles = [manuscript.title, ...manuscript.chapters.flatMap((chapter) => [chapter.title, ...chapter.scenes.map((scene) => scene.title)])];
  if (titles.some((title) => BREAKS_LINE.test(title))) throw new Error('VELM_EXPORT_CHARACTERS');
  if (manuscript.chapters.some((chapter) => chapter.scenes.some((scene) => scene.text.includes('\u0000')))) {
    throw new Error('VELM_EXPORT_CHARACTERS');
  }
  const pieces = [`Title: ${manuscript.title}\n\n`];
  for (const chapter of manuscript.chapters) {
    pieces.push(`# ${chapter.title}\n\n`);
    for (const scene of chapter.scenes) pieces.push(`## ${scene.title}\n\n`, scene.text, '\n\n');
  }
  // The separator after the very last scene goes; an empty last chapter keeps its heading's.
  if (manuscript.chapters.at(-1)?.scenes.length) pieces.pop();
  return new TextEncoder().encode(pieces.join(''));
}
