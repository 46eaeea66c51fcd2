// The copies panel as the pieces of the slot's layouts use it: keeping a copy in the "archive" layout.
import { AutomaticCopies } from '../../../copies';
import type { PanelContext } from '../panelContext';
import { ArchivePanel } from './ArchivePanel';

/** The copies panel in its create mode, for the "archive" layout. */
export const archivePanelPiece = (context: PanelContext) => (
  <ArchivePanel
    library={context.work.library}
    language={context.chrome.language}
    onError={context.chrome.setNotice}
    mode="create"
    copies={context.work.services.copies instanceof AutomaticCopies ? context.work.services.copies : undefined}
  />
);
