// The trash: the scenes put aside, each with its restore button.
import { setSceneTrashed } from '../../../model';
import type { PanelContent, PanelContext } from '../panelContext';

function TrashList({ context }: { context: PanelContext }) {
  const { work, navigation } = context;
  const { copy } = context.chrome;
  const trashed = work.view.scenes.filter((scene) => scene.trashed);
  const restore = (sceneId: string) => {
    if (!work.smallChange((document) => setSceneTrashed(document, sceneId, false))) return;
    navigation.selectScene(sceneId);
    navigation.closePanel();
  };
  return (
    <div class="prose-panel">
      {trashed.length === 0 ? (
        <p>{copy.emptyTrash}</p>
      ) : (
        trashed.map((scene) => (
          <div class="trash-row" key={scene.id}>
            <span>{scene.title}</span>
            <button type="button" aria-label={`${copy.restore} ${scene.title}`} onClick={() => restore(scene.id)}>
              {copy.restore}
            </button>
          </div>
        ))
      )}
    </div>
  );
}

export const trashContent: PanelContent = { render: (context) => <TrashList context={context} /> };
