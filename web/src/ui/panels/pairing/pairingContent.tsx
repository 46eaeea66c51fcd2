// The pairing panel in its three places: the sync state and invitation, receiving an invitation, and
// the unshared copy alone.
import type { PanelContent, PanelContext } from '../panelContext';
import { PairingPanel } from './PairingPanel';

const render = (context: PanelContext, mode: { separate?: boolean; receiving?: boolean }) => (
  <PairingPanel
    library={context.work.library}
    language={context.chrome.language}
    contextualHeading
    {...mode}
    onClose={() => context.navigation.closePanel()}
  />
);

export const syncContent: PanelContent = { render: (context) => render(context, {}) };
export const joinContent: PanelContent = { render: (context) => render(context, { receiving: true }) };
export const separateContent: PanelContent = { render: (context) => render(context, { separate: true }) };
