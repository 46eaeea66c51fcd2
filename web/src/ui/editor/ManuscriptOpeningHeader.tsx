import { plainChapterTitle, type SceneView, type WorkView } from '../../model';
import type { Language } from '../../shared/language';
import { numberedTitle } from './numberedTitle';
import './editor.css';

export interface ManuscriptOpeningHeaderProps {
  work: WorkView;
  active: SceneView;
  language: Language;
}

/// The first scene not in the trash of each chapter, in one pass over the scenes.
function firstScenes(work: WorkView): Map<string, SceneView> {
  const first = new Map<string, SceneView>();
  for (const scene of work.scenes) {
    if (!scene.trashed && !first.has(scene.chapter)) first.set(scene.chapter, scene);
  }
  return first;
}

/// What stands above the text: the title page before the manuscript's first
/// scene, the chapter heading before a chapter's first scene, else a scene break.
export function ManuscriptOpeningHeader({ work, active, language }: ManuscriptOpeningHeaderProps) {
  const first = firstScenes(work);
  const manuscriptStart = work.chapters.find((chapter) => first.has(chapter));
  const opensManuscript = manuscriptStart !== undefined && first.get(manuscriptStart)?.id === active.id;
  const opensChapter = first.get(active.chapter)?.id === active.id;
  const author = work.details?.author;
  return (
    <header class="manuscript-opening">
      {opensManuscript && (
        <div class="manuscript-title-page">
          <h1>{work.title}</h1>
          {author && <p>{author}</p>}
        </div>
      )}
      {opensChapter ? (
        <h2>{numberedTitle(plainChapterTitle(work, active.chapter), work.series ? 'episode' : 'chapter', language)}</h2>
      ) : (
        <span class="scene-break" aria-hidden="true">
          * * *
        </span>
      )}
    </header>
  );
}
