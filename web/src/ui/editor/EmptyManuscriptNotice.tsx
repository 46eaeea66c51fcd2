import { CopyTable } from '../copy';
import type { Language } from '../../shared/language';
import './editor.css';

export interface EmptyManuscriptNoticeProps {
  language: Language;
  onRestore: () => void;
  onCreate: () => void;
}

/// Shown instead of the editor when every scene is in the trash.
export function EmptyManuscriptNotice({ language, onRestore, onCreate }: EmptyManuscriptNoticeProps) {
  const copy = CopyTable[language];
  return (
    <section class="empty-manuscript" aria-label={copy.emptyWork}>
      <h2 tabIndex={-1}>{copy.emptyWork}</h2>
      <p>{copy.emptyWorkNote}</p>
      <div class="empty-manuscript-actions">
        <button type="button" onClick={() => onRestore()}>
          {copy.openTrash}
        </button>
        <button type="button" onClick={() => onCreate()}>
          {copy.startScene}
        </button>
      </div>
    </section>
  );
}
