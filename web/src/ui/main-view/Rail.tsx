import type * as Y from 'yjs';
import type { EditorView } from '@codemirror/view';
import type { CopyTexts } from '../copy';
import type { Language } from '../../shared/language';
import { UndoControls } from '../editor/UndoControls';
import type { PanelList } from '../panels/panelContext';
import { formatNumber } from '../panels/session/progress';
import { RAIL_PANELS, railExpanded, type PanelId, type RailButton } from '../panels/panelRegistry';

const WORK_LABEL: Readonly<Record<Language, string>> = { fr: 'Ouvrage : ', en: 'Work: ' };

export interface RailProps {
  copy: CopyTexts;
  language: Language;
  workTitle: string;
  totalWords: number;
  open: PanelId | null;
  panels: PanelList;
  onToggle(id: PanelId): void;
  /** The editor the undo buttons act on, and the undo manager of its text. */
  undoView: EditorView | undefined;
  undoManager: Y.UndoManager | undefined;
}

/** The narrow column at the left edge: undo and redo, and the four menu buttons. */
export function Rail({ copy, language, workTitle, totalWords, open, panels, onToggle, undoView, undoManager }: RailProps) {
  // A button whose panel is not plugged in yet is left out rather than opening an empty panel.
  const button = (kind: RailButton, label: string, text: string, title?: string) =>
    panels.offered(RAIL_PANELS[kind]) && (
      <button
        type="button"
        class={kind}
        aria-label={label}
        title={title}
        aria-controls="work-panel"
        aria-expanded={railExpanded(kind, open) ? 'true' : 'false'}
        onClick={() => onToggle(RAIL_PANELS[kind])}
      >
        <span class="vertical">{text}</span>
      </button>
    );
  const words = `${formatNumber(totalWords, language)} ${copy.words}`;
  return (
    <nav class="rail" aria-label={copy.work}>
      <UndoControls view={undoView} undoManager={undoManager} language={language} />
      {button('universe-link', copy.library, copy.library)}
      <div class="rail-position">{button('scene-link', WORK_LABEL[language] + workTitle, copy.work)}</div>
      {button('author-button', `${copy.author} · ${copy.settings}`, copy.author)}
      {button('word-count', copy.session, copy.session, words)}
    </nav>
  );
}
