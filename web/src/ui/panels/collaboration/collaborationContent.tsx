// The coauthors' layout: the invitation, the tools on contributions and review, then the coauthors'
// panel supplied by its area.
import type { Language } from '../../../shared/language';
import { PanelButton } from '../PanelButton';
import type { PanelContent, PanelContext } from '../panelContext';
import { anyOffered } from '../panelList';
import { panelTitle, type PanelId } from '../panelRegistry';

const SEPARATE: Readonly<Record<Language, string>> = { fr: 'Continuer séparément…', en: 'Continue separately…' };

const COAUTHOR_PANELS: readonly PanelId[] = ['sync', 'sceneContributions', 'review', 'separate'];

function CoauthorLayout({ context }: { context: PanelContext }) {
  const { copy, language } = context.chrome;
  const { panels, openPanel } = context.navigation;
  const separate = context.work.library.linked && panels.offered('separate');
  return (
    <>
      {panels.offered('sync') && (
        <section class="prose-panel coauthor-invitation" aria-label={copy.inviteCoauthor}>
          <button type="button" class="export-button" onClick={() => openPanel('sync')}>
            {copy.inviteCoauthor}
          </button>
          <p>{copy.coauthorInvitationNote}</p>
        </section>
      )}
      {(anyOffered(panels, ['sceneContributions', 'review']) || separate) && (
        <div class="prose-panel panel-actions coauthor-tools">
          {panels.offered('sceneContributions') && (
            <button
              type="button"
              class="export-button"
              disabled={!context.work.activeScene}
              onClick={() => openPanel('sceneContributions')}
            >
              {`${copy.contributions}…`}
            </button>
          )}
          <PanelButton context={context} id="review" label={`${panelTitle('review', copy, language)}…`} />
          {separate && <PanelButton context={context} id="separate" label={SEPARATE[language]} />}
        </div>
      )}
      {panels.pieces.collaborationPanel?.(context)}
    </>
  );
}

export const collaborationContent: PanelContent = {
  render: (context) => <CoauthorLayout context={context} />,
  key: (context) => context.work.activeScene?.id ?? 'no-active-scene',
  offered: (panels) => panels.pieces.collaborationPanel !== undefined || anyOffered(panels, COAUTHOR_PANELS),
};
