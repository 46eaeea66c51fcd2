import type * as Y from 'yjs';
import type { ComponentType } from 'preact';
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { EditorView } from '@codemirror/view';
import type { Awareness } from 'y-protocols/awareness';
import { ySyncFacet } from 'y-codemirror.next';
import { createScene, type Library, plainChapterTitle, type SceneView, type WorkDocument, type Writer } from '../../model';
import { saveFile } from '../../files/saveFile';
import { safeFileName } from '../../files/safeFileName';
import { CopyTable } from '../copy';
import type { Language } from '../../shared/language';
import { EmptyManuscriptNotice } from '../editor/EmptyManuscriptNotice';
import { ManuscriptEditor } from '../editor/ManuscriptEditor';
import { ManuscriptOpeningHeader } from '../editor/ManuscriptOpeningHeader';
import { WritingLocationBar } from '../editor/WritingLocationBar';
import { WordCountField } from '../editor/wordCount';
import { PanelSlot } from '../panels/PanelSlot';
import type { InlineActionRequest } from '../panels/inlineAction';
import type {
  EditorSelectionFacts,
  PanelContext,
  PassageEntry,
  ProgressFacts,
  ProgressStart,
  SearchHit,
  ViewServices,
} from '../panels/panelContext';
import { PIECES, panelOffered } from '../panels/panelContents';
import { useHeadingFocus } from '../panels/panelHooks';
import { panelFamily, togglePanel, type PanelId } from '../panels/panelRegistry';
import { ESCAPE_OWNERS, INLINE_ACTION, SELECT_MENU, keyAction, movedBeyondSlop } from './keys';
import { Notice } from './Notice';
import {
  MODAL_OPEN,
  clickedScrollbar,
  hasOwnText,
  hasPendingAction,
  hasTypedInput,
  isEditable,
  isInteractiveTarget,
  recordsTyping,
} from './panelFacts';
import { Rail } from './Rail';
import { SaveState } from './SaveState';
import { activeSceneOf, liveSceneCount, neighboursOf, timelineSceneOf, totalWordsOf } from './scenes';
import { smallChangeFailure } from './smallChanges';
import {
  preferencesNotStored,
  useNotifications,
  useOutsideClickListeners,
  usePreferences,
  useWriterListeners,
  type PageHandlers,
} from './viewHooks';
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

/** Finds the range of a signed entry's passage in a scene's text, or nothing when it is gone. */
export type PassageResolver = (text: string, entry: PassageEntry) => { from: number; to: number } | undefined;

export interface AtelierViewProps {
  writer: Writer;
  library: Library;
  runtime?: { readonly packaged?: boolean };
  copies?: unknown;
  openPlanRequest?: { bookId: string } | null;
  onOpenWork?: (id: string) => void;
  assistance?: unknown;
  assistanceConnection?: unknown;
  openAssistance?: boolean;
  HomeLink?: ComponentType<HomeLinkProps>;
  FullscreenToggle?: ComponentType<FullscreenToggleProps>;
  /** Resolves the anchors of signed entries; without it only entries without anchor can be reached. */
  resolvePassage?: PassageResolver;
}

interface PendingHit extends SearchHit {
  revision: number;
}

interface PendingPassage {
  sceneId: string;
  entry: PassageEntry;
}

interface CardEditor {
  view: EditorView | undefined;
  undoManager: Y.UndoManager | undefined;
}

interface PointerDown {
  x: number;
  y: number;
  /** A select menu was open or pressed: the gesture is the menu's. */
  menu: boolean;
}

const showsText = (view: EditorView | undefined, text: Y.Text | undefined) =>
  view !== undefined && text !== undefined && view.state.facet(ySyncFacet)?.ytext === text;

function targetElement(target: EventTarget | null): Element | null {
  if (target instanceof Element) return target;
  return target instanceof Node ? target.parentElement : null;
}

/** The writing view of the active work: rail, panel slot, editor, save state and notice. */
export function AtelierView(props: AtelierViewProps) {
  const { writer, library, HomeLink, FullscreenToggle } = props;
  useNotifications(writer, library);

  const [notice, setNotice] = useState('');
  const [preferences, changePreferences] = usePreferences((language) => setNotice(preferencesNotStored(language)));
  const [open, setOpen] = useState<PanelId | null>(props.openAssistance ? 'assistance' : null);
  const [selectedId, setSelectedId] = useState<string | null>(() => writer.work.scenes.find((scene) => !scene.trashed)?.id ?? null);
  const [inline, setInline] = useState<InlineActionRequest | null>(null);
  const [presence, setPresence] = useState({ writer, name: '' });
  const [counterOpen, setCounterOpen] = useState(false);
  const [editorView, setEditorView] = useState<EditorView | undefined>(undefined);
  const [cardEditor, setCardEditor] = useState<CardEditor>({ view: undefined, undoManager: undefined });
  const [progressStart, setProgressStart] = useState<ProgressStart>(() => {
    const work = writer.work;
    return {
      baseline: totalWordsOf(work, undefined, 0, (scene) => writer.words(scene.text)),
      started: Date.now(),
      goal: '',
    };
  });

  const root = useRef<HTMLDivElement>(null);
  const slot = useRef<HTMLElement>(null);
  const liveEditor = useRef<EditorView | undefined>(undefined);
  const pendingHit = useRef<PendingHit | null>(null);
  const pendingPassage = useRef<PendingPassage | null>(null);
  const typedFields = useRef(new Set<Element>());
  const lastPanelFocus = useRef<Element | null>(null);
  const pointerDown = useRef<PointerDown | null>(null);
  const inlineReturn = useRef<Element | null>(null);
  const focusAfterClose = useRef(false);
  const openNow = useRef(open);
  openNow.current = open;

  const language = preferences.language;
  const copy = CopyTable[language];
  const work = writer.work;
  const active = activeSceneOf(work, selectedId);
  const timelineScene = timelineSceneOf(work, active);
  const neighbours = neighboursOf(work, active);
  const activeWords =
    active && showsText(editorView, active.text) ? editorView!.state.field(WordCountField, false) ?? writer.words(active.text) : active ? writer.words(active.text) : 0;
  const totalWords = totalWordsOf(work, active, activeWords, (scene) => writer.words(scene.text));
  const presenceName = presence.writer === writer ? presence.name : '';
  const awareness = library.syncState !== 'off' && library.presence ? (library.presence as Awareness) : undefined;

  // --- operations handed to the panels -------------------------------------------------------

  const openPanel = (id: PanelId) => {
    // A panel whose content is not plugged in would open empty.
    if (!panelOffered(id)) return;
    setInline(null);
    setOpen(id);
  };
  const closePanel = () => {
    // Only a panel that was open hands the focus to the manuscript.
    if (openNow.current !== null) focusAfterClose.current = true;
    setInline(null);
    setOpen(null);
  };
  const toggle = (id: PanelId) => {
    const next = togglePanel(open, id);
    if (next === null) closePanel();
    else openPanel(next);
  };
  const selectScene = (sceneId: string) => setSelectedId(sceneId);
  const openInlineAction = (request: InlineActionRequest) => {
    inlineReturn.current = document.activeElement;
    setInline(request);
  };
  const closeInline = () => {
    setInline(null);
    const opener = inlineReturn.current;
    inlineReturn.current = null;
    queueMicrotask(() => {
      if (opener instanceof HTMLElement && opener.isConnected) opener.focus();
    });
  };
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
      action: (title) => {
        const sceneId = createScene(writer.doc, title, `${copy.chapter} I`);
        selectScene(sceneId);
        closePanel();
      },
    });
  };
  const goToHit = (hit: SearchHit, changeId: number) => {
    if (writer.changeId !== changeId) {
      setNotice(copy.searchChanged);
      return;
    }
    pendingHit.current = { sceneId: hit.sceneId, from: hit.from, to: hit.to, text: hit.text, revision: changeId };
    pendingPassage.current = null;
    selectScene(hit.sceneId);
    closePanel();
  };
  const goToPassage = (sceneId: string, entry: PassageEntry) => {
    const scene = work.scenes.find((candidate) => candidate.id === sceneId);
    if (!scene || scene.trashed) {
      setNotice(copy.passageMissing);
      return;
    }
    pendingHit.current = null;
    pendingPassage.current = { sceneId, entry };
    selectScene(sceneId);
    closePanel();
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

  // --- the pending jump to a search hit or a passage -----------------------------------------

  const selectRange = (view: EditorView, from: number, to: number) => {
    view.dispatch({ selection: { anchor: from, head: to }, effects: EditorView.scrollIntoView(from, { y: 'center' }) });
    view.focus();
  };
  const lookAtPending = () => {
    const view = liveEditor.current;
    const current = writer.work;
    const hit = pendingHit.current;
    if (hit) {
      const scene = current.scenes.find((candidate) => candidate.id === hit.sceneId);
      if (!scene || scene.trashed) {
        pendingHit.current = null;
        setNotice(copy.searchChanged);
      } else if (showsText(view, scene.text)) {
        pendingHit.current = null;
        const same = writer.changeId === hit.revision && view!.state.sliceDoc(hit.from, hit.to) === hit.text;
        if (same) selectRange(view!, hit.from, hit.to);
        else setNotice(copy.searchChanged);
      }
    }
    const passage = pendingPassage.current;
    if (passage) {
      const scene = current.scenes.find((candidate) => candidate.id === passage.sceneId);
      if (!scene || scene.trashed) {
        pendingPassage.current = null;
        setNotice(copy.passageMissing);
      } else if (showsText(view, scene.text)) {
        pendingPassage.current = null;
        const range = passage.entry.version === 1 ? { from: 0, to: 0 } : props.resolvePassage?.(scene.text.toString(), passage.entry);
        if (range) selectRange(view!, range.from, range.to);
        else setNotice(copy.passageMissing);
      }
    }
  };

  const onEditorView = (view: EditorView | undefined) => {
    liveEditor.current = view;
    setEditorView(view);
    if (view) lookAtPending();
  };

  // --- effects -------------------------------------------------------------------------------

  useEffect(() => {
    typedFields.current.clear();
  }, [open]);
  useHeadingFocus(open, slot, lastPanelFocus);
  useEffect(() => lookAtPending(), [active?.id, open]);

  // A closed panel gives the focus to the manuscript, once the view shows what follows the close.
  useLayoutEffect(() => {
    if (!focusAfterClose.current) return;
    focusAfterClose.current = false;
    if (liveEditor.current) liveEditor.current.focus();
    else root.current?.querySelector<HTMLElement>('.scene-link')?.focus();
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

  // --- page listeners ------------------------------------------------------------------------

  const handlers = useRef<PageHandlers>(null as unknown as PageHandlers);
  handlers.current = {
    keydown(event) {
      if (event.key !== 'Escape' && !(event.ctrlKey || event.metaKey)) return;
      const panel = document.querySelector('.panel');
      const target = targetElement(event.target);
      const action = keyAction({
        key: event.key,
        ctrlKey: event.ctrlKey,
        metaKey: event.metaKey,
        altKey: event.altKey,
        defaultPrevented: event.defaultPrevented,
        escapeOwned: document.querySelector(ESCAPE_OWNERS) !== null,
        selectMenuOpen: document.querySelector(SELECT_MENU) !== null,
        inlineActionOpen: document.querySelector(INLINE_ACTION) !== null,
        panelOpen: panel !== null,
        panelBusy: panel !== null && (hasPendingAction(panel) || hasTypedInput(panel, typedFields.current)),
        targetEditableInPanel: panel !== null && target !== null && panel.contains(target) && isEditable(target),
        searchOffered: panelOffered('search'),
      });
      if (!action) return;
      if (action.kind === 'escape') {
        if (action.closePanel) closePanel();
        setNotice('');
      } else if (action.kind === 'save') {
        event.preventDefault();
        void writer.flush();
      } else {
        event.preventDefault();
        event.stopPropagation();
        openPanel('search');
      }
    },
    pointerdown(event) {
      if (!event.isPrimary || event.button !== 0) return;
      const target = targetElement(event.target);
      pointerDown.current = {
        x: event.clientX,
        y: event.clientY,
        menu: document.querySelector(SELECT_MENU) !== null || target?.closest(SELECT_MENU) != null,
      };
    },
    click(event) {
      if (open === null) return;
      if (event.button !== 0 || event.defaultPrevented) return;
      // A select menu takes the whole gesture: opening it (the page stops taking pointer events, so the
      // click lands on the document), choosing an option, or dismissing it by pressing elsewhere.
      const down = pointerDown.current;
      if (down?.menu || document.querySelector(SELECT_MENU)) return;
      if (document.querySelector(MODAL_OPEN)) return;
      const panel = slot.current?.querySelector('.panel');
      if (!panel || hasPendingAction(panel) || hasTypedInput(panel, typedFields.current)) return;
      if (movedBeyondSlop(down, { x: event.clientX, y: event.clientY })) {
        const selection = document.getSelection();
        const editorRange = liveEditor.current?.state.selection.ranges.some((range) => !range.empty) ?? false;
        if ((selection && !selection.isCollapsed) || editorRange) return;
      }
      const target = targetElement(event.target);
      if (!target) return;
      if (isInteractiveTarget(target, root.current?.querySelector('.writing-area') ?? null)) return;
      if (clickedScrollbar(event, target)) return;
      if (panel.contains(target) && hasOwnText(target)) return;
      closePanel();
    },
  };
  useWriterListeners(writer, handlers);
  useOutsideClickListeners(handlers);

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
    scenes: liveSceneCount(work),
    setGoal: (goal) => setProgressStart((old) => ({ ...old, goal })),
  };
  const context: PanelContext | null = open
    ? {
        id: open,
        language,
        copy,
        writer,
        library,
        work,
        activeScene: active,
        timelineScene,
        preferences,
        changePreferences,
        openPanel,
        closePanel,
        setNotice,
        selectScene,
        openInlineAction,
        goToHit,
        goToPassage,
        setCardEditor: (view, undo) => setCardEditor({ view, undoManager: view ? undo : undefined }),
        smallChange,
        startSceneCreation,
        editorSelection,
        progress,
        counterOpen,
        setCounterOpen,
        presenceName,
        setPresenceName: (name) => setPresence({ writer, name }),
        onOpenWork: props.onOpenWork,
        services: counterServices(props),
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
  const { counterSummary, counterDetails } = PIECES;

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
        onToggle={toggle}
        undoView={undoView}
        undoManager={undoManager}
      />
      <PanelSlot context={context} inline={inline} closeInline={closeInline} slot={slot} onPanelInput={onPanelInput} />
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
      {counterSummary && (
        <div class="session-counter">
          <button
            type="button"
            aria-expanded={counterOpen ? 'true' : 'false'}
            aria-controls="session-counter-details"
            onClick={() => setCounterOpen(!counterOpen)}
          >
            {counterSummary(progress, language)} <span aria-hidden="true">{counterOpen ? '⌄' : '⌃'}</span>
          </button>
          {counterOpen && counterDetails?.(progress, language)}
        </div>
      )}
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
    selectScene(scene.id);
    closePanel();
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
