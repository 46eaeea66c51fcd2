// The panel `session`: the progress counter, then the switch that unfolds the compact counter's
// details under the writing area (the same open flag as the compact counter's button).
import type { Language } from '../../../shared/language';
import type { PanelContent, PanelContext } from '../panelContext';
import { ProgressCounter } from './ProgressCounter';

const SHOW_COUNTER: Readonly<Record<Language, string>> = { fr: 'Afficher le compteur', en: 'Show counter' };

function SessionLayout({ context }: { context: PanelContext }) {
  const { chrome } = context;
  return (
    <>
      <ProgressCounter progress={context.work.progress} language={chrome.language} />
      <label class="prose-panel counter-setting">
        <input
          type="checkbox"
          checked={chrome.counterOpen}
          onChange={(event) => chrome.setCounterOpen((event.currentTarget as HTMLInputElement).checked)}
        />{' '}
        {SHOW_COUNTER[chrome.language]}
      </label>
    </>
  );
}

export const sessionContent: PanelContent = { render: (context) => <SessionLayout context={context} /> };
