// The privacy panel: what stays on this device, and the warning about local storage.
import type { PanelContent } from '../panelContext';

export const privacyContent: PanelContent = {
  render: ({ chrome }) => (
    <section class="prose-panel">
      <p>{chrome.copy.privacy}</p>
      <p>{chrome.copy.localWarning}</p>
    </section>
  ),
};
