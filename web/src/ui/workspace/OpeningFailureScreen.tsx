// What the page shows instead of the workspace when the workshop did not open: why, a retry, and
// the other works that can still be opened. It never shows a code.
import { useEffect, useRef, useState } from 'preact/hooks';
import { CopyTable } from '../copy';
import type { Language } from '../../shared/language';
import type { BookChoice } from '../../model';
import { OpeningTaskRunner } from './openingTasks';
import { RecoveryReaderPanel } from '../panels/reader/RecoveryReaderPanel';

export const OPENING_FAILURE_TEXTS: Readonly<Record<Language, Readonly<Record<
  'choose' | 'heading' | 'listing' | 'opening' | 'empty' | 'listFailed' | 'openFailed' | 'recovery',
  string
>>>> = {
  fr: {
    choose: 'Choisir un autre ouvrage',
    heading: 'Vos autres ouvrages',
    listing: 'Recherche de vos ouvrages…',
    opening: 'Ouverture de l’ouvrage…',
    empty: 'Aucun autre ouvrage disponible sur cet appareil.',
    listFailed: 'La liste de vos ouvrages n’est pas disponible pour le moment. Réessayez.',
    openFailed: 'Cet ouvrage ne s’ouvre pas pour le moment. Vous pouvez en choisir un autre.',
    recovery: 'Vous avez gardé une copie ?',
  },
  en: {
    choose: 'Choose another work',
    heading: 'Your other works',
    listing: 'Looking for your works…',
    opening: 'Opening the work…',
    empty: 'No other work is available on this device.',
    listFailed: 'Your list of works is not available right now. Try again.',
    openFailed: 'This work cannot be opened right now. You can choose another one.',
    recovery: 'Have you kept a copy?',
  },
};

export interface OpeningFailureScreenProps {
  language: Language;
  /** The writing lock is held by another window. */
  locked: boolean;
  listBooks: () => Promise<BookChoice[]>;
  /** Opens the workshop on that work; on success the page replaces this screen. */
  openBook: (id: string) => Promise<void>;
  retry: () => void;
}

export function OpeningFailureScreen({ language, locked, listBooks, openBook, retry }: OpeningFailureScreenProps) {
  const copy = CopyTable[language] ?? CopyTable.fr;
  const texts = OPENING_FAILURE_TEXTS[language] ?? OPENING_FAILURE_TEXTS.fr;
  const runner = useRef<OpeningTaskRunner | undefined>(undefined);
  runner.current ??= new OpeningTaskRunner();
  const [requested, setRequested] = useState(false);
  const [books, setBooks] = useState<BookChoice[] | null>(null);
  const [failure, setFailure] = useState<'list' | 'open' | null>(null);
  const [busy, setBusy] = useState(false);
  const [loading, setLoading] = useState<'list' | 'open'>('list');

  useEffect(() => () => runner.current?.close(), []);

  const choose = () => {
    if (locked) return;
    void runner.current!.run(
      () => {
        setRequested(true);
        setFailure(null);
        setLoading('list');
        return listBooks();
      },
      (list) => setBooks(list),
      () => setFailure('list'),
      setBusy,
    );
  };

  const open = (id: string) => {
    if (locked || !books?.some((book) => book.id === id)) return;
    void runner.current!.run(
      () => {
        setFailure(null);
        setLoading('open');
        return openBook(id);
      },
      () => undefined,
      () => setFailure('open'),
      setBusy,
    );
  };

  const again = () => {
    if (!runner.current!.busy) retry();
  };

  return (
    <div class="opening" role="alert" aria-busy={busy ? 'true' : 'false'}>
      <h1>{copy.openFailed}</h1>
      <p>{locked ? copy.anotherWindow : copy.preserved}</p>
      <p>
        <button type="button" disabled={busy} onClick={again}>
          {copy.retry}
        </button>
      </p>
      {!locked && (
        <>
          <p>
            <button type="button" disabled={busy} onClick={choose}>
              {texts.choose}
            </button>
          </p>
          {requested && (
            <section aria-labelledby="opening-works-heading">
              <h2 id="opening-works-heading">{texts.heading}</h2>
              {busy && <p role="status">{loading === 'list' ? texts.listing : texts.opening}</p>}
              {failure && <p role="alert">{failure === 'list' ? texts.listFailed : texts.openFailed}</p>}
              {books !== null &&
                (books.length > 0 ? (
                  <ul aria-label={texts.heading}>
                    {books.map((book) => (
                      <li key={book.id}>
                        <button type="button" disabled={busy} onClick={() => open(book.id)}>
                          {book.title}
                        </button>
                      </li>
                    ))}
                  </ul>
                ) : (
                  !busy && !failure && <p role="status">{texts.empty}</p>
                ))}
            </section>
          )}
        </>
      )}
      {/* Usable when no work opens: the reader opens the copies kept elsewhere. */}
      <section aria-labelledby="opening-recovery-heading">
        <h2 id="opening-recovery-heading">{texts.recovery}</h2>
        <RecoveryReaderPanel owner={null} language={language} />
      </section>
    </div>
  );
}
