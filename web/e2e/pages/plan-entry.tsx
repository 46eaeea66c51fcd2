// Test page for the plan: the main view over the workshop's Library (journals on IndexedDB, so kept
// moments are real), with the plan's and the library's pieces plugged in, and a harness that lays out
// an outline with chosen chapter ids and reads it back.
import { render } from 'preact';
import * as Y from 'yjs';
import '../../src/ui/styles.css';
import { Library } from '../../src/model/library';
import { EPISODE_SEASON_KEY, SEASON_RANK_KEY, SEASON_TITLE_KEY, buildSceneMap, readWork, workMapOf } from '../../src/model/work';
import { CopyTable } from '../../src/ui/copy';
import { readPreferences } from '../../src/ui/preferences';
import { AtelierView } from '../../src/ui/main-view/AtelierView';
import { createPanelList } from '../../src/ui/panels/panelList';
import { workshopPanels } from '../../src/ui/panels/workshopPanels';
import { libraryPieces } from '../../src/ui/panels/library/libraryPieces';
import { planPieces } from '../../src/ui/panels/plan/planPieces';

export interface OutlineSpec {
  chapters: { id: string; title?: string; season?: string; scenes: string[] }[];
  /** Season titles, in rank order; a series when present. */
  seasons?: string[];
}

const copy = CopyTable[readPreferences().language];
const library = await Library.open({ initial: { title: copy.newWork, chapter: copy.initialChapter, scene: copy.initialScene } });

const api = {
  /** Replaces the outline; scene ids are their titles. */
  build(spec: OutlineSpec) {
    const document = library.writer.doc;
    const map = workMapOf(document);
    const chapters = map.get('chapters') as Y.Array<string>;
    const scenes = map.get('scenes') as Y.Array<Y.Map<unknown>>;
    document.transact(() => {
      chapters.delete(0, chapters.length);
      scenes.delete(0, scenes.length);
      chapters.push(spec.chapters.map((chapter) => chapter.id));
      let position = 0;
      for (const chapter of spec.chapters) {
        if (chapter.title) map.set(`chapterTitle/${chapter.id}`, chapter.title);
        for (const title of chapter.scenes) {
          scenes.push([buildSceneMap(title, title, chapter.id, `${title} a des mots.`, { position })]);
          position += 1024;
        }
      }
      if (!spec.seasons) return;
      map.set('series-kind', 'series');
      spec.seasons.forEach((title, rank) => {
        const id = `00000000-0000-4000-8000-00000000000${rank + 1}`;
        map.set(SEASON_TITLE_KEY + id, title);
        map.set(SEASON_RANK_KEY + id, rank * 1024);
        for (const chapter of spec.chapters) if (chapter.season === title) map.set(EPISODE_SEASON_KEY + chapter.id, id);
      });
    });
  },
  /** Chapter ids in reading order with their scenes, and the series' seasons with their episodes. */
  outline() {
    const view = readWork(library.writer.doc);
    const series = view.series;
    return {
      kind: series?.kind ?? 'chapters',
      chapters: view.chapters,
      scenes: Object.fromEntries(
        view.chapters.map((chapter) => [chapter, view.scenes.filter((scene) => scene.chapter === chapter && !scene.trashed).map((scene) => scene.title)]),
      ),
      seasons: (series?.seasons ?? []).map((season) => ({
        title: season.title,
        episodes: view.chapters.filter((chapter) => series!.episodeSeasons[chapter] === season.id),
      })),
    };
  },
  changeId: () => library.writer.changeId,
  versions: () => library.writer.versions.map((version) => ({ kind: version.kind, label: version.label })),
  settled: () => library.writer.flush(),
};

(window as unknown as { velmPlanTest: typeof api }).velmPlanTest = api;
const panels = createPanelList(workshopPanels(), { ...libraryPieces, ...planPieces });
render(<AtelierView writer={library.writer} library={library} panels={panels} />, document.getElementById('app')!);
document.body.dataset.ready = 'true';
