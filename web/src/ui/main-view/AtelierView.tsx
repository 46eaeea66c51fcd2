import type * as Y from 'yjs';
import type { ComponentType } from 'preact';
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import type { EditorView } from '@codemirror/view';
import { createScene, createWordTally, plainChapterTitle, type Library, type SceneView, type WorkDocument, type Writer } from '../../model';
import { saveFile } from '../../files/saveFile';
import { safeFileName } from '../../files/safeFileName';
import type { Language } from '../../shared/language';
import type { PresenceChannel } from '../../sync/presence';
import { CopyTable } from '../copy';
import { EmptyManuscriptNotice } from '../editor/EmptyManuscriptNotice';
import { ManuscriptEditor } from '../editor/ManuscriptEditor';
import { ManuscriptOpeningHeader } from '../editor/ManuscriptOpeningHeader';
import { WritingLocationBar } from '../editor/WritingLocationBar';
import { WordCountField } from '../editor/wordCount';
import { PanelSlot } from '../panels/PanelSlot';
import { SessionCounter } from '../panels/session/ProgressCounter';
import type { EditorSelectionFacts, PanelContext, PanelList, ProgressFacts, ProgressStart, ViewServices } from '../panels/panelContext';
import { useHeadingFocus } from '../panels/panelHooks';
import { panelFamily } from '../panels/panelRegistry';
import { showsText, targetElement, usePageKeysAndClicks, usePanelState, usePendingJumps } from './atelierHooks';
import { Notice } from './Notice';
import { MODAL_OPEN, recordsTyping } from './panelFacts';
import { Rail } from './Rail';
import { SaveState } from './SaveState';
import { activeSceneOf, neighboursOf, timelineSceneOf } from './scenes';
import { smallChangeFailure } from './smallChanges';
import { preferencesNotStored, useNotifications, usePreferences } from './viewHooks';
import './main-view.css';

const MANUSCRIPT_LABEL: Readonly<Record<Language, string>> = { fr: 'Texte du manuscrit', en: 'Manuscript text' };

/** The home link of the writing view, supplied by the page shell. */
export interface HomeLinkProps {
  language: Language;
  /** Shows a ready text as the notice. */
  onError(text: string): void;
}

/** The full-screen toggle of the writing view, supplied by the page shell. */
export interface FullscreenToggleProps {
  language: Language;
  packaged: boolean;
  onEnter(): void;
  onError(): void;
}

export interface AtelierViewProps {
  writer: Writer;
  library: Library;
  /** The panels plugged in at the composition root. */
  panels: PanelList;
  runtime?: { readonly packaged?: boolean };
  copies?: unknown;
  openPlanRequest?: { bookId: string } | null;
  onOpenWork?: (id: string) => void;
  assistance?: unknown;
  assistanceConnection?: unknown;
  openAssistance?: boolean;
  HomeLink?: ComponentType<HomeLinkProps>;
  FullscreenToggle?: ComponentType<FullscreenToggleProps>;
}

interface CardEditor {
  view: EditorView | undefined;
  undoManager: Y.UndoManager | undefined;
}

/** The writing view of the active work: rail, panel slot, editor, save state and notice. */
export function AtelierView(props: AtelierViewProps) {
  const { writer, library, panels, HomeLink, FullscreenToggle } = props;
  useNotifications(writer, library);

  const [notice, setNotice] = useState('');
  const [preferences, changePreferences] = usePreferences((language) => setNotice(preferencesNotStored(language)));
  const panel = usePanelState(panels, props.openAssistance ? 'assistance' : null);
  const { open, inline, openPanel, closePanel, openInlineAction } = panel;
  const [selectedId, setSelectedId] = useState<string | null>(() => writer.work.scenes.find((scene) => !scene.trashed)?.id ?? null);
  const [presence, setPresence] = useState({ writer, name: '' });
  const [counterOpen, setCounterOpen] = useState(false);
  const [editorView, setEditorView] = useState<EditorView | undefined>(undefined);
  const [cardEditor, setCardEditor] = useState<CardEditor>({ view: undefined, undoManager: undefined });
  // Word totals kept between renders: a keystroke costs the texts it changed, not every scene.
  const tally = useMemo(() => createWordTally(writer), [writer]);
  useEffect(() => () => tally.close(), [tally]);
  const [progressStart, setProgressStart] = useState<ProgressStart>(() => ({
    baseline: tally.figures().words,
    started: Date.now(),
    goal: '',
  }));

  const root = useRef<HTMLDivElement>(null);
  const slot = useRef<HTMLElement>(null);
  const liveEditor = useRef<EditorView | undefined>(undefined);
  const typedFields = useRef(new Set<Element>());
  const lastPanelFocus = useRef<Element | null>(null);
  // Set by the location bar's buttons: the neighbour's editor takes the focus once it is built.
  const focusNextEditor = useRef(false);

  const language = preferences.language;
  const copy = CopyTable[language];
  const work = writer.work;
  const active = activeSceneOf(work, selectedId);
  const timelineScene = timelineSceneOf(work, active);
  const neighbours = neighboursOf(work, active);
  const activeWords =
    active && showsText(editorView, active.text) ? editorView!.state.field(WordCountField, false) ?? writer.words(active.text) : active ? writer.words(active.text) : 0;
  const figures = tally.figures(active, activeWords);
  const totalWords = figures.words;
  const presenceName = presence.writer === writer ? presence.name : '';
  // The editor binding gets the running session's awareness, never the channel itself.
  const awareness = (library.presence as PresenceChannel | undefined)?.awareness;

  // --- operations handed to the panels -------------------------------------------------------

  const selectScene = (sceneId: string) => setSelectedId(sceneId);
  const showScene = (sceneId: string) => {
    selectScene(sceneId);
    closePanel();
  };
  const jumps = usePendingJumps({ writer, copy, liveEditor, showScene, setNotice });
  const smallChange = (change: (document: WorkDocument) => void): boolean => {
    try {
      change(writer.doc);
    } catch (error) {
      setNotice(smallChangeFailure(error, language));
      return false;
    }
    setNotice('');
    return true;
  };
  const startSceneCreation = () => {
    openPanel('plan');
    openInlineAction({
      heading: copy.startScene,
      value: '',
      action: (title) => showScene(createScene(writer.doc, title, `${copy.chapter} I`)),
    });
  };
  const editorSelection = (): EditorSelectionFacts | undefined => {
    const view = liveEditor.current;
    if (!active || !showsText(view, active.text)) return undefined;
    const { from, to } = view!.state.selection.main;
    return { sceneId: active.id, from, to, revision: writer.changeId };
  };
  const exportManuscript = async () => {
    try {
      await saveFile(writer.export(), 'text/markdown;charset=utf-8', safeFileName(work.title, 'md'));
    } catch {
      setNotice(copy.documentFailed);
    }
  };

  const onEditorView = (view: EditorView | undefined) => {
    liveEditor.current = view;
    setEditorView(view);
    if (view) jumps.lookAtPending();
  };

  // --- effects -------------------------------------------------------------------------------

  useEffect(() => {
    typedFields.current.clear();
  }, [open]);
  useHeadingFocus(open, slot, lastPanelFocus);
  useEffect(() => jumps.lookAtPending(), [active?.id, open]);

  // A closed panel gives the focus to the manuscript, once the view shows what follows the close.
  useLayoutEffect(() => {
    if (!panel.takeFocusAfterClose()) return;
    if (liveEditor.current) liveEditor.current.focus();
    else root.current?.querySelector<HTMLElement>('.scene-link')?.focus();
  });

  // After ‹ or ›, the scene's editor takes the focus while it is still on the location bar or fell to
  // the page, so that the next key typed lands in the text.
  useLayoutEffect(() => {
    if (!focusNextEditor.current || !active || !showsText(editorView, active.text)) return;
    focusNextEditor.current = false;
    const focused = document.activeElement;
    if (!focused || focused === document.body || focused.closest('.writing-location')) editorView!.focus();
  });

  // With every scene in the trash, the notice that says so takes a focus that fell to the page.
  useEffect(() => {
    if (active) return;
    if (document.activeElement && document.activeElement !== document.body) return;
    if (document.querySelector(MODAL_OPEN)) return;
    root.current?.querySelector<HTMLElement>('.writing-area .empty-manuscript h2')?.focus();
  }, [active?.id]);

  // Each Writer: the samples choose their format, and the presence name starts empty.
  useEffect(() => {
    const example = library.activeEntry?.example;
    const format = example === 'screenplay-sample-v1' ? 'fountain' : example === 'literary-sample-v1' ? 'prose' : undefined;
    if (format && format !== preferences.format) changePreferences({ format });
  }, [writer]);

  useEffect(() => {
    if (props.openPlanRequest && props.openPlanRequest.bookId === library.activeId) openPanel('plan');
  }, [props.openPlanRequest]);

  usePageKeysAndClicks({ writer, panels, state: panel, root, slot, liveEditor, typedFields, setNotice });

  // --- rendering -----------------------------------------------------------------------------

  const family = open ? panelFamily(open) : undefined;
  const references = open === 'references';
  const undoView = references ? cardEditor.view : editorView;
  const undoManager = references ? cardEditor.undoManager : active ? writer.undoFor(active.text) : undefined;
  const titleHidden = family === 'library' || family === 'author';
  const classes = ['atelier'];
  if (preferences.focus === 'zen') classes.push('zen-mode');
  if (open === 'library' || open === 'workshop') classes.push('library-view');

  const progress: ProgressFacts = {
    start: progressStart,
    totalWords,
    scenes: figures.scenes,
    setGoal: (goal) => setProgressStart((old) => ({ ...old, goal })),
  };
  const context: PanelContext | null = open
    ? {
        id: open,
        work: {
          writer,
          library,
          view: work,
          activeScene: active,
          timelineScene,
          smallChange,
          startSceneCreation,
          progress,
          onOpenWork: props.onOpenWork,
          services: counterServices(props),
        },
        navigation: {
          panels,
          openPanel,
          closePanel,
          selectScene,
          openInlineAction,
          goToHit: jumps.goToHit,
          goToPassage: jumps.goToPassage,
        },
        chrome: {
          language,
          copy,
          preferences,
          changePreferences,
          setNotice,
          counterOpen,
          setCounterOpen,
          presenceName,
          setPresenceName: (name) => setPresence({ writer, name }),
        },
        editor: {
          editorSelection,
          setCardEditor: (view, undo) => setCardEditor({ view, undoManager: view ? undo : undefined }),
        },
      }
    : null;

  const onFocusIn = (event: FocusEvent) => {
    const target = targetElement(event.target);
    lastPanelFocus.current = target && slot.current?.contains(target) ? target : null;
  };
  const onPanelInput = (event: Event) => {
    if (recordsTyping(event.target)) typedFields.current.add(event.target);
  };

  const chapterTitle = active ? plainChapterTitle(work, active.chapter) : '';

  return (
    <div
      ref={root}
      class={classes.join(' ')}
      data-menu-family={family}
      style={{ '--measure': String(preferences.measure) }}
      onFocusIn={onFocusIn}
    >
      {HomeLink && <HomeLink language={language} onError={setNotice} />}
      <div class="writing-chrome">
        <span class="writing-title">{titleHidden ? '' : work.title}</span>
        {FullscreenToggle && (
          <FullscreenToggle
            language={language}
            packaged={props.runtime?.packaged === true}
            onEnter={closePanel}
            onError={() => setNotice(copy.fullscreenFailed)}
          />
        )}
      </div>
      {active && (
        <WritingLocationBar
          chapter={chapterTitle}
          scene={active.title}
          language={language}
          episodic={work.series !== undefined}
          onPrevious={neighbours.previous ? () => goToNeighbour(neighbours.previous!) : undefined}
          onNext={neighbours.next ? () => goToNeighbour(neighbours.next!) : undefined}
        />
      )}
      <Rail
        copy={copy}
        language={language}
        workTitle={work.title}
        totalWords={totalWords}
        open={open}
        panels={panels}
        onToggle={panel.toggle}
        undoView={undoView}
        undoManager={undoManager}
      />
      <PanelSlot context={context} inline={inline} closeInline={panel.closeInline} slot={slot} onPanelInput={onPanelInput} />
      <main class="writing-area">
        <div class="page">
          {active && preferences.format === 'prose' && <ManuscriptOpeningHeader work={work} active={active} language={language} />}
          {active ? (
            <ManuscriptEditor
              scene={active}
              undoManager={writer.undoFor(active.text)}
              mode={preferences.focus}
              format={preferences.format}
              label={MANUSCRIPT_LABEL[language]}
              language={work.details?.language ?? language}
              onView={onEditorView}
              awareness={awareness}
            />
          ) : (
            <EmptyManuscriptNotice language={language} onRestore={() => openPanel('trash')} onCreate={startSceneCreation} />
          )}
        </div>
      </main>
      <div class="right-space" aria-hidden="true" />
      <div class="right-rail" aria-hidden="true" />
      <SessionCounter progress={progress} language={language} open={counterOpen} onToggle={() => setCounterOpen(!counterOpen)} />
      <SaveState
        state={writer.state}
        copy={copy}
        language={language}
        syncText={library.linked ? syncText(copy.syncStates, library.syncState) : undefined}
        onSync={() => openPanel('sync')}
        onRetry={() => void writer.flush()}
        onExport={() => void exportManuscript()}
      />
      <Notice text={notice} closeLabel={copy.close} onClose={() => setNotice('')} />
    </div>
  );

  function goToNeighbour(scene: SceneView) {
    focusNextEditor.current = true;
    showScene(scene.id);
  }
}

function syncText(states: Readonly<Record<string, string>>, state: string): string {
  return Object.hasOwn(states, state) ? states[state] : states.off;
}

function counterServices(props: AtelierViewProps): ViewServices {
  return {
    runtime: props.runtime,
    copies: props.copies,
    assistance: props.assistance,
    assistanceConnection: props.assistanceConnection,
  };
}
