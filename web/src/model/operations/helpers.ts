// Small steps the operations share: writes that skip unchanged values, and copies of plain records.
import * as Y from 'yjs';
import {
  emptyRecord,
  workMapOf,
  type Series,
  type WorkDetails,
  type WorkDocument,
} from '../work';

export const fail = (message: string) => new Error(message);

export function setIfDiffers(map: Y.Map<unknown>, key: string, value: unknown): void {
  if (!map.has(key) || map.get(key) !== value) map.set(key, value);
}

export function deleteIfPresent(map: Y.Map<unknown>, key: string): void {
  if (map.has(key)) map.delete(key);
}

export function replaceText(text: Y.Text, value: string): void {
  if (text.toString() === value) return;
  text.delete(0, text.length);
  text.insert(0, value);
}

export function sceneMaps(document: WorkDocument): Y.Map<unknown>[] {
  const scenes = workMapOf(document).get('scenes');
  if (!(scenes instanceof Y.Array)) return [];
  return (scenes.toArray() as unknown[]).filter((scene): scene is Y.Map<unknown> => scene instanceof Y.Map);
}

export function storedChapters(workMap: Y.Map<unknown>): string[] {
  const chapters = workMap.get('chapters');
  if (!(chapters instanceof Y.Array)) throw fail('Invalid manuscript structure.');
  return [...new Set(chapters.toArray() as string[])];
}

export function copyRecord(record: Record<string, string>): Record<string, string> {
  const copy = emptyRecord<string>();
  for (const [key, value] of Object.entries(record)) copy[key] = value;
  return copy;
}

export function copySeries(series: Series): Series {
  return {
    kind: series.kind,
    seasons: series.seasons.map(({ id, title }) => ({ id, title })),
    episodeSeasons: copyRecord(series.episodeSeasons),
  };
}

export function copyDetails(details: WorkDetails): WorkDetails {
  const copy: WorkDetails = {};
  if (details.author !== undefined) copy.author = details.author;
  if (details.summary !== undefined) copy.summary = details.summary;
  if (details.language !== undefined) copy.language = details.language;
  return copy;
}

export function isBlank(value: unknown): boolean {
  return typeof value !== 'string' || value.trim() === '';
}
