// The list of panels the main view offers, built once at the composition root and passed down.
import type { PanelContent, PanelList, PanelPieces } from './panelContext';
import type { PanelId } from './panelRegistry';

/** A list of the given contents and layout pieces; a panel left out is not offered. */
export function createPanelList(contents: Readonly<Partial<Record<PanelId, PanelContent>>>, pieces: PanelPieces = {}): PanelList {
  const list: PanelList = {
    pieces: { ...pieces },
    content: (id) => (Object.hasOwn(contents, id) ? contents[id] : undefined),
    offered: (id) => {
      const content = list.content(id);
      return content !== undefined && (content.offered?.(list) ?? true);
    },
  };
  return list;
}

/** Whether any of the panels is offered. */
export const anyOffered = (panels: PanelList, ids: readonly PanelId[]) => ids.some((id) => panels.offered(id));

/** Rows of panel buttons without the panels not offered, and without the rows left empty. */
export const offeredRows = (panels: PanelList, rows: readonly (readonly PanelId[])[]): PanelId[][] =>
  rows.map((row) => row.filter((id) => panels.offered(id))).filter((row) => row.length > 0);
