import { ownValue, plainChapterTitle, type WorkView } from './work';

/// The Markdown manuscript: the one plain-text form of a work. A genesis seal
/// hashes its UTF-8 bytes and the standalone recovery reader renders copies
/// with the same rules, so every character of the format is fixed.

export const MANUSCRIPT_MARKER = '<!-- VELM manuscript format 1 -->';

// One to three "#" and a blank would open a heading; any backslashes already
// in front are kept and one more is added, so the text reads back as written.
const HEADING_START = /(^|[\n\r\u2028\u2029])(\\*)(#{1,3}[ \t])/g;

/// A scene text as Markdown paragraphs: heading-like lines escaped, each LF doubled (CR kept as it is).
export function escapeSceneText(text: string): string {
  return text.replace(HEADING_START, '$1$2\\$3').replace(/\n/g, '\n\n');
}

/// Renders a work: marker, "# " title, then every listed chapter in reading
/// order ("## " display title) with its scenes not in the trash ("### " title
/// and escaped text). Lines are joined by LF and the text ends with one.
export function manuscriptText(view: WorkView): string {
  const byChapter = new Map<string, string[]>();
  for (const chapter of view.chapters) byChapter.set(chapter, []);
  for (const scene of view.scenes) {
    if (scene.trashed) continue;
    byChapter.get(scene.chapter)?.push(`### ${scene.title}\n\n${escapeSceneText(scene.text.toString())}\n\n`);
  }
  const seasons = new Map(view.series?.seasons.map((season) => [season.id, season.title]));
  let text = `${MANUSCRIPT_MARKER}\n# ${view.title}\n\n`;
  for (const chapter of view.chapters) {
    const season = seasons.get(ownValue(view.series?.episodeSeasons, chapter) ?? '');
    const prefix = season === undefined ? '' : `${season} — `;
    text += `## ${prefix}${plainChapterTitle(view, chapter)}\n\n`;
    for (const scene of byChapter.get(chapter)!) text += scene;
  }
  return text;
}

// A word: letters or numbers, optionally joined to more of them by one
// apostrophe (straight or curly) or hyphen each time.
const WORD = /[\p{L}\p{N}]+(?:['\u2019-][\p{L}\p{N}]+)*/gu;

/// The number of words of a text; a joining character at a word's edge is not
/// part of it and combining marks end a word.
export function countWords(text: string): number {
  let count = 0;
  WORD.lastIndex = 0;
  while (WORD.exec(text) !== null) count += 1;
  return count;
}
