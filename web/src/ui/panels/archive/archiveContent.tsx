// The copies layout: the copies panel supplied by its area, and the fold with the rarely needed tools.
import type { Language } from '../../../shared/language';
import { PanelButton } from '../PanelButton';
import type { PanelContent, PanelContext } from '../panelContext';
import { anyOffered } from '../panelList';
import type { PanelId } from '../panelRegistry';

const TEXTS: Readonly<Record<Language, { ifNeeded: string; readerButton: string }>> = {
  fr: { ifNeeded: 'En cas de besoin', readerButton: 'Lecteur de secours…' },
  en: { ifNeeded: 'If needed', readerButton: 'Recovery reader…' },
};

const ARCHIVE_FOLD: readonly PanelId[] = ['reader', 'genesis'];

function ArchiveLayout({ context }: { context: PanelContext }) {
  const { panels } = context.navigation;
  const texts = TEXTS[context.chrome.language];
  return (
    <>
      {panels.pieces.archivePanel?.(context)}
      {anyOffered(panels, ARCHIVE_FOLD) && (
        <details class="prose-panel settings-fold">
          <summary class="settings-fold-summary">{texts.ifNeeded}</summary>
          <div class="settings-fold-body panel-actions">
            <PanelButton context={context} id="reader" label={texts.readerButton} />
            <PanelButton context={context} id="genesis" label={context.chrome.copy.genesis} />
          </div>
        </details>
      )}
    </>
  );
}

export const archiveContent: PanelContent = {
  render: (context) => <ArchiveLayout context={context} />,
  key: (context) => context.id,
  offered: (panels) => panels.pieces.archivePanel !== undefined || anyOffered(panels, ARCHIVE_FOLD),
};
