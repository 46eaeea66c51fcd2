// The content of each panel of the slot. To plug a panel in, add its entry to CONTENTS (a whole
// panel) or to PIECES (one piece of a layout that the slot composes: plan, library, coauthors,
// copies, progress). Only panels with something to show are offered to the author: the rail, the
// tabs and the layouts' buttons leave out the others (`panelOffered`).
import type { ComponentChildren } from 'preact';
import { setSceneTrashed, setWorkDetails, type WorkLanguage } from '../../model';
import { AboutPanel, type AboutRuntime } from './about/AboutPanel';
import { SettingsPanel } from '../SettingsPanel';
import type { Language } from '../../shared/language';
import type { PanelContent, PanelContext, ProgressFacts } from './panelContext';
import { ReferenceCardsInSlot } from './references/ReferenceCardsPanel';
import { WORK_TOOLS, panelTitle, type PanelId } from './panelRegistry';

type Render = (context: PanelContext) => ComponentChildren;

/** Pieces of the composed layouts, each supplied by the area that builds it. */
export interface PanelPieces {
  /** The plan's inline search, with the hit opener. */
  planSearch?: Render;
  /** The structure kind chooser of the plan. */
  structureKind?: Render;
  /** The outline itself. */
  planOutline?: Render;
  /** The work details form, in its inline contextual form for the active catalog entry. */
  workDetails?: Render;
  libraryPanel?: Render;
  /** The coauthors' panel in its direct mode. */
  collaborationPanel?: Render;
  /** The copies panel in its create mode. */
  archivePanel?: Render;
  /** The progress counter of the panel `session`. */
  progressPanel?: Render;
  /** The compact counter's summary text and its details list, under the writing area. */
  counterSummary?: (progress: ProgressFacts, language: Language) => ComponentChildren;
  counterDetails?: (progress: ProgressFacts, language: Language) => ComponentChildren;
}

export const PIECES: PanelPieces = {};

const TEXTS: Readonly<Record<Language, Readonly<Record<string, string>>>> = {
  fr: {
    privacyButton: 'Confidentialité…',
    ifNeeded: 'En cas de besoin',
    readerButton: 'Lecteur de secours…',
    openCopy: 'Ouvrir une copie…',
    libraryCopy: 'Copie de la bibliothèque…',
    separate: 'Continuer séparément…',
    showCounter: 'Afficher le compteur',
  },
  en: {
    privacyButton: 'Privacy…',
    ifNeeded: 'If needed',
    readerButton: 'Recovery reader…',
    openCopy: 'Open a copy…',
    libraryCopy: 'Library copy…',
    separate: 'Continue separately…',
    showCounter: 'Show counter',
  },
};

const LANGUAGE_NAMES: readonly { value: WorkLanguage; label: string }[] = [
  { value: 'fr', label: 'Français' },
  { value: 'en', label: 'English' },
];

function PanelButton({ context, id, label }: { context: PanelContext; id: PanelId; label: string }) {
  if (!panelOffered(id)) return null;
  return (
    <button type="button" class="export-button" onClick={() => context.openPanel(id)}>
      {label}
    </button>
  );
}

export interface ManuscriptLanguageChoiceProps {
  context: PanelContext;
  /** The plan's fieldset carries the class "manuscript-language"; the details form's does not. */
  classed?: boolean;
}

/** The language of the manuscript text: the work's own, else the interface language. */
export function ManuscriptLanguageChoice({ context, classed = true }: ManuscriptLanguageChoiceProps) {
  const current = context.work.details?.language ?? context.language;
  return (
    <fieldset class={classed ? 'manuscript-language' : undefined}>
      <legend>{context.copy.manuscriptLanguage}</legend>
      <div class="choices">
        {LANGUAGE_NAMES.map(({ value, label }) => (
          <button
            type="button"
            key={value}
            aria-pressed={value === current ? 'true' : 'false'}
            onClick={() => context.smallChange((document) => setWorkDetails(document, { language: value }))}
          >
            {label}
          </button>
        ))}
      </div>
    </fieldset>
  );
}

function PlanLayout({ context }: { context: PanelContext }) {
  const { copy, language } = context;
  return (
    <>
      <div class="plan-controls">
        {PIECES.planSearch?.(context)}
        {PIECES.structureKind?.(context)}
        <ManuscriptLanguageChoice context={context} />
      </div>
      {PIECES.planOutline?.(context)}
      {PIECES.workDetails && (
        <div class="plan-details">
          <h2 class="panel-section-title">{copy.workDetails}</h2>
          {PIECES.workDetails(context)}
        </div>
      )}
      <div class="work-tools prose-panel">
        {offeredRows(WORK_TOOLS).map((row) => (
          <div class="panel-actions" key={row.join()}>
            {row.map((id) => (
              <PanelButton
                key={id}
                context={context}
                id={id}
                label={id === 'trash' ? panelTitle(id, copy, language) : `${panelTitle(id, copy, language)}…`}
              />
            ))}
          </div>
        ))}
      </div>
    </>
  );
}

function TrashList({ context }: { context: PanelContext }) {
  const { copy, work } = context;
  const trashed = work.scenes.filter((scene) => scene.trashed);
  const restore = (sceneId: string) => {
    if (!context.smallChange((document) => setSceneTrashed(document, sceneId, false))) return;
    context.selectScene(sceneId);
    context.closePanel();
  };
  return (
    <div class="prose-panel">
      {trashed.length === 0 ? (
        <p>{copy.emptyTrash}</p>
      ) : (
        trashed.map((scene) => (
          <div class="trash-row" key={scene.id}>
            <span>{scene.title}</span>
            <button type="button" aria-label={`${copy.restore} ${scene.title}`} onClick={() => restore(scene.id)}>
              {copy.restore}
            </button>
          </div>
        ))
      )}
    </div>
  );
}

function LibraryLayout({ context }: { context: PanelContext }) {
  const texts = TEXTS[context.language];
  const commands = anyOffered(LIBRARY_COMMANDS);
  return (
    <>
      {PIECES.libraryPanel?.(context)}
      {commands && (
        <div class="prose-panel library-commands">
          {anyOffered(['join', 'recover']) && (
            <div class="panel-command-list">
              <PanelButton context={context} id="join" label={`${panelTitle('join', context.copy, context.language)}…`} />
              <PanelButton context={context} id="recover" label={texts.openCopy} />
            </div>
          )}
          {panelOffered('workshop') && (
            <div class="panel-command-list library-copy-command">
              <PanelButton context={context} id="workshop" label={texts.libraryCopy} />
            </div>
          )}
        </div>
      )}
    </>
  );
}

function CoauthorLayout({ context }: { context: PanelContext }) {
  const { copy, language } = context;
  const separate = context.library.linked && panelOffered('separate');
  return (
    <>
      {panelOffered('sync') && (
        <section class="prose-panel coauthor-invitation" aria-label={copy.inviteCoauthor}>
          <button type="button" class="export-button" onClick={() => context.openPanel('sync')}>
            {copy.inviteCoauthor}
          </button>
          <p>{copy.coauthorInvitationNote}</p>
        </section>
      )}
      {(anyOffered(['sceneContributions', 'review']) || separate) && (
        <div class="prose-panel panel-actions coauthor-tools">
          {panelOffered('sceneContributions') && (
            <button
              type="button"
              class="export-button"
              disabled={!context.activeScene}
              onClick={() => context.openPanel('sceneContributions')}
            >
              {`${copy.contributions}…`}
            </button>
          )}
          <PanelButton context={context} id="review" label={`${panelTitle('review', copy, language)}…`} />
          {separate && <PanelButton context={context} id="separate" label={TEXTS[language].separate} />}
        </div>
      )}
      {PIECES.collaborationPanel?.(context)}
    </>
  );
}

function ArchiveLayout({ context }: { context: PanelContext }) {
  const texts = TEXTS[context.language];
  return (
    <>
      {PIECES.archivePanel?.(context)}
      {anyOffered(ARCHIVE_FOLD) && (
        <details class="prose-panel settings-fold">
          <summary class="settings-fold-summary">{texts.ifNeeded}</summary>
          <div class="settings-fold-body panel-actions">
            <PanelButton context={context} id="reader" label={texts.readerButton} />
            <PanelButton context={context} id="genesis" label={context.copy.genesis} />
          </div>
        </details>
      )}
    </>
  );
}

function SettingsLayout({ context }: { context: PanelContext }) {
  return (
    <>
      <SettingsPanel preferences={context.preferences} onSettings={context.changePreferences} />
      <div class="prose-panel">
        <PanelButton context={context} id="privacy" label={TEXTS[context.language].privacyButton} />
      </div>
    </>
  );
}

function SessionLayout({ context }: { context: PanelContext }) {
  const progress = PIECES.progressPanel;
  // The switch shows the counter's details, which come with the progress counter.
  if (!progress) return null;
  return (
    <>
      {progress(context)}
      <label class="prose-panel counter-setting">
        <input
          type="checkbox"
          checked={context.counterOpen}
          onChange={(event) => context.setCounterOpen((event.currentTarget as HTMLInputElement).checked)}
        />{' '}
        {TEXTS[context.language].showCounter}
      </label>
    </>
  );
}

/** The content of a panel that sits in a prose container (reader, export, import, workshop). */
export const inProsePanel = (render: Render, key?: PanelContent['key']): PanelContent => ({
  render: (context) => <div class="prose-panel">{render(context)}</div>,
  key,
});

/** The runtime as the about panel reads it, with the activation its update step runs. */
type AboutServices = AboutRuntime & { activateUpdate(): Promise<void> };

const isAboutRuntime = (runtime: unknown): runtime is AboutServices =>
  typeof runtime === 'object' && runtime !== null && typeof (runtime as AboutServices).subscribe === 'function';

function AboutInSlot({ context }: { context: PanelContext }) {
  const { runtime } = context.services;
  if (!isAboutRuntime(runtime)) return null;
  // The open work is saved and sync stopped before the new release takes the page.
  const update = () =>
    context.library.reloadAfterSaving(async () => {
      await runtime.activateUpdate();
      window.location.reload();
    });
  return <AboutPanel runtime={runtime} language={context.language} busy={context.library.busy} onError={context.setNotice} onUpdate={update} />;
}

const LIBRARY_COMMANDS: readonly PanelId[] = ['join', 'recover', 'workshop'];
const COAUTHOR_PANELS: readonly PanelId[] = ['sync', 'sceneContributions', 'review', 'separate'];
const ARCHIVE_FOLD: readonly PanelId[] = ['reader', 'genesis'];

export const CONTENTS: Partial<Record<PanelId, PanelContent>> = {
  plan: { render: (context) => <PlanLayout context={context} />, key: (context) => context.library.activeId },
  trash: { render: (context) => <TrashList context={context} /> },
  references: { render: (context) => <ReferenceCardsInSlot context={context} />, key: (context) => context.library.activeId },
  library: {
    render: (context) => <LibraryLayout context={context} />,
    offered: () => PIECES.libraryPanel !== undefined || anyOffered(LIBRARY_COMMANDS),
  },
  collaboration: {
    render: (context) => <CoauthorLayout context={context} />,
    key: (context) => context.activeScene?.id ?? 'no-active-scene',
    offered: () => PIECES.collaborationPanel !== undefined || anyOffered(COAUTHOR_PANELS),
  },
  archive: {
    render: (context) => <ArchiveLayout context={context} />,
    key: (context) => context.id,
    offered: () => PIECES.archivePanel !== undefined || anyOffered(ARCHIVE_FOLD),
  },
  settings: { render: (context) => <SettingsLayout context={context} /> },
  about: { render: (context) => <AboutInSlot context={context} /> },
  privacy: {
    render: (context) => (
      <section class="prose-panel">
        <p>{context.copy.privacy}</p>
        <p>{context.copy.localWarning}</p>
      </section>
    ),
  },
  session: { render: (context) => <SessionLayout context={context} />, offered: () => PIECES.progressPanel !== undefined },
};

/** The registered content of a panel, if its area has plugged it in. */
export function panelContent(id: PanelId): PanelContent | undefined {
  return Object.hasOwn(CONTENTS, id) ? CONTENTS[id] : undefined;
}

/**
 * Whether the author is offered a panel: its content is plugged in and, for a composed layout, one
 * of its pieces or onward panels is. The others exist in the registry but lead nowhere yet.
 */
export function panelOffered(id: PanelId): boolean {
  const content = panelContent(id);
  return content !== undefined && (content.offered?.() ?? true);
}

const anyOffered = (ids: readonly PanelId[]) => ids.some(panelOffered);

/** Rows of panel buttons without the panels not offered, and without the rows left empty. */
export const offeredRows = (rows: readonly (readonly PanelId[])[]): PanelId[][] =>
  rows.map((row) => row.filter(panelOffered)).filter((row) => row.length > 0);
