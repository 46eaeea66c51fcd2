import { chapterDisplayTitle, type WorkView } from './work';
import {
  checkExportManuscript,
  EXPORT_CHARACTER_LIMIT,
  EXPORT_CHAPTER_LIMIT,
  EXPORT_SCENE_LIMIT,
  type ExportChapter,
  type ExportManuscript,
} from '../shared/exportManuscript';

export * from '../shared/exportManuscript';

const exportLimit = () => new Error('VELM_EXPORT_LIMIT');

/// Builds the `ExportManuscript` of a work: every listed chapter in reading
/// order with its display title, and under it its scenes not in the trash in
/// scene order. Throws `VELM_EXPORT_LIMIT` past the limits above and
/// `VELM_INVALID_SERIES` for an unusable series.
export function buildExportManuscript(view: WorkView): ExportManuscript {
  const chapters: ExportChapter[] = [];
  const byId = new Map<string, ExportChapter>();
  let characters = view.title.length;
  if (view.chapters.length > EXPORT_CHAPTER_LIMIT) throw exportLimit();
  for (const id of view.chapters) {
    const chapter: ExportChapter = { title: chapterDisplayTitle(view, id), scenes: [] };
    characters += chapter.title.length;
    chapters.push(chapter);
    byId.set(id, chapter);
  }
  if (characters > EXPORT_CHARACTER_LIMIT) throw exportLimit();
  let scenes = 0;
  for (const scene of view.scenes) {
    if (scene.trashed) continue;
    // Like the Markdown manuscript, a scene whose chapter is not listed is not part of the reading copy.
    const chapter = byId.get(scene.chapter);
    if (!chapter) continue;
    const text = scene.text.toString();
    characters += scene.title.length + text.length;
    scenes += 1;
    if (characters > EXPORT_CHARACTER_LIMIT || scenes > EXPORT_SCENE_LIMIT) throw exportLimit();
    chapter.scenes.push({ title: scene.title, text });
  }
  const manuscript: ExportManuscript = { title: view.title, chapters };
  if (view.series) {
    manuscript.series = { kind: view.series.kind, seasons: view.series.seasons.map((season) => season.title) };
  }
  checkExportManuscript(manuscript);
  return manuscript;
}

