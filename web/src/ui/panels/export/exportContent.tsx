// The export panel in the main view's slot.
import type { PanelContent } from '../panelContext';
import { DocumentExportPanel } from './DocumentExportPanel';

export const exportContent: PanelContent = {
  render: (context) => <DocumentExportPanel writer={context.work.writer} language={context.chrome.language} />,
};
