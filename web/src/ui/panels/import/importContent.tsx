// The panel "import": a manuscript added to the open work, whose first new scene then opens in the plan.
import { inProsePanel } from '../PanelButton';
import { ImportControl } from './ImportControl';

export const importContent = inProsePanel(
  (context) => (
    <ImportControl
      writer={context.work.writer}
      language={context.chrome.language}
      onImported={(sceneId) => {
        context.navigation.selectScene(sceneId);
        context.navigation.openPanel('plan');
      }}
      onError={context.chrome.setNotice}
    />
  ),
  (context) => context.work.library.activeId,
);
