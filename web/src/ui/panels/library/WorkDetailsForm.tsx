// A work's title, author and summary, saved through the Library. Shown as a dialog from the library
// panel, as the panel "details", and inline in the plan.
import type { ComponentChildren } from 'preact';
import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import { AUTHOR_LIMIT, SUMMARY_LIMIT, TITLE_LIMIT, type CatalogEntry, type Library } from '../../../model';
import type { Language } from '../../../shared/language';
import { CopyTable } from '../../copy';

export interface WorkDetailsFormProps {
  book: CatalogEntry;
  library: Library;
  language: Language;
  /** Called after a save (true) or when the author leaves the form (false). */
  onClose(saved: boolean): void;
  /** Shown after the form. */
  children?: ComponentChildren;
  /** Labelled by its place rather than by a heading of its own. */
  contextual?: boolean;
  /** Part of a page that stays: cancel resets the fields and nothing takes the focus at first. */
  inline?: boolean;
}

const fieldsOf = (book: CatalogEntry) => ({ title: book.title, author: book.details?.author ?? '', summary: book.details?.summary ?? '' });

export function WorkDetailsForm({ book, library, language, onClose, children, contextual = false, inline = false }: WorkDetailsFormProps) {
  const copy = CopyTable[language];
  const [fields, setFields] = useState(() => fieldsOf(book));
  const [saving, setSaving] = useState(false);
  const [failed, setFailed] = useState(false);
  const savingNow = useRef(false);
  const first = useRef<HTMLInputElement>(null);

  useLayoutEffect(() => {
    if (!inline) first.current?.focus();
  }, []);

  const edit = (name: keyof typeof fields) => (event: Event) => {
    const value = (event.currentTarget as HTMLInputElement | HTMLTextAreaElement).value;
    setFields((current) => ({ ...current, [name]: value }));
  };

  const submit = async (event: Event) => {
    event.preventDefault();
    if (savingNow.current || fields.title.trim() === '') return;
    savingNow.current = true;
    setSaving(true);
    setFailed(false);
    try {
      await library.updateDetails(book.id, fields);
      savingNow.current = false;
      setSaving(false);
      onClose(true);
    } catch {
      savingNow.current = false;
      setSaving(false);
      setFailed(true);
    }
  };

  const cancel = () => {
    if (inline) {
      setFields(fieldsOf(book));
      setFailed(false);
    } else onClose(false);
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== 'Escape') return;
    event.stopPropagation();
    if (!savingNow.current) {
      event.preventDefault();
      onClose(false);
    }
  };

  return (
    <section
      class="inline-action rename-dialog work-details-dialog"
      aria-labelledby={contextual ? undefined : 'work-details-heading'}
      aria-label={contextual ? copy.workDetails : undefined}
      onKeyDown={onKeyDown}
    >
      {!contextual && (
        <>
          <h2 id="work-details-heading">{copy.workDetails}</h2>
          <p class="version-description">{book.title}</p>
        </>
      )}
      <form onSubmit={submit}>
        <label class="inline-action-field">
          {copy.workTitle}
          <input ref={first} name="details-title" required maxLength={TITLE_LIMIT} autocomplete="off" disabled={saving} value={fields.title} onInput={edit('title')} />
        </label>
        <label class="inline-action-field">
          {copy.workAuthor}
          <input name="details-author" maxLength={AUTHOR_LIMIT} autocomplete="off" disabled={saving} value={fields.author} onInput={edit('author')} />
        </label>
        <label class="inline-action-field">
          {copy.workSummary}
          <textarea
            name="details-summary"
            rows={5}
            maxLength={SUMMARY_LIMIT}
            autocomplete="off"
            placeholder={copy.workSummaryPlaceholder}
            disabled={saving}
            value={fields.summary}
            onInput={edit('summary')}
          />
        </label>
        {failed && (
          <p class="panel-feedback" role="alert">
            {copy.workDetailsFailed}
          </p>
        )}
        <div class="inline-action-buttons">
          <button type="button" onClick={cancel}>
            {copy.cancel}
          </button>
          <button type="submit" disabled={saving || fields.title.trim() === ''}>
            {saving ? copy.savingWorkDetails : copy.saveWorkDetails}
          </button>
        </div>
      </form>
      {children}
    </section>
  );
}
