// The author's works: open, create, import, set aside, return and erase for good, one Library
// operation at a time, with the focus handed on to the control that makes sense afterwards.
//
//   idle ─ action → running (controls disabled, status line) ─→ idle, with the failure line on failure
//   erase confirmation: closed → open → erasing → closed (erased) or open with its failure line
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { TITLE_LIMIT, type CatalogEntry, type Library } from '../../../model';
import type { Language } from '../../../shared/language';
import { CopyTable, type CopyTexts } from '../../copy';
import { ImportControl } from '../import/ImportControl';
import { LibraryFocusTracker, type LibraryFocusTarget } from './libraryFocus';
import { WorkDetailsForm } from './WorkDetailsForm';
import './library.css';

export const LIBRARY_PANEL_TEXTS = {
  fr: {
    open: 'Ouverture de l’ouvrage…',
    create: 'Création de l’ouvrage…',
    archive: 'Archivage de l’ouvrage…',
    restore: 'Retour de l’ouvrage dans la bibliothèque…',
    retry: 'Préparation de l’ouvrage d’exemple…',
    empty: 'Aucun ouvrage pour le moment. Créez un ouvrage ou importez votre texte.',
    openWork: 'Ouvrir l’ouvrage',
  },
  en: {
    open: 'Opening the work…',
    create: 'Creating the work…',
    archive: 'Archiving the work…',
    restore: 'Returning the work to the library…',
    retry: 'Preparing the example work…',
    empty: 'No works yet. Create a work or import your text.',
    openWork: 'Open work',
  },
} as const satisfies Record<Language, Record<string, string>>;

type Action = 'open' | 'create' | 'archive' | 'restore' | 'retry';

export interface LibraryPanelProps {
  library: Library;
  language: Language;
  /** Shows a ready text as the main view's notice. */
  onError(text: string): void;
  /** Selects the work and opens its plan; a failure comes back to the panel. */
  onOpenWork?: (id: string) => unknown;
}

/** The small line under a title: author, sample mark, then current or unfinished. */
function bookLine(book: CatalogEntry, active: boolean, copy: CopyTexts): string {
  const state = active ? copy.currentWork : book.ready ? undefined : copy.resumeCreation;
  return [book.details?.author, book.example ? copy.exampleWork : undefined, state].filter(Boolean).join(' · ');
}

function bookName(book: CatalogEntry, copy: CopyTexts, openWork: string): string {
  let name = `${book.ready ? openWork : copy.resumeCreation} ${book.title}`;
  if (book.details?.author) name += ` — ${book.details.author}`;
  if (book.example) name += ` — ${copy.exampleWork}`;
  return name;
}

export function LibraryPanel({ library, language, onError, onOpenWork }: LibraryPanelProps) {
  const copy = CopyTable[language];
  const texts = LIBRARY_PANEL_TEXTS[language];
  const [, setRenders] = useState(0);
  const [running, setRunning] = useState<Action | null>(null);
  const [failed, setFailed] = useState(false);
  const [creating, setCreating] = useState(false);
  const [newTitle, setNewTitle] = useState('');
  const [detailsFor, setDetailsFor] = useState<string | null>(null);
  const [detailsSaved, setDetailsSaved] = useState(false);
  const [eraseFor, setEraseFor] = useState<string | null>(null);
  const [typed, setTyped] = useState('');
  const [erasing, setErasing] = useState(false);
  const [eraseFailed, setEraseFailed] = useState(false);
  const [erased, setErased] = useState(false);
  const guard = useRef(false);
  const tracker = useRef<LibraryFocusTracker | null>(null);
  const root = useRef<HTMLDivElement>(null);
  const detailsReturn = useRef<HTMLElement | null>(null);
  const focusActiveBook = useRef(false);

  // Subscribed before paint, and read once more, so a change between the first render and the
  // subscription (the Library turning busy) is not missed.
  useLayoutEffect(() => {
    const bump = () => setRenders((count) => count + 1);
    const stop = library.subscribe(bump);
    bump();
    return stop;
  }, [library]);

  // After every render: the pending focus moves on, or waits for the target.
  useEffect(() => {
    if (focusActiveBook.current && root.current) {
      const active = document.activeElement;
      const button = root.current.querySelector<HTMLButtonElement>(`[data-library-focus="book"][data-book-id="${CSS.escape(library.activeId)}"]`);
      // Waits while the list is still locked; gives up once the author has gone elsewhere.
      if (active !== null && active !== document.body && active !== button) focusActiveBook.current = false;
      else if (button && !button.disabled && !button.closest('[inert]')) {
        button.focus();
        if (document.activeElement === button) focusActiveBook.current = false;
      }
    }
    if (tracker.current && root.current && tracker.current.step(root.current)) tracker.current = null;
  });

  const locked = running !== null || library.busy || erasing;
  const track = (source: EventTarget | Element | null, target: LibraryFocusTarget) => {
    tracker.current = LibraryFocusTracker.from(source, target);
  };

  const run = async (action: Action, call: () => Promise<unknown>, done?: (result: unknown) => void) => {
    if (guard.current || library.busy || erasing) {
      tracker.current = null;
      return;
    }
    guard.current = true;
    setRunning(action);
    setFailed(false);
    try {
      const result = await call();
      done?.(result);
    } catch {
      tracker.current = null;
      setFailed(true);
      onError(copy.libraryFailed);
    } finally {
      guard.current = false;
      setRunning(null);
    }
  };

  const open = (id: string) => run('open', async () => (onOpenWork ? onOpenWork(id) : library.select(id)));

  const submitCreate = (event: Event) => {
    event.preventDefault();
    if (newTitle.trim() === '') return;
    const form = event.currentTarget as HTMLFormElement;
    const holder = form.contains(document.activeElement) ? document.activeElement : null;
    void run('create', () => library.create(newTitle, copy.initialChapter, copy.initialScene), (id) => {
      setCreating(false);
      setNewTitle('');
      track(holder, { kind: 'book', bookId: id as string });
    });
  };

  const closeDetails = (saved: boolean) => {
    setDetailsFor(null);
    setDetailsSaved(saved);
  };
  // The details button that opened the form takes the focus back once the lists show again.
  useLayoutEffect(() => {
    if (detailsFor !== null || !detailsReturn.current) return;
    const button = detailsReturn.current;
    detailsReturn.current = null;
    queueMicrotask(() => {
      if (button.isConnected) button.focus();
    });
  }, [detailsFor]);

  const openErase = (id: string) => {
    setTyped('');
    setEraseFailed(false);
    setErased(false);
    setEraseFor(id);
  };
  const closeErase = () => {
    if (erasing || eraseFor === null) return;
    track(document.activeElement, { kind: 'erase', bookId: eraseFor });
    setEraseFor(null);
  };
  const submitErase = async (event: Event) => {
    event.preventDefault();
    const book = library.books.find((entry) => entry.id === eraseFor);
    if (!book || erasing || typed !== book.title) return;
    setErasing(true);
    setEraseFailed(false);
    try {
      await library.eraseArchived(book.id, typed);
      setEraseFor(null);
      setErased(true);
      focusActiveBook.current = true;
    } catch {
      setEraseFailed(true);
    } finally {
      setErasing(false);
    }
  };

  const books = library.books;
  const shelf = books.filter((book) => !book.archived);
  const archived = books.filter((book) => book.archived);
  const eraseBook = eraseFor === null ? undefined : books.find((book) => book.id === eraseFor);
  const detailsBook = detailsFor === null ? undefined : books.find((book) => book.id === detailsFor);
  const covered = eraseBook !== undefined || detailsBook !== undefined;

  let status: { role: 'status' | 'alert'; text: string } | null = null;
  if (running) status = { role: 'status', text: texts[running] };
  else if (failed) status = { role: 'alert', text: copy.libraryFailed };
  else if (!library.catalogError && shelf.length === 0) status = { role: 'status', text: texts.empty };

  const detailsButton = (book: CatalogEntry) => (
    <button
      type="button"
      class="book-details"
      aria-label={`${copy.workDetails} ${book.title}`}
      disabled={locked}
      onClick={(event) => {
        detailsReturn.current = event.currentTarget;
        setDetailsSaved(false);
        setDetailsFor(book.id);
      }}
    >
      {copy.workDetails}
    </button>
  );

  return (
    <div class="library-panel" ref={root}>
      {status && (
        <p class="panel-feedback" role={status.role}>
          {status.text}
        </p>
      )}
      <div class="library-lists" hidden={covered}>
        <section class="prose-panel library-works" aria-labelledby="library-works-heading">
          <h2 id="library-works-heading" class="panel-section-title">
            {copy.yourWorks}
          </h2>
          <ul class="book-list" aria-label={copy.library}>
            {shelf.map((book) => {
              const active = book.id === library.activeId;
              const line = bookLine(book, active, copy);
              return (
                <li key={book.id} class={active ? 'book is-current' : 'book'}>
                  <button
                    type="button"
                    class="book-title"
                    data-library-focus="book"
                    data-book-id={book.id}
                    aria-label={bookName(book, copy, texts.openWork)}
                    aria-current={active ? 'true' : undefined}
                    disabled={locked}
                    onClick={() => void open(book.id)}
                  >
                    {book.title}
                    {line && <small class="book-author">{line}</small>}
                  </button>
                  {book.details?.summary && <p class="book-summary">{book.details.summary}</p>}
                  <div class="book-actions">
                    {book.ready && detailsButton(book)}
                    {!active && (
                      <button
                        type="button"
                        class="book-archive"
                        title={copy.archiveWork}
                        aria-label={`${copy.archiveWork} ${book.title}`}
                        disabled={locked}
                        onClick={(event) => {
                          track(event.currentTarget, { kind: 'restore', bookId: book.id });
                          void run('archive', () => library.archive(book.id, true));
                        }}
                      >
                        ×
                      </button>
                    )}
                  </div>
                </li>
              );
            })}
          </ul>
        </section>

        <section class="prose-panel library-add" aria-labelledby="library-add-heading">
          <h2 id="library-add-heading" class="panel-section-title">
            {copy.addWork}
          </h2>
          {creating ? (
            <NewWorkForm
              copy={copy}
              title={newTitle}
              disabled={locked}
              onTitle={setNewTitle}
              onSubmit={submitCreate}
              onCancel={(event) => {
                track(event.currentTarget, { kind: 'create' });
                setCreating(false);
                setNewTitle('');
              }}
            />
          ) : (
            <button type="button" class="library-create" data-library-focus="create" disabled={locked} onClick={() => setCreating(true)}>
              {copy.createWorkAction}
            </button>
          )}
          <ImportControl
            writer={library.writer}
            language={language}
            disabled={locked}
            onImported={() => undefined}
            onError={onError}
            onCreate={(draft) => library.importNew(draft)}
          />
        </section>

        {archived.length > 0 && (
          <section class="prose-panel library-archived" aria-labelledby="library-archived-heading">
            <h2 id="library-archived-heading" class="panel-section-title">
              {copy.archivedWorks}
            </h2>
            <ul class="book-list">
              {archived.map((book) => (
                <li key={book.id} class="book">
                  <span class="book-name">{book.title}</span>
                  {book.details?.author && <small class="book-author">{book.details.author}</small>}
                  {book.details?.summary && <p class="book-summary">{book.details.summary}</p>}
                  {book.erasing && <small class="book-erasing">{copy.erasePending}</small>}
                  <div class="book-actions">
                    {book.ready && !book.erasing && detailsButton(book)}
                    {!book.erasing && (
                      <button
                        type="button"
                        class="book-restore"
                        data-library-focus="restore"
                        data-book-id={book.id}
                        aria-label={`${copy.restoreWork} ${book.title}`}
                        disabled={locked}
                        onClick={(event) => {
                          track(event.currentTarget, { kind: 'book', bookId: book.id });
                          void run('restore', () => library.archive(book.id, false));
                        }}
                      >
                        {copy.restoreWork}
                      </button>
                    )}
                    {library.canErase && (
                      <button
                        type="button"
                        class="erase-work"
                        data-library-focus="erase"
                        data-book-id={book.id}
                        disabled={locked}
                        onClick={() => openErase(book.id)}
                      >
                        {book.erasing ? copy.eraseRetry : copy.eraseWork}
                      </button>
                    )}
                  </div>
                </li>
              ))}
            </ul>
          </section>
        )}
      </div>

      {library.catalogError !== undefined && library.catalogError !== null && (
        <p class="panel-feedback" role="alert">
          {copy.catalogFailed}
        </p>
      )}
      {library.exampleError !== undefined && library.exampleError !== null && (
        <div class="panel-feedback library-retry" role="alert">
          {copy.libraryFailed}{' '}
          <button type="button" disabled={locked} onClick={() => void run('retry', () => library.retryExample())}>
            {copy.retry}
          </button>
        </div>
      )}
      {erased && (
        <p class="panel-feedback" role="status">
          {copy.workErased}
        </p>
      )}
      {detailsSaved && (
        <p class="panel-feedback" role="status">
          {copy.workDetailsSaved}
        </p>
      )}

      {eraseBook && (
        <EraseConfirmation
          book={eraseBook}
          copy={copy}
          typed={typed}
          erasing={erasing}
          failed={eraseFailed}
          onType={setTyped}
          onSubmit={submitErase}
          onCancel={closeErase}
        />
      )}
      {detailsBook && <WorkDetailsForm key={detailsBook.id} book={detailsBook} library={library} language={language} onClose={closeDetails} />}
    </div>
  );
}

interface NewWorkFormProps {
  copy: CopyTexts;
  title: string;
  disabled: boolean;
  onTitle(title: string): void;
  onSubmit(event: Event): void;
  onCancel(event: Event): void;
}

function NewWorkForm({ copy, title, disabled, onTitle, onSubmit, onCancel }: NewWorkFormProps) {
  const field = useRef<HTMLInputElement>(null);
  useLayoutEffect(() => field.current?.focus(), []);
  return (
    <form class="new-work" onSubmit={onSubmit}>
      <input
        ref={field}
        name="work-title"
        required
        maxLength={TITLE_LIMIT}
        placeholder={copy.workTitle}
        aria-label={copy.workTitle}
        autocomplete="off"
        disabled={disabled}
        value={title}
        onInput={(event) => onTitle(event.currentTarget.value)}
      />
      <div class="inline-action-buttons">
        <button type="button" class="library-cancel" disabled={disabled} onClick={onCancel}>
          {copy.cancel}
        </button>
        <button type="submit" disabled={disabled || title.trim() === ''}>
          {copy.createWork}
        </button>
      </div>
    </form>
  );
}

interface EraseConfirmationProps {
  book: CatalogEntry;
  copy: CopyTexts;
  typed: string;
  erasing: boolean;
  failed: boolean;
  onType(text: string): void;
  onSubmit(event: Event): void;
  onCancel(): void;
}

function EraseConfirmation({ book, copy, typed, erasing, failed, onType, onSubmit, onCancel }: EraseConfirmationProps) {
  const section = useRef<HTMLElement>(null);
  useLayoutEffect(() => section.current?.querySelector<HTMLButtonElement>('button[type="button"]')?.focus(), []);
  return (
    <section
      ref={section}
      class="inline-action rename-dialog erase-dialog"
      aria-labelledby="erase-heading"
      aria-describedby="erase-note erase-limits"
      onKeyDown={(event) => {
        if (event.key !== 'Escape') return;
        event.stopPropagation();
        event.preventDefault();
        onCancel();
      }}
    >
      <h2 id="erase-heading">{copy.eraseWork}</h2>
      <p class="erase-title">{book.title}</p>
      <p id="erase-note">{copy.eraseNote}</p>
      <p id="erase-limits">{copy.eraseLimits}</p>
      <form onSubmit={onSubmit}>
        <label class="inline-action-field">
          {copy.eraseTypeTitle}
          <input name="erase-title" maxLength={TITLE_LIMIT} autocomplete="off" value={typed} disabled={erasing} onInput={(event) => onType(event.currentTarget.value)} />
        </label>
        {failed && (
          <p class="panel-feedback" role="alert">
            {copy.eraseFailed}
          </p>
        )}
        <div class="inline-action-buttons">
          <button type="button" disabled={erasing} onClick={onCancel}>
            {copy.cancel}
          </button>
          <button type="submit" class="erase-work" disabled={erasing || typed !== book.title}>
            {erasing ? copy.erasingWork : copy.eraseConfirm}
          </button>
        </div>
      </form>
    </section>
  );
}
