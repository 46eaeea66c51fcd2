// The history panel: the saved moments of the open work, read against the writing area's scene.
import type { PanelContent } from '../panelContext';
import { TimelinePanel } from './TimelinePanel';

export const timelineContent: PanelContent = {
  render: (context) => {
    const scene = context.work.timelineScene;
    if (!scene) return null;
    return <TimelinePanel writer={context.work.writer} sceneId={scene.id} sceneTitle={scene.title} language={context.chrome.language} />;
  },
  // Another work is another history: nothing read from the one before carries over.
  key: (context) => context.work.library.activeId,
};
