// "Manuscript signature": the copies panel in its genesis mode.
import { ArchivePanel } from '../archive/ArchivePanel';
import type { PanelContent } from '../panelContext';

export const genesisContent: PanelContent = {
  render: (context) => (
    <ArchivePanel library={context.work.library} language={context.chrome.language} onError={context.chrome.setNotice} mode="genesis" />
  ),
  key: (context) => context.id,
};
