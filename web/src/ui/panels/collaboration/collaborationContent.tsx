// The coauthors' layout: the invitation, the tools on contributions and review, then the presence
// section; and the contents of the scene contributions, review and work contributions panels.
import type { ContributionEntry } from '../../../model';
import type { Language } from '../../../shared/language';
import type { PresenceChannel } from '../../../sync/presence';
import { PanelButton } from '../PanelButton';
import type { PanelContent, PanelContext } from '../panelContext';
import { anyOffered } from '../panelList';
import { panelTitle, type PanelId } from '../panelRegistry';
import { CollaborationPanel, type CollaborationMode } from './CollaborationPanel';
import { WorkContributionsPanel } from './WorkContributionsPanel';

const SEPARATE: Readonly<Record<Language, string>> = { fr: 'Continuer séparément…', en: 'Continue separately…' };

/** The collaboration panel of the active scene in one of its modes, over the main view's parts. */
function Collaboration({ context, mode }: { context: PanelContext; mode: CollaborationMode }) {
  const { work, chrome, navigation, editor } = context;
  const { writer } = work;
  const sceneId = work.activeScene?.id;
  // The editor's selection in the active scene, as the Writer anchors it; null when it is refused.
  const capture = () => {
    const selection = editor.editorSelection();
    if (!selection || selection.sceneId !== sceneId || selection.revision !== writer.changeId) return null;
    try {
      return writer.passage(selection.sceneId, selection.from, selection.to);
    } catch {
      return null;
    }
  };
  return (
    <CollaborationPanel
      writer={writer}
      presence={work.library.presence as PresenceChannel | undefined}
      sceneId={sceneId}
      name={chrome.presenceName}
      onNameChange={chrome.setPresenceName}
      linked={work.library.linked}
      language={chrome.language}
      onError={chrome.setNotice}
      capture={capture}
      onPassage={(entry: ContributionEntry) => navigation.goToPassage(entry.sceneId, entry)}
      mode={mode}
    />
  );
}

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
      {(anyOffered(panels, ['sceneContributions', 'review', 'workContributions']) || separate) && (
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
          <PanelButton context={context} id="workContributions" label={`${panelTitle('workContributions', copy, language)}…`} />
          {separate && <PanelButton context={context} id="separate" label={SEPARATE[language]} />}
        </div>
      )}
      <Collaboration context={context} mode="direct" />
    </>
  );
}

export const collaborationContent: PanelContent = {
  render: (context) => <CoauthorLayout context={context} />,
  key: (context) => context.work.activeScene?.id ?? 'no-active-scene',
};

const sceneKey = (context: PanelContext) => `${context.work.library.activeId}:${context.work.activeScene?.id ?? 'no-active-scene'}`;

export const sceneContributionsContent: PanelContent = {
  render: (context) => <Collaboration context={context} mode="contributions" />,
  key: sceneKey,
};

export const reviewContent: PanelContent = {
  render: (context) => <Collaboration context={context} mode="review" />,
  key: (context) => context.work.library.activeId,
};

export const workContributionsContent: PanelContent = {
  render: (context) => (
    <WorkContributionsPanel
      writer={context.work.writer}
      language={context.chrome.language}
      onPassage={(entry) => context.navigation.goToPassage(entry.sceneId, entry)}
      onScene={(sceneId) => {
        context.navigation.selectScene(sceneId);
        context.navigation.closePanel();
      }}
    />
  ),
  key: (context) => context.work.library.activeId,
};
