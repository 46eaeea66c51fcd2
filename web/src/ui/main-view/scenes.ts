// What the main view derives from the work at each render: the scene being written and its
// neighbours in reading order.
import type { SceneView, WorkView } from '../../model';

/** The selected scene when it is not in the trash, else the first scene not in the trash. */
export function activeSceneOf(work: WorkView, selectedId: string | null): SceneView | undefined {
  const selected = selectedId === null ? undefined : work.scenes.find((scene) => scene.id === selectedId);
  if (selected && !selected.trashed) return selected;
  return work.scenes.find((scene) => !scene.trashed);
}

/** The scene the history panel reads: the active one, or else the work's first scene even in the trash. */
export function timelineSceneOf(work: WorkView, active: SceneView | undefined): SceneView | undefined {
  return active ?? work.scenes[0];
}

export interface Neighbours {
  previous?: SceneView;
  next?: SceneView;
}

/** The scenes met just before and just after the active one, chapter by chapter in reading order. */
export function neighboursOf(work: WorkView, active: SceneView | undefined): Neighbours {
  if (!active) return {};
  const byChapter = new Map<string, SceneView[]>();
  for (const scene of work.scenes) {
    if (scene.trashed) continue;
    const list = byChapter.get(scene.chapter);
    if (list) list.push(scene);
    else byChapter.set(scene.chapter, [scene]);
  }
  let previous: SceneView | undefined;
  let found = false;
  for (const chapter of work.chapters) {
    for (const scene of byChapter.get(chapter) ?? []) {
      if (found) return { previous, next: scene };
      if (scene.id === active.id) found = true;
      else previous = scene;
    }
  }
  return found ? { previous } : {};
}
