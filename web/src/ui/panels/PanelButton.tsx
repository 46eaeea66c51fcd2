// What the panels' layouts share: the button that opens an onward panel, and the prose container.
import type { PanelContent, PanelContext } from './panelContext';
import type { PanelId } from './panelRegistry';

/** Opens panel `id`; nothing when that panel is not offered. */
export function PanelButton({ context, id, label }: { context: PanelContext; id: PanelId; label: string }) {
  const { navigation } = context;
  if (!navigation.panels.offered(id)) return null;
  return (
    <button type="button" class="export-button" onClick={() => navigation.openPanel(id)}>
      {label}
    </button>
  );
}

/** The content of a panel that sits in a prose container (reader, export, import, workshop). */
export const inProsePanel = (render: PanelContent['render'], key?: PanelContent['key']): PanelContent => ({
  render: (context) => <div class="prose-panel">{render(context)}</div>,
  key,
});
