// The settings layout: the interface settings, then the way to the privacy panel.
import type { Language } from '../../../shared/language';
import { PanelButton } from '../PanelButton';
import type { PanelContent, PanelContext } from '../panelContext';
import { SettingsPanel } from './SettingsPanel';

const PRIVACY_BUTTON: Readonly<Record<Language, string>> = { fr: 'Confidentialité…', en: 'Privacy…' };

function SettingsLayout({ context }: { context: PanelContext }) {
  const { chrome } = context;
  return (
    <>
      <SettingsPanel preferences={chrome.preferences} onSettings={chrome.changePreferences} />
      <div class="prose-panel">
        <PanelButton context={context} id="privacy" label={PRIVACY_BUTTON[chrome.language]} />
      </div>
    </>
  );
}

export const settingsContent: PanelContent = { render: (context) => <SettingsLayout context={context} /> };
