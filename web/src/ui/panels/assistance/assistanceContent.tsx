// The panel `assistance`: the assistant's panel for the active scene, rebuilt when the scene changes.
import type { AssistanceConnection, AssistanceConnector } from '../../../assistance';
import type { PanelContent, PanelContext } from '../panelContext';
import { AssistancePanel } from './AssistancePanel';

function AssistanceInSlot({ context }: { context: PanelContext }) {
  const { work, chrome, editor } = context;
  const scene = work.activeScene;
  if (!scene) return null;
  return (
    <AssistancePanel
      writer={work.writer}
      sceneId={scene.id}
      language={chrome.language}
      capture={() => editor.editorSelection() ?? null}
      connector={work.services.assistance as AssistanceConnector | undefined}
      connection={work.services.assistanceConnection as AssistanceConnection | undefined}
    />
  );
}

export const assistanceContent: PanelContent = {
  render: (context) => <AssistanceInSlot context={context} />,
  key: (context) => `${context.work.library.activeId}:${context.work.activeScene?.id ?? ''}`,
};
