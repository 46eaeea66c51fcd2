// The plain reading form of a work shared by the model, which builds it, and the export worker,
// which checks it again on every request.
import { isRecord } from './validators';

/// The plain reading form of a work's active scenes: the input of document
/// export and of the review opinions' work hash. Keys are created in a fixed
/// order (title, chapters, series; title, scenes; title, text; kind, seasons)
/// because the hash is taken over its JSON text.
export interface ExportScene {
  title: string;
  text: string;
}

export interface ExportChapter {
  title: string;
  scenes: ExportScene[];
}

export interface ExportSeries {
  kind: 'series' | 'mini-series';
  seasons: string[];
}

export interface ExportManuscript {
  title: string;
  chapters: ExportChapter[];
  series?: ExportSeries;
}

/// Characters (UTF-16 units) of the title, season, chapter and scene titles
/// and scene texts together.
export const EXPORT_CHARACTER_LIMIT = 8_388_608;
export const EXPORT_SCENE_LIMIT = 10_000;
export const EXPORT_CHAPTER_LIMIT = 10_000;
export const EXPORT_SEASON_LIMIT = 1_000;
const SEASON_TITLE_LIMIT = 160;

const exportLimit = () => new Error('VELM_EXPORT_LIMIT');

/// The check that the builder and the export worker both run. A value that is
/// not shaped as a manuscript at all is refused with `VELM_EXPORT_FAILED`.
export function checkExportManuscript(value: unknown): asserts value is ExportManuscript {
  if (!isRecord(value) || typeof value.title !== 'string' || !Array.isArray(value.chapters)) {
    throw new Error('VELM_EXPORT_FAILED');
  }
  let characters = value.title.length;
  if ('series' in value && value.series !== undefined) {
    const series = value.series;
    if (
      !isRecord(series) ||
      (series.kind !== 'series' && series.kind !== 'mini-series') ||
      !Array.isArray(series.seasons) ||
      series.seasons.length > EXPORT_SEASON_LIMIT
    ) {
      throw new Error('VELM_INVALID_SERIES');
    }
    for (const season of series.seasons) {
      if (typeof season !== 'string' || season.trim() === '' || season.length > SEASON_TITLE_LIMIT) {
        throw new Error('VELM_INVALID_SERIES');
      }
      characters += season.length;
    }
  }
  if (value.chapters.length > EXPORT_CHAPTER_LIMIT || characters > EXPORT_CHARACTER_LIMIT) throw exportLimit();
  let scenes = 0;
  for (const chapter of value.chapters) {
    if (!isRecord(chapter) || typeof chapter.title !== 'string' || !Array.isArray(chapter.scenes)) {
      throw new Error('VELM_EXPORT_FAILED');
    }
    characters += chapter.title.length;
    for (const scene of chapter.scenes) {
      if (!isRecord(scene) || typeof scene.title !== 'string' || typeof scene.text !== 'string') {
        throw new Error('VELM_EXPORT_FAILED');
      }
      characters += scene.title.length + scene.text.length;
      scenes += 1;
    }
    if (characters > EXPORT_CHARACTER_LIMIT || scenes > EXPORT_SCENE_LIMIT) throw exportLimit();
  }
}

/// The size counted by the character limit, in UTF-16 units.
export function exportManuscriptSize(manuscript: ExportManuscript): number {
  let size = manuscript.title.length;
  for (const season of manuscript.series?.seasons ?? []) size += season.length;
  for (const chapter of manuscript.chapters) {
    size += chapter.title.length;
    for (const scene of chapter.scenes) size += scene.title.length + scene.text.length;
  }
  return size;
}
