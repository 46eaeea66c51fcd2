// The writing session: the progress counter supplied by its area, and the switch that shows the
// compact counter under the writing area.
import type { Language } from '../../../shared/language';
import type { PanelContent, PanelContext } from '../panelContext';

const SHOW_COUNTER: Readonly<Record<Language, string>> = { fr: 'Afficher le compteur', en: 'Show counter' };

function SessionLayout({ context }: { context: PanelContext }) {
  const progress = context.navigation.panels.pieces.progressPanel;
  const { chrome } = context;
  // The switch shows the counter's details, which come with the progress counter.
  if (!progress) return null;
  return (
    <>
      {progress(context)}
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

export const sessionContent: PanelContent = {
  render: (context) => <SessionLayout context={context} />,
  offered: (panels) => panels.pieces.progressPanel !== undefined,
};
