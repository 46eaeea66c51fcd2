// The main view's state and behaviour, one hook each: the open panel and its inline form, the pending
// jump to a search hit or a passage, and the page's keys and clicks.
import type { RefObject } from 'preact';
import { useRef, useState } from 'preact/hooks';
import { EditorView } from '@codemirror/view';
import { ySyncFacet } from 'y-codemirror.next';
import type * as Y from 'yjs';
import { resolvePassage, widenToGraphemes, type Writer } from '../../model';
import type { CopyTexts } from '../copy';
import type { InlineActionRequest } from '../panels/inlineAction';
import type { PanelList, PassageEntry, SearchHit } from '../panels/panelContext';
import { togglePanel, type PanelId } from '../panels/panelRegistry';
import { ESCAPE_OWNERS, INLINE_ACTION, SELECT_MENU, keyAction, movedBeyondSlop } from './keys';
import {
  MODAL_OPEN,
  clickedScrollbar,
  hasOwnText,
  hasPendingAction,
  hasTypedInput,
  isEditable,
  isInteractiveTarget,
} from './panelFacts';
import { useOutsideClickListeners, useWriterListeners, type PageHandlers } from './viewHooks';

/** Whether the editor shows this very text. */
export const showsText = (view: EditorView | undefined, text: Y.Text | undefined) =>
  view !== undefined && text !== undefined && view.state.facet(ySyncFacet)?.ytext === text;

export function targetElement(target: EventTarget | null): Element | null {
  if (target instanceof Element) return target;
  return target instanceof Node ? target.parentElement : null;
}

export interface PanelState {
  open: PanelId | null;
  inline: InlineActionRequest | null;
  openPanel(id: PanelId): void;
  /** Closes the panel; a panel that was open hands the focus to the manuscript (`takeFocusAfterClose`). */
  closePanel(): void;
  toggle(id: PanelId): void;
  openInlineAction(request: InlineActionRequest): void;
  closeInline(): void;
  /** True once after a close that must give the focus to the manuscript. */
  takeFocusAfterClose(): boolean;
}

/** The open panel and the inline form in its place; only offered panels open. */
export function usePanelState(panels: PanelList, initial: PanelId | null): PanelState {
  const [open, setOpen] = useState<PanelId | null>(initial);
  const [inline, setInline] = useState<InlineActionRequest | null>(null);
  const inlineReturn = useRef<Element | null>(null);
  const focusAfterClose = useRef(false);
  const openNow = useRef(open);
  openNow.current = open;

  const openPanel = (id: PanelId) => {
    // A panel whose content is not plugged in would open empty.
    if (!panels.offered(id)) return;
    setInline(null);
    setOpen(id);
  };
  const closePanel = () => {
    // Only a panel that was open hands the focus to the manuscript.
    if (openNow.current !== null) focusAfterClose.current = true;
    setInline(null);
    setOpen(null);
  };
  return {
    open,
    inline,
    openPanel,
    closePanel,
    toggle(id) {
      const next = togglePanel(open, id);
      if (next === null) closePanel();
      else openPanel(next);
    },
    openInlineAction(request) {
      inlineReturn.current = document.activeElement;
      setInline(request);
    },
    closeInline() {
      setInline(null);
      const opener = inlineReturn.current;
      inlineReturn.current = null;
      queueMicrotask(() => {
        if (opener instanceof HTMLElement && opener.isConnected) opener.focus();
      });
    },
    takeFocusAfterClose() {
      const take = focusAfterClose.current;
      focusAfterClose.current = false;
      return take;
    },
  };
}

/** Finds the range of a signed entry's passage in a scene's text, or nothing when it is gone. */
interface PendingHit extends SearchHit {
  revision: number;
}

interface PendingPassage {
  sceneId: string;
  entry: PassageEntry;
}

export interface JumpServices {
  writer: Writer;
  copy: CopyTexts;
  liveEditor: RefObject<EditorView | undefined>;
  /** Selects the scene and closes the panel. */
  showScene(sceneId: string): void;
  setNotice(text: string): void;
}

export interface PendingJumps {
  goToHit(hit: SearchHit, changeId: number): void;
  goToPassage(sceneId: string, entry: PassageEntry): void;
  /** Selects a pending hit or passage once the editor shows its scene; drops it when it is gone. */
  lookAtPending(): void;
}

/**
 * The jump to a search hit or a signed entry's passage: the scene is selected at once, the range once
 * the editor shows that scene's text, and only when the text is still the one the hit was found in.
 */
export function usePendingJumps({ writer, copy, liveEditor, showScene, setNotice }: JumpServices): PendingJumps {
  const pendingHit = useRef<PendingHit | null>(null);
  const pendingPassage = useRef<PendingPassage | null>(null);
  const selectRange = (view: EditorView, from: number, to: number) => {
    view.dispatch({ selection: { anchor: from, head: to }, effects: EditorView.scrollIntoView(from, { y: 'center' }) });
    view.focus();
  };
  return {
    goToHit(hit, changeId) {
      if (writer.changeId !== changeId) {
        setNotice(copy.searchChanged);
        return;
      }
      pendingHit.current = { sceneId: hit.sceneId, from: hit.from, to: hit.to, text: hit.text, revision: changeId };
      pendingPassage.current = null;
      showScene(hit.sceneId);
    },
    goToPassage(sceneId, entry) {
      const scene = writer.work.scenes.find((candidate) => candidate.id === sceneId);
      if (!scene || scene.trashed) {
        setNotice(copy.passageMissing);
        return;
      }
      pendingHit.current = null;
      pendingPassage.current = { sceneId, entry };
      showScene(sceneId);
    },
    lookAtPending() {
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
          if (same) {
            // A match may end inside a joined emoji or a flag: the selection takes the whole of it.
            const range = widenToGraphemes(view!.state.doc.toString(), hit.from, hit.to);
            selectRange(view!, range.from, range.to);
          } else setNotice(copy.searchChanged);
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
          const range = passage.entry.version === 1 ? { from: 0, to: 0 } : resolvePassage(scene.text, passage.entry.passage);
          if (range) selectRange(view!, range.from, range.to);
          else setNotice(copy.passageMissing);
        }
      }
    },
  };
}

interface PointerDown {
  x: number;
  y: number;
  /** A select menu was open or pressed: the gesture is the menu's. */
  menu: boolean;
}

export interface PageKeysAndClicks {
  writer: Writer;
  panels: PanelList;
  state: PanelState;
  root: RefObject<HTMLElement | null>;
  slot: RefObject<HTMLElement | null>;
  liveEditor: RefObject<EditorView | undefined>;
  /** Fields of the open panel the author typed in; such a panel stays open on a click elsewhere. */
  typedFields: RefObject<Set<Element>>;
  setNotice(text: string): void;
}

/**
 * The page's keys (Escape, save, search) and the rule that closes the panel on a click elsewhere,
 * heard for the Writer's life with the latest state of the view.
 */
export function usePageKeysAndClicks(facts: PageKeysAndClicks): void {
  const pointerDown = useRef<PointerDown | null>(null);
  const handlers = useRef<PageHandlers>(null as unknown as PageHandlers);
  const { writer, panels, state, root, slot, liveEditor, typedFields, setNotice } = facts;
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
        panelBusy: panel !== null && (hasPendingAction(panel) || hasTypedInput(panel, typedFields.current!)),
        targetEditableInPanel: panel !== null && target !== null && panel.contains(target) && isEditable(target),
        searchOffered: panels.offered('search'),
      });
      if (!action) return;
      if (action.kind === 'escape') {
        if (action.closePanel) state.closePanel();
        setNotice('');
      } else if (action.kind === 'save') {
        event.preventDefault();
        void writer.flush();
      } else {
        event.preventDefault();
        event.stopPropagation();
        state.openPanel('search');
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
      if (state.open === null) return;
      if (event.button !== 0 || event.defaultPrevented) return;
      // A select menu takes the whole gesture: opening it (the page stops taking pointer events, so the
      // click lands on the document), choosing an option, or dismissing it by pressing elsewhere.
      const down = pointerDown.current;
      if (down?.menu || document.querySelector(SELECT_MENU)) return;
      if (document.querySelector(MODAL_OPEN)) return;
      const panel = slot.current?.querySelector('.panel');
      if (!panel || hasPendingAction(panel) || hasTypedInput(panel, typedFields.current!)) return;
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
      state.closePanel();
    },
  };
  useWriterListeners(writer, handlers);
  useOutsideClickListeners(handlers);
}
