// "Open a copy": the copies panel in its open mode.
import { ArchivePanel } from '../archive/ArchivePanel';
import type { PanelContent } from '../panelContext';

export const recoverContent: PanelContent = {
  render: (context) => (
    <ArchivePanel library={context.work.library} language={context.chrome.language} onError={context.chrome.setNotice} mode="open" />
  ),
  key: (context) => context.id,
};
