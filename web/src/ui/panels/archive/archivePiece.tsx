// The copies panel as the pieces of the slot's layouts use it: keeping a copy in the "archive" layout.
import type { PanelContext } from '../panelContext';
import { ArchivePanel } from './ArchivePanel';

/** The copies panel in its create mode, for the "archive" layout. */
export const archivePanelPiece = (context: PanelContext) => (
  <ArchivePanel library={context.work.library} language={context.chrome.language} onError={context.chrome.setNotice} mode="create" />
);
