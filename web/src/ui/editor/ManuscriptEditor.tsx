import type * as Y from 'yjs';
import type { Awareness } from 'y-protocols/awareness';
import { useLayoutEffect, useRef } from 'preact/hooks';
import { Compartment, EditorSelection, EditorState, type Extension } from '@codemirror/state';
import { EditorView, drawSelection, keymap, type Command, type KeyBinding } from '@codemirror/view';
import { insertNewline, standardKeymap } from '@codemirror/commands';
import { yCollab, yUndoManagerKeymap } from 'y-codemirror.next';
import type { Focus, WritingFormat } from '../preferences';
import { WordCountField } from './wordCount';
import { FountainLineField } from './fountain';
import { focusMode } from './focusModes';
import './editor.css';

/// The record an editor works on: a scene of the work view or a reference card.
export interface EditedText {
  id: string;
  text: Y.Text;
}

export interface ManuscriptEditorProps {
  scene: EditedText;
  /// The Writer's undo manager of that text, shared with the undo buttons.
  undoManager: Y.UndoManager;
  mode: Focus;
  format: WritingFormat;
  /// Accessible name of the editing surface.
  label: string;
  /// Language tag of the text; "fr" when absent.
  language?: string;
  /// Called with the view when it is created, and with nothing when it goes.
  onView?: (view: EditorView | undefined) => void;
  awareness?: Awareness;
}

interface KeptSelection {
  sceneId: string;
  anchor: number;
  head: number;
}

interface Settings {
  mode: Focus;
  format: WritingFormat;
  label: string;
  language: string | undefined;
}

interface LiveEditor {
  view: EditorView;
  attributes: Compartment;
  focus: Compartment;
  fountain: Compartment;
  applied: Settings;
}

const FOCUS_ATTEMPTS = 5;
const MODAL = '.panel, dialog[open], [role="dialog"][aria-modal="true"]';

const newline: KeyBinding = { key: 'Enter', run: insertNewline, shift: insertNewline };

/// The undo keys of the binding, then the standard keys with Enter and
/// Shift-Enter inserting a bare line break (no indentation is carried over).
export const manuscriptKeymap: readonly KeyBinding[] = [
  ...yUndoManagerKeymap,
  ...standardKeymap.map((binding) => (binding.key === 'Enter' ? newline : binding)),
];

function bindingOf(key: string): Command {
  const run = yUndoManagerKeymap.find((binding) => binding.key === key)?.run;
  if (!run) throw new Error(`The editor binding has no ${key} key.`);
  return run;
}

/// The binding's undo of "Mod-z" on an editor, as the undo button runs it.
export const undoInEditor = (view: EditorView): boolean => bindingOf('Mod-z')(view);
/// The binding's redo of "Mod-Shift-z" on an editor.
export const redoInEditor = (view: EditorView): boolean => bindingOf('Mod-Shift-z')(view);

function contentAttributes(label: string, language: string | undefined): Extension {
  return EditorView.contentAttributes.of({
    'aria-label': label,
    'aria-multiline': 'true',
    lang: language || 'fr',
    spellcheck: 'true',
    autocapitalize: 'sentences',
  });
}

const fountainLines = (format: WritingFormat): Extension => (format === 'fountain' ? FountainLineField : []);

// The editor's text must stay the shared text unit for unit: CodeMirror would
// otherwise read a carriage return as a line break and shift every position
// after it. Pasted text still gets its line breaks as line feeds.
const sameTextAsShared: Extension = [
  EditorState.lineSeparator.of('\n'),
  EditorView.clipboardInputFilter.of((text) => text.replace(/\r\n?/g, '\n')),
];

/// The editor of one shared text: typing becomes changes of the text (saved by
/// the Writer, taken back by its undo manager), with the live word count, the
/// focus modes and, in the screenplay format, the Fountain line classes.
export function ManuscriptEditor(props: ManuscriptEditorProps) {
  const { scene, undoManager, awareness, mode, format, label, language } = props;
  const host = useRef<HTMLDivElement>(null);
  const latest = useRef(props);
  latest.current = props;
  const kept = useRef<KeptSelection | null>(null);
  const live = useRef<LiveEditor | null>(null);

  useLayoutEffect(() => {
    const parent = host.current!;
    const { mode, format, label, language } = latest.current;
    const sceneId = scene.id;
    const text = scene.text;
    const attributes = new Compartment();
    const focus = new Compartment();
    const fountain = new Compartment();
    const frames = { redraw: 0, focus: 0 };

    const initial = text.toString();
    const previous = kept.current;
    const selection =
      previous && previous.sceneId === sceneId
        ? EditorSelection.single(Math.min(previous.anchor, initial.length), Math.min(previous.head, initial.length))
        : undefined;

    const clearCursor = () => awareness?.setLocalStateField('cursor', null);
    // One pending frame at most; its empty transaction lets the binding
    // publish the cursor to the awareness again.
    const redraw = () => {
      cancelAnimationFrame(frames.redraw);
      frames.redraw = requestAnimationFrame(() => {
        frames.redraw = 0;
        view.dispatch({});
      });
    };

    const view: EditorView = new EditorView({
      parent,
      state: EditorState.create({
        doc: initial,
        selection,
        extensions: [
          WordCountField,
          EditorView.lineWrapping,
          drawSelection(),
          attributes.of(contentAttributes(label, language)),
          keymap.of(manuscriptKeymap),
          yCollab(text, awareness ?? null, { undoManager }),
          EditorView.domEventHandlers({
            blur: () => {
              clearCursor();
              return false;
            },
            focus: () => {
              redraw();
              return false;
            },
          }),
          focus.of(focusMode(mode)),
          fountain.of(fountainLines(format)),
          sameTextAsShared,
        ],
      }),
    });

    const onVisibility = () => (document.visibilityState === 'hidden' ? clearCursor() : redraw());
    window.addEventListener('focus', redraw);
    window.addEventListener('blur', clearCursor);
    document.addEventListener('visibilitychange', onVisibility);

    view.dispatch({});
    live.current = { view, attributes, focus, fountain, applied: { mode, format, label, language } };
    latest.current.onView?.(view);

    // An empty text takes the focus, unless the author is elsewhere: on a
    // control, in a panel or a dialog. An inert host may become live soon.
    const focusWhenEmpty = (attemptsLeft: number) => {
      frames.focus = requestAnimationFrame(() => {
        frames.focus = 0;
        if (live.current?.view !== view || view.state.doc.length > 0) return;
        const active = document.activeElement;
        if ((active && active !== document.body) || document.querySelector(MODAL)) return;
        if (parent.closest('[inert]')) {
          if (attemptsLeft > 0) focusWhenEmpty(attemptsLeft - 1);
          return;
        }
        view.focus();
      });
    };
    if (initial.length === 0) focusWhenEmpty(FOCUS_ATTEMPTS);

    return () => {
      cancelAnimationFrame(frames.redraw);
      cancelAnimationFrame(frames.focus);
      const main = view.state.selection.main;
      kept.current = { sceneId, anchor: main.anchor, head: main.head };
      clearCursor();
      window.removeEventListener('focus', redraw);
      window.removeEventListener('blur', clearCursor);
      document.removeEventListener('visibilitychange', onVisibility);
      if (live.current?.view === view) live.current = null;
      latest.current.onView?.(undefined);
      view.destroy();
    };
  }, [scene.id, scene.text, awareness, undoManager]);

  // Settings reconfigure the running view; it is never rebuilt for them.
  useLayoutEffect(() => {
    const editor = live.current;
    if (!editor) return;
    const { applied } = editor;
    const effects = [];
    if (mode !== applied.mode) effects.push(editor.focus.reconfigure(focusMode(mode)));
    if (label !== applied.label || language !== applied.language) {
      effects.push(editor.attributes.reconfigure(contentAttributes(label, language)));
    }
    if (format !== applied.format) effects.push(editor.fountain.reconfigure(fountainLines(format)));
    editor.applied = { mode, format, label, language };
    if (effects.length > 0) editor.view.dispatch({ effects });
  }, [mode, format, label, language]);

  return <div ref={host} class={format === 'fountain' ? 'editor-host screenplay' : 'editor-host'} />;
}
