// The work's saved moments: keep the current one, read any of them without touching the open work,
// compare a scene with its current text, and restore a scene, the outline or the whole work.
import { useEffect, useRef, useState } from 'preact/hooks';
import { snapshotChapterTitle, type ContributionListing, type ReviewState, type VersionReading, type VersionRecord, type WorkSnapshot, type Writer } from '../../../model';
import type { Language } from '../../../shared/language';
import { capacityMessage } from '../../capacityMessage';
import { CopyTable, type CopyTexts } from '../../copy';
import { SelectControl } from '../../SelectControl';
import { ComparisonView } from './ComparisonView';
import { FocusReturn, type RestoreKind } from './FocusReturn';
import { HistoryTextPager } from './HistoryTextPager';
import { OpinionList } from '../review/OpinionList';
import { PagedContributionList } from '../collaboration/ContributionList';
import './timeline.css';

export const MOMENTS_PER_PAGE = 40;

const TEXTS: Readonly<Record<Language, Readonly<Record<'moments' | 'empty' | 'marking' | 'restoring' | 'marked' | 'restored' | 'readingNote', string>>>> = {
  fr: {
    moments: 'Moments conservés',
    empty: 'Aucun moment conservé pour cet ouvrage. Gardez le moment actuel pour le retrouver ici.',
    marking: 'Conservation de ce moment…',
    restoring: 'Enregistrement de la restauration…',
    marked: 'Moment conservé sur cet appareil.',
    restored: 'Le texte restauré est enregistré. La version précédente reste dans l’historique.',
    readingNote: 'Cette lecture ne change pas la scène ouverte dans l’atelier.',
  },
  en: {
    moments: 'Saved moments',
    empty: 'No saved moment for this work yet. Keep the current moment to find it here.',
    marking: 'Keeping this moment…',
    restoring: 'Saving the restoration…',
    marked: 'Moment saved on this device.',
    restored: 'The restored text is saved. The previous version remains in history.',
    readingNote: 'Reading here does not change the scene open in the writing area.',
  },
};

export interface TimelinePanelProps {
  writer: Writer;
  /** The writing area's scene: the active one, or the work's first when every scene is in the trash. */
  sceneId: string;
  sceneTitle: string;
  language: Language;
}

type Message = 'marked' | 'restored' | 'readFailed' | 'restoreFailed' | 'capacity';

interface ReadingFigures {
  sceneCount: number;
  characters: number;
  referenceCount: number;
  /** The Writer's changeId when the reading started. */
  revision: number;
}

interface PanelState {
  cursor: string | null;
  selected: string | null;
  reading: VersionReading | null;
  scene: string;
  figures: ReadingFigures | null;
  confirmation: RestoreKind | null;
  busy: boolean;
  phase: 'mark' | 'restore' | null;
  message: Message | null;
}

const cleared = (scene: string, cursor: string | null): PanelState => ({
  cursor,
  selected: null,
  reading: null,
  scene,
  figures: null,
  confirmation: null,
  busy: false,
  phase: null,
  message: null,
});

/** The page of moments starting at `cursor`, with the cursors of its neighbours (undefined: none). */
export function momentPage(versions: readonly VersionRecord[], cursor: string | null) {
  const found = cursor === null ? -1 : versions.findIndex((version) => version.id === cursor);
  const start = Math.max(0, found);
  const previous: string | null | undefined =
    start === 0 ? undefined : start <= MOMENTS_PER_PAGE ? null : versions[start - MOMENTS_PER_PAGE].id;
  const next: string | undefined = versions[start + MOMENTS_PER_PAGE]?.id;
  return { start, moments: versions.slice(start, start + MOMENTS_PER_PAGE), previous, next };
}

function figuresOf(snapshot: WorkSnapshot, revision: number): ReadingFigures {
  return {
    sceneCount: snapshot.scenes.length,
    characters: snapshot.scenes.reduce((sum, scene) => sum + scene.text.length, 0),
    referenceCount: snapshot.references?.length ?? 0,
    revision,
  };
}

const momentTitle = (version: VersionRecord, copy: CopyTexts) =>
  version.label !== '' ? version.label : version.kind === 'opening' ? copy.versionOpening : copy[version.kind];

function MomentDate({ at, language }: { at: number; language: Language }) {
  const date = new Date(at);
  const text = new Intl.DateTimeFormat(language, { dateStyle: 'medium', timeStyle: 'short' }).format(date);
  return <time dateTime={date.toISOString()}>{text}</time>;
}

export function TimelinePanel({ writer, sceneId, sceneTitle, language }: TimelinePanelProps) {
  const copy = CopyTable[language];
  const texts = TEXTS[language];
  const [state, setState] = useState<PanelState>(() => cleared(sceneId, null));
  const update = (change: Partial<PanelState>) => setState((current) => ({ ...current, ...change }));
  const root = useRef<HTMLDivElement>(null);
  // Raised by every reading, mark, restore and reset: late results of an older number are dropped.
  const sequence = useRef(0);
  // The number of the mark or restore running; it outlives a reset caused by the scene it changes.
  const operation = useRef(-1);
  const reading = useRef<AbortController | null>(null);
  const tracker = useRef<FocusReturn | null>(null);
  const lastRead = useRef<string | null>(null);
  const pendingReadFocus = useRef(false);
  const seen = useRef({ writer, sceneId });

  const dropTracker = () => {
    tracker.current?.end();
    tracker.current = null;
  };

  /** Back to an empty panel on `scene`; `keepOperation` lets a running mark or restore report its outcome. */
  const reset = (scene: string, cursor: string | null, keepOperation: boolean) => {
    dropTracker();
    sequence.current += 1;
    reading.current?.abort();
    reading.current = null;
    const keep = keepOperation && operation.current >= 0;
    if (!keep) operation.current = -1;
    setState((current) => ({
      ...cleared(scene, cursor),
      busy: keep && current.busy,
      phase: keep ? current.phase : null,
    }));
  };

  useEffect(() => {
    const before = seen.current;
    seen.current = { writer, sceneId };
    if (before.writer === writer && before.sceneId === sceneId) return;
    // A whole-work restore may trash the writing area's scene: its outcome is still shown.
    reset(sceneId, state.cursor, before.writer === writer);
  }, [writer, sceneId]);

  useEffect(
    () => () => {
      dropTracker();
      sequence.current += 1;
      operation.current = -1;
      reading.current?.abort();
    },
    [],
  );

  const momentButton = (id: string | null) =>
    id === null ? null : (root.current?.querySelector<HTMLElement>(`[data-moment="${CSS.escape(id)}"]`) ?? null);

  useEffect(() => {
    if (pendingReadFocus.current) {
      pendingReadFocus.current = false;
      momentButton(lastRead.current)?.focus();
    }
    const live = tracker.current;
    if (live && root.current) {
      live.afterRender(root.current, () => momentButton(lastRead.current));
      if (live.done && tracker.current === live) tracker.current = null;
    }
  });

  const versions = writer.versions;
  const page = momentPage(versions, state.cursor);
  const operating = state.phase !== null;
  const readingRuns = state.busy && !operating;

  const goToPage = (cursor: string | null) => reset(sceneId, cursor, false);

  const mark = () => {
    dropTracker();
    const ticket = ++sequence.current;
    operation.current = ticket;
    update({ busy: true, phase: 'mark', message: null });
    const settle = (message: Message) => {
      if (operation.current !== ticket) return;
      operation.current = -1;
      update({ busy: false, phase: null, message });
    };
    writer.checkpoint('manual').then(
      () => settle('marked'),
      () => settle('readFailed'),
    );
  };

  const read = (id: string) => {
    reading.current?.abort();
    const own = new AbortController();
    reading.current = own;
    lastRead.current = id;
    const ticket = ++sequence.current;
    const revision = writer.changeId;
    dropTracker();
    update({ message: null, confirmation: null, selected: null, reading: null, figures: null, busy: true });
    writer.versionReading(id, own.signal).then(
      (result) => {
        if (own.signal.aborted || sequence.current !== ticket) return;
        reading.current = null;
        update({ selected: id, reading: result, scene: seen.current.sceneId, figures: figuresOf(result.snapshot, revision), busy: false });
      },
      () => {
        if (own.signal.aborted || sequence.current !== ticket) return;
        reading.current = null;
        update({ busy: false, message: 'readFailed' });
      },
    );
  };

  const cancelReading = (event: Event) => {
    reading.current?.abort();
    reading.current = null;
    sequence.current += 1;
    pendingReadFocus.current = document.activeElement === event.currentTarget;
    update({ busy: false, message: null });
  };

  const openConfirmation = (kind: RestoreKind, event: Event) => {
    dropTracker();
    tracker.current = FocusReturn.track(event.currentTarget, kind, 'confirmation');
    update({ confirmation: kind });
  };

  const cancelConfirmation = (kind: RestoreKind, event: Event) => {
    dropTracker();
    tracker.current = FocusReturn.track(event.currentTarget, kind, 'action');
    update({ confirmation: null });
  };

  const confirm = (kind: RestoreKind, event: Event) => {
    const id = state.selected;
    const revision = state.figures?.revision;
    if (id === null || revision === undefined) return;
    dropTracker();
    const focus = FocusReturn.track(event.currentTarget, kind, 'confirmation');
    tracker.current = focus;
    const ticket = ++sequence.current;
    operation.current = ticket;
    update({ busy: true, phase: 'restore', message: null });
    const run =
      kind === 'work'
        ? writer.restoreWorkVersion(id, revision)
        : kind === 'outline'
          ? writer.restoreOutlineVersion(id, revision)
          : writer.restoreVersion(id, state.scene, revision);
    run.then(
      () => {
        if (operation.current !== ticket) return;
        operation.current = -1;
        if (focus && !focus.done) focus.target = 'action';
        update({ busy: false, phase: null, confirmation: null, message: 'restored' });
      },
      (error: unknown) => {
        if (operation.current !== ticket) return;
        operation.current = -1;
        update({ busy: false, phase: null, message: capacityMessage(error, language, 'restore') ? 'capacity' : 'restoreFailed' });
      },
    );
  };

  const feedback: { text: string; role: 'status' | 'alert' }[] = [];
  if (writer.versionError !== undefined) feedback.push({ text: copy.versionFailed, role: 'alert' });
  else if (versions.length === 0) feedback.push({ text: texts.empty, role: 'status' });
  if (state.phase === 'mark') feedback.push({ text: texts.marking, role: 'status' });
  else if (state.phase === 'restore') feedback.push({ text: texts.restoring, role: 'status' });
  const message = state.message;
  if (message === 'marked' || message === 'restored') feedback.push({ text: texts[message], role: 'status' });
  else if (message === 'readFailed') feedback.push({ text: copy.versionFailed, role: 'alert' });
  else if (message === 'restoreFailed') feedback.push({ text: copy.restoreFailed, role: 'alert' });
  else if (message === 'capacity') feedback.push({ text: capacityMessage(new Error('VELM_WORK_CAPACITY'), language, 'restore')!, role: 'alert' });

  const selectedVersion = state.selected === null ? undefined : versions.find((version) => version.id === state.selected);

  return (
    <div class="timeline-panel prose-panel" ref={root}>
      <div class="panel-actions">
        <button type="button" class="add-chapter" disabled={state.busy} onClick={mark}>
          {copy.markVersion}
        </button>
      </div>
      {feedback.map((line, index) => (
        <p key={index} class="panel-feedback" role={line.role}>
          {line.text}
        </p>
      ))}
      {readingRuns && (
        <div class="panel-actions timeline-reading">
          <p class="panel-feedback" role="status">
            {copy.readingMoment}
          </p>
          <button type="button" onClick={cancelReading}>
            {copy.cancel}
          </button>
        </div>
      )}
      {page.moments.length > 0 && <h2 class="panel-section-title">{texts.moments}</h2>}
      {page.moments.length > 0 && (
        <ol class="version-list">
          {page.moments.map((version) => (
            <li key={version.id}>
              <button
                type="button"
                data-moment={version.id}
                aria-pressed={state.selected === version.id ? 'true' : 'false'}
                disabled={operating}
                onClick={() => read(version.id)}
              >
                <span>{momentTitle(version, copy)}</span> <MomentDate at={version.createdAt} language={language} />
              </button>
            </li>
          ))}
        </ol>
      )}
      {versions.length > MOMENTS_PER_PAGE && (
        <nav class="difference-pages" aria-label={texts.moments}>
          <button type="button" disabled={page.previous === undefined || operating} onClick={() => page.previous !== undefined && goToPage(page.previous)}>
            {copy.newerVersions}
          </button>
          <span role="status">{` ${page.start + 1}–${page.start + page.moments.length} / ${versions.length} `}</span>
          <button type="button" disabled={page.next === undefined || operating} onClick={() => page.next !== undefined && goToPage(page.next)}>
            {copy.olderVersions}
          </button>
        </nav>
      )}
      {state.selected !== null && state.reading && state.figures && (
        <MomentView
          writer={writer}
          version={selectedVersion}
          snapshot={state.reading.snapshot}
          publication={state.reading.publication}
          contributions={state.reading.contributions}
          figures={state.figures}
          state={state}
          sceneId={sceneId}
          sceneTitle={sceneTitle}
          language={language}
          onScene={(scene) => update({ scene, confirmation: null })}
          restore={{ open: openConfirmation, cancel: cancelConfirmation, confirm }}
        />
      )}
      <details class="timeline-details">
        <summary>{copy.historyDetails}</summary>
        <p>{copy.timelineChronology}</p>
        <p>{copy.localDates}</p>
      </details>
    </div>
  );
}

interface RestoreHandlers {
  open(kind: RestoreKind, event: Event): void;
  cancel(kind: RestoreKind, event: Event): void;
  confirm(kind: RestoreKind, event: Event): void;
}

interface MomentViewProps {
  writer: Writer;
  version: VersionRecord | undefined;
  snapshot: WorkSnapshot;
  /** The moment's review opinions, or null when they could not be verified. */
  publication: ReviewState | null;
  /** The moment's contributions, or null when they could not be verified. */
  contributions: ContributionListing | null;
  figures: ReadingFigures;
  state: PanelState;
  sceneId: string;
  sceneTitle: string;
  language: Language;
  onScene(scene: string): void;
  restore: RestoreHandlers;
}

function MomentView({ writer, version, snapshot, publication, contributions, figures, state, sceneId, sceneTitle, language, onScene, restore }: MomentViewProps) {
  const copy = CopyTable[language];
  const texts = TEXTS[language];
  const stale = writer.changeId !== figures.revision;
  const blocked = state.busy || stale;
  const shown = snapshot.scenes.find((scene) => scene.id === state.scene);
  const lacksWritingScene = !snapshot.scenes.some((scene) => scene.id === sceneId);
  const now = writer.work.scenes.find((scene) => scene.id === state.scene);
  const comparable = now !== undefined && !now.trashed;
  const numbers = new Intl.NumberFormat(language);
  const control = (kind: RestoreKind, label: string, confirmText: string) => (
    <RestoreControl
      kind={kind}
      label={label}
      confirmText={confirmText}
      disabled={blocked}
      busy={state.busy}
      open={state.confirmation === kind}
      handlers={restore}
      cancelLabel={copy.cancel}
    />
  );
  return (
    <section class="version-preview" aria-label={copy.versionPreview}>
      <h2 class="panel-section-title">{copy.versionPreview}</h2>
      <p class="reading-note">{texts.readingNote}</p>
      {version && (
        <p class="moment-caption">
          {momentTitle(version, copy)}
          {' · '}
          <MomentDate at={version.createdAt} language={language} />
        </p>
      )}
      <SelectControl
        class="version-scene"
        aria-label={copy.versionReadScene}
        value={state.scene}
        disabled={state.busy}
        onChange={(event) => onScene(event.currentTarget.value)}
      >
        {lacksWritingScene && <option value={sceneId}>{`${sceneTitle} — ${copy.sceneAbsent}`}</option>}
        {snapshot.scenes.map((scene) => (
          <option key={scene.id} value={scene.id}>
            {`${snapshotChapterTitle(snapshot, scene.chapter)} · ${scene.title}${scene.trashed ? ` — ${copy.versionTrashedScene}` : ''}`}
          </option>
        ))}
      </SelectControl>
      <h3 class="moment-scene">{shown ? shown.title : sceneTitle}</h3>
      {shown?.trashed && <p class="moment-note">{copy.versionTrashedScene}</p>}
      {!shown ? (
        <p class="moment-note">{copy.sceneAbsent}</p>
      ) : (
        <>
          <HistoryTextPager key={`${state.selected}:${shown.id}`} text={shown.text} language={language} />
          <PagedContributionList
            owner={snapshot}
            result={contributions}
            sceneId={shown.id}
            language={language}
            checking={false}
            failed={false}
            historical
            level={3}
          />
          {comparable ? (
            <>
              <ComparisonView key={`${state.selected}:${shown.id}`} before={shown.text} current={now.text.toString()} language={language} />
              {control('scene', copy.restoreScene, copy.restoreConfirm)}
            </>
          ) : (
            <p class="moment-note">{copy.versionSceneUnavailable}</p>
          )}
        </>
      )}
      <details class="moment-outline">
        <summary>{copy.versionOutline}</summary>
        <p class="moment-work-title">{snapshot.title}</p>
        <ol>
          {snapshot.chapters.map((chapter) => (
            <li key={chapter}>
              {snapshotChapterTitle(snapshot, chapter)}
              <ul>
                {snapshot.scenes
                  .filter((scene) => scene.chapter === chapter && !scene.trashed)
                  .map((scene) => (
                    <li key={scene.id}>{scene.title}</li>
                  ))}
              </ul>
            </li>
          ))}
        </ol>
        {control('outline', copy.restoreOutline, copy.restoreOutlineConfirm)}
      </details>
      <p class="moment-figures">
        {`${figures.sceneCount} ${copy.versionScenes} · ${numbers.format(figures.characters)} ${copy.versionCharacters}`}
        {figures.referenceCount > 0 && ` · ${figures.referenceCount} ${copy.references}`}
      </p>
      {stale && (
        <p class="panel-feedback" role="status">
          {copy.restoreWorkStale}
        </p>
      )}
      {control('work', copy.restoreEntireWork, copy.restoreWorkConfirm)}
      <details class="moment-publication">
        <summary>{copy.versionPublication}</summary>
        <p>{copy.versionPublicationNote}</p>
        <OpinionList result={publication} language={language} />
      </details>
    </section>
  );
}

interface RestoreControlProps {
  kind: RestoreKind;
  label: string;
  confirmText: string;
  cancelLabel: string;
  disabled: boolean;
  busy: boolean;
  open: boolean;
  handlers: RestoreHandlers;
}

function RestoreControl({ kind, label, confirmText, cancelLabel, disabled, busy, open, handlers }: RestoreControlProps) {
  return (
    <div class="timeline-restore">
      <button type="button" class="export-button" data-timeline-action={kind} disabled={disabled} onClick={(event) => handlers.open(kind, event)}>
        {label}
      </button>
      {open && (
        <div class="timeline-confirm">
          <p>{confirmText}</p>
          <div class="panel-actions">
            <button type="button" class="export-button" data-timeline-confirm={kind} disabled={disabled} onClick={(event) => handlers.confirm(kind, event)}>
              {label}
            </button>
            {/* A running restore cannot be called back: its confirmation stays until it ends. */}
            <button type="button" disabled={busy} onClick={(event) => handlers.cancel(kind, event)}>
              {cancelLabel}
            </button>
          </div>
        </div>
      )}
    </div>
  );
}
