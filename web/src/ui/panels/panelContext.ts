// What the main view hands to the panels in its slot.
import type * as Y from 'yjs';
import type { ComponentChildren } from 'preact';
import type { EditorView } from '@codemirror/view';
import type { Library, SceneView, WorkDocument, WorkView, Writer } from '../../model';
import type { CopyTexts } from '../copy';
import type { Language, Preferences } from '../preferences';
import type { InlineActionRequest } from './inlineAction';
import type { PanelId } from './panelRegistry';

/** A search hit handed to the main view, with the text seen between `from` and `to`. */
export interface SearchHit {
  sceneId: string;
  from: number;
  to: number;
  text: string;
}

/** A signed entry pointing at a passage; its anchor is resolved by the contribution module. */
export interface PassageEntry {
  version: number;
  /** The anchor of a version-2 entry. */
  passage?: unknown;
}

/** The progress counter's starting point; the goal is the target as typed. */
export interface ProgressStart {
  baseline: number;
  started: number;
  goal: string;
}

/** What the progress counter reads at each render, and its goal setter. */
export interface ProgressFacts {
  start: ProgressStart;
  /** Words of the scenes not in the trash, the editor's live count standing in for the active scene. */
  totalWords: number;
  /** Scenes not in the trash. */
  scenes: number;
  setGoal(goal: string): void;
}

/** The main selection of the manuscript editor while it shows the active scene. */
export interface EditorSelectionFacts {
  sceneId: string;
  from: number;
  to: number;
  /** The Writer's changeId when the selection was read. */
  revision: number;
}

/** The open work, as read at this render, and the small changes a panel makes to it. */
export interface WorkPart {
  writer: Writer;
  library: Library;
  /** The work as read at this render. */
  view: WorkView;
  activeScene: SceneView | undefined;
  /** The active scene, or else the work's first scene even when it is in the trash. */
  timelineScene: SceneView | undefined;
  /** Applies a small change of the main view: success clears the notice, failure shows the change text. */
  smallChange(change: (document: WorkDocument) => void): boolean;
  /** Starts creating a scene in a manuscript whose scenes are all in the trash. */
  startSceneCreation(): void;
  progress: ProgressFacts;
  onOpenWork?: (id: string) => void;
  /** Services of the page that the view passes through untouched (runtime, copies, assistance). */
  services: ViewServices;
}

/** Moving between panels, scenes and places in the manuscript. */
export interface NavigationPart {
  /** The panels the composition root plugged in. */
  panels: PanelList;
  openPanel(id: PanelId): void;
  closePanel(): void;
  selectScene(sceneId: string): void;
  /** Opens the slot's inline form; the focused element gets the focus back when it closes. */
  openInlineAction(request: InlineActionRequest): void;
  /** Jumps to a search hit when the work has not changed since `changeId`. */
  goToHit(hit: SearchHit, changeId: number): void;
  /** Jumps to the passage of a signed entry on a scene. */
  goToPassage(sceneId: string, entry: PassageEntry): void;
}

/** The page around the panels: language, texts, preferences, the notice, the counter and presence. */
export interface ChromePart {
  language: Language;
  copy: CopyTexts;
  preferences: Preferences;
  /** Merges a partial record into the preferences. */
  changePreferences(change: Partial<Preferences>): void;
  /** Shows a ready text as the notice; panels never hand codes. */
  setNotice(text: string): void;
  counterOpen: boolean;
  setCounterOpen(open: boolean): void;
  /** The name typed for live presence, when it belongs to the current Writer. */
  presenceName: string;
  setPresenceName(name: string): void;
}

/** The editors beside the panel: the manuscript's selection and the reference card editor. */
export interface EditorPart {
  /** The editor's main selection when it shows the active scene, else undefined. */
  editorSelection(): EditorSelectionFacts | undefined;
  /** Records the reference card editor's view and its text's undo manager, or clears both. */
  setCardEditor(view: EditorView | undefined, undoManager: Y.UndoManager | undefined): void;
}

/** What the main view hands to the panel in its slot, in parts, so a panel takes only what it uses. */
export interface PanelContext {
  id: PanelId;
  work: WorkPart;
  navigation: NavigationPart;
  chrome: ChromePart;
  editor: EditorPart;
}

/** What the workspace root gives the main view for the panels of other areas. */
export interface ViewServices {
  runtime?: unknown;
  copies?: unknown;
  assistance?: unknown;
  assistanceConnection?: unknown;
}

/** One panel's content in the slot. */
export interface PanelContent {
  render(context: PanelContext): ComponentChildren;
  /** Remounts the content when the key changes (a work switch, a scene change). */
  key?(context: PanelContext): string;
  /** A composed layout has something to show only while one of its pieces or onward panels is plugged in. */
  offered?(panels: PanelList): boolean;
}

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
  /** The copies panel in its create mode. */
  archivePanel?: Render;
}

/** The panels plugged in at the composition root: their contents and the pieces of the composed layouts. */
export interface PanelList {
  readonly pieces: Readonly<PanelPieces>;
  /** The content of a panel, if its area has plugged it in. */
  content(id: PanelId): PanelContent | undefined;
  /**
   * Whether the author is offered a panel: its content is plugged in and, for a composed layout, one
   * of its pieces or onward panels is. The others exist in the registry but lead nowhere yet.
   */
  offered(id: PanelId): boolean;
}
