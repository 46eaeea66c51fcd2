// The form that continues a linked work as an unshared copy.
import { useEffect, useRef } from 'preact/hooks';
import type { Language } from '../../../shared/language';
import { CopyTable } from '../../copy';

export interface SeparateCopyFormProps {
  linked: boolean;
  language: Language;
  open: boolean;
  title: string;
  busy: boolean;
  failed: boolean;
  onOpen(): void;
  onTitle(title: string): void;
  onCancel(): void;
  onConfirm(): void;
}

export function SeparateCopyForm(props: SeparateCopyFormProps) {
  const { linked, language, open, title, busy, failed } = props;
  const copy = CopyTable[language];
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (open) field.current?.focus();
  }, [open]);
  if (!linked) return null;
  return (
    <section class="disconnect-device" aria-busy={busy}>
      {!open ? (
        <button type="button" class="export-button" disabled={busy} onClick={() => props.onOpen()}>
          {copy.separateWork}
        </button>
      ) : (
        <form
          class="new-work"
          aria-label={copy.separateWork}
          aria-describedby="separate-work-note"
          onSubmit={(event) => {
            event.preventDefault();
            props.onConfirm();
          }}
        >
          <p id="separate-work-note">{copy.separateWorkNote}</p>
          <label>
            {copy.workTitle}
            <input
              ref={field}
              name="separate-work-title"
              required
              maxLength={160}
              value={title}
              disabled={busy}
              onInput={(event) => props.onTitle((event.target as HTMLInputElement).value)}
            />
          </label>
          {failed && <p role="alert">{copy.separateWorkFailed}</p>}
          <div class="separate-work-actions">
            <button type="submit" class="export-button" disabled={busy || title.trim() === ''}>
              {busy ? copy.separateWorkPending : copy.separateWorkConfirm}
            </button>
            <button type="button" onClick={() => props.onCancel()}>
              {copy.cancel}
            </button>
          </div>
        </form>
      )}
    </section>
  );
}
