// The library: the works list supplied by its area, then the commands that open onward panels.
import type { Language } from '../../../shared/language';
import { PanelButton } from '../PanelButton';
import type { PanelContent, PanelContext } from '../panelContext';
import { anyOffered } from '../panelList';
import { panelTitle, type PanelId } from '../panelRegistry';

const TEXTS: Readonly<Record<Language, { openCopy: string; libraryCopy: string }>> = {
  fr: { openCopy: 'Ouvrir une copie…', libraryCopy: 'Copie de la bibliothèque…' },
  en: { openCopy: 'Open a copy…', libraryCopy: 'Library copy…' },
};

const LIBRARY_COMMANDS: readonly PanelId[] = ['join', 'recover', 'workshop'];

function LibraryLayout({ context }: { context: PanelContext }) {
  const { copy, language } = context.chrome;
  const { panels } = context.navigation;
  const texts = TEXTS[language];
  return (
    <>
      {panels.pieces.libraryPanel?.(context)}
      {anyOffered(panels, LIBRARY_COMMANDS) && (
        <div class="prose-panel library-commands">
          {anyOffered(panels, ['join', 'recover']) && (
            <div class="panel-command-list">
              <PanelButton context={context} id="join" label={`${panelTitle('join', copy, language)}…`} />
              <PanelButton context={context} id="recover" label={texts.openCopy} />
            </div>
          )}
          {panels.offered('workshop') && (
            <div class="panel-command-list library-copy-command">
              <PanelButton context={context} id="workshop" label={texts.libraryCopy} />
            </div>
          )}
        </div>
      )}
    </>
  );
}

export const libraryContent: PanelContent = {
  render: (context) => <LibraryLayout context={context} />,
  offered: (panels) => panels.pieces.libraryPanel !== undefined || anyOffered(panels, LIBRARY_COMMANDS),
};
