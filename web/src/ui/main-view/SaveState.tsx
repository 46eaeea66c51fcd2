import type { SaveState as WriterState } from '../../model';
import type { CopyTexts } from '../copy';
import type { Language } from '../../shared/language';

const SAVED: Readonly<Record<Language, string>> = { fr: 'Enregistré', en: 'Saved' };

export interface SaveStateProps {
  state: WriterState;
  copy: CopyTexts;
  language: Language;
  /** The sync state's text while the work is linked to a channel; absent otherwise. */
  syncText?: string;
  onSync(): void;
  onRetry(): void;
  onExport(): void;
}

/** Whether the open work is saved on this device, with the ways out of a failed save. */
export function SaveState({ state, copy, language, syncText, onSync, onRetry, onExport }: SaveStateProps) {
  const text = state === 'saved' ? SAVED[language] : copy[state];
  return (
    <div class={`save-state ${state}`} role="status" aria-live="polite" title={copy[state]}>
      <span class="save-state-text">{text}</span>
      {syncText !== undefined && (
        <button type="button" class="sync-status" onClick={() => onSync()}>
          {syncText}
        </button>
      )}
      {state === 'failed' && (
        <>
          <button type="button" class="save-retry" onClick={() => onRetry()}>
            {copy.retry}
          </button>
          <button type="button" class="save-export" onClick={() => onExport()}>
            {copy.export}
          </button>
        </>
      )}
    </div>
  );
}
