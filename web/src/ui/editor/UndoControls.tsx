import type * as Y from 'yjs';
import type { EditorView } from '@codemirror/view';
import { useEffect, useReducer } from 'preact/hooks';
import { CopyTable } from '../copy';
import type { Language } from '../../shared/language';
import { redoInEditor, undoInEditor } from './ManuscriptEditor';

const STACK_EVENTS = ['stack-item-added', 'stack-item-updated', 'stack-item-popped', 'stack-cleared'] as const;

export interface UndoControlsProps {
  /// The editor the buttons act on, and the undo manager of its text.
  view: EditorView | undefined;
  undoManager: Y.UndoManager | undefined;
  language: Language;
}

/// The undo and redo buttons of one editor's text. A button is disabled
/// unless the manager can take a step; a click runs the editor binding's own
/// command, so the selection comes back with the text.
export function UndoControls({ view, undoManager, language }: UndoControlsProps) {
  const copy = CopyTable[language];
  const [, refresh] = useReducer((tick: number) => tick + 1, 0);
  useEffect(() => {
    if (!undoManager) return;
    const listener = () => refresh(undefined);
    for (const event of STACK_EVENTS) undoManager.on(event, listener);
    return () => {
      for (const event of STACK_EVENTS) undoManager.off(event, listener);
    };
  }, [undoManager]);
  const step = (direction: 'undo' | 'redo') => {
    if (!undoManager) return;
    if (view) {
      (direction === 'undo' ? undoInEditor : redoInEditor)(view);
      // The next key typed goes to the text, not to a button that may now be disabled.
      view.focus();
    } else if (direction === 'undo') undoManager.undo();
    else undoManager.redo();
  };
  return (
    <div class="undo-group" role="group" aria-label={`${copy.undo} / ${copy.redo}`}>
      <button type="button" title={copy.undo} aria-label={copy.undo} disabled={!undoManager?.canUndo()} onClick={() => step('undo')}>
        ↶
      </button>
      <button type="button" title={copy.redo} aria-label={copy.redo} disabled={!undoManager?.canRedo()} onClick={() => step('redo')}>
        ↷
      </button>
    </div>
  );
}
