// Making and restoring copies as operations of the Library, each run one at a time through its `run`.
//
// Restores are idempotent: a catalog entry keeps in `recovery` the hash of the copy it came from, and its
// journal keeps the same hash, so running a restore again with the same file after an interruption
// neither makes a second work nor loses one. A restored entry is written not ready first, then made
// ready once its journal holds the copy.
import { copyArchiveData, type ArchiveData, type CatalogEntry, type Library, type WriterJournal } from '../model';
import type { WorkDetails } from '../model';
import { copyManuscriptText, copySummary, encryptWorkCopy, type DecodedWorkCopy, type WrittenWorkCopy } from './workCopy';
import {
  WORKSHOP_COPY_BYTES,
  encryptWorkshopCopy,
  validateWorkshopBooks,
  type DecodedWorkshopCopy,
  type WorkshopWork,
  type WrittenWorkshopCopy,
} from './workshopCopy';

const COPY_HASH = /^[0-9a-f]{64}$/;
const encoder = new TextEncoder();

/** What a work weighs in a library copy: its updates with their index entries, and its versions' JSON. */
function libraryWeight(data: ArchiveData): number {
  let size = encoder.encode(JSON.stringify(data.versions)).length;
  for (const update of data.updates) size += 12 + update.bytes.length;
  return size;
}

/** The entry as it may be stored: without the listing's erasing flag. */
function storable(entry: CatalogEntry): CatalogEntry {
  const { erasing: _erasing, ...rest } = entry;
  return rest;
}

async function store(library: Library, entry: CatalogEntry): Promise<CatalogEntry> {
  const next = storable(entry);
  await library.catalog.put(next);
  library.replace(next);
  return next;
}

/** The entry restored from the copy `hash`, unless it is being erased. */
const matchOf = (library: Library, hash: string) => library.books.find((entry) => entry.recovery === hash && !entry.erasing);

function newEntry(title: string, createdAt: number, archived: boolean, hash: string, details?: WorkDetails): CatalogEntry {
  const entry: CatalogEntry = {
    id: crypto.randomUUID(),
    title,
    createdAt,
    archived,
    legacy: false,
    ready: false,
    initial: null,
    recovery: hash,
  };
  if (details) entry.details = details;
  return entry;
}

async function withJournal<T>(library: Library, entry: CatalogEntry, use: (journal: WriterJournal) => Promise<T>): Promise<T> {
  const journal = await library.journal(entry.legacy ? undefined : entry.id);
  try {
    return await use(journal);
  } finally {
    journal.close();
  }
}

/** Fills the entry's journal with the copy; a journal that already holds this copy is left as it is. */
function restoreJournal(library: Library, entry: CatalogEntry, data: ArchiveData, hash: string): Promise<void> {
  return withJournal(library, entry, async (journal) => {
    const restore = journal.archive?.restore;
    if (!restore) throw new Error('VELM_ARCHIVE_UNAVAILABLE');
    await restore.call(journal.archive, data, hash);
  });
}

/**
 * Seals the open work as a work copy under a new recovery code. Sync stops while the journal is read and
 * starts again whatever happens. Fails with `VELM_LIBRARY_BUSY`, the Writer's save error,
 * `VELM_CHANGED_DURING_ARCHIVE`, `VELM_ARCHIVE_UNAVAILABLE`, the sealing codes, or the signal's reason.
 */
export function exportArchive(library: Library, signal?: AbortSignal): Promise<WrittenWorkCopy> {
  return library.run(async () => {
    signal?.throwIfAborted();
    await library.settled();
    signal?.throwIfAborted();
    await library.stopContinuity();
    try {
      await library.settled();
      signal?.throwIfAborted();
      const data = await library.writer.archiveData(signal);
      return await encryptWorkCopy(data, signal);
    } finally {
      await library.startContinuity();
    }
  });
}

/**
 * Seals every work, set aside or not, as one library copy under a new workshop code. A work not ready or
 * being erased is `VELM_WORKSHOP_UNFINISHED`; a library over 134,217,728 bytes is `VELM_WORKSHOP_TOO_LARGE`
 * as soon as the works read so far pass the bound, before the next one is read.
 */
export function exportWorkshop(library: Library, signal?: AbortSignal): Promise<WrittenWorkshopCopy> {
  return library.run(async () => {
    signal?.throwIfAborted();
    await library.settled();
    await library.stopContinuity();
    try {
      await library.settled();
      const entries = (await library.catalog.list()).map((entry) => ({ ...entry }));
      if (entries.some((entry) => !entry.ready || entry.erasing)) throw new Error('VELM_WORKSHOP_UNFINISHED');
      const works: WorkshopWork[] = [];
      let total = 0;
      for (const entry of entries) {
        signal?.throwIfAborted();
        const data =
          entry.id === library.activeId
            ? await library.writer.archiveData(signal)
            : await withJournal(library, entry, (journal) => {
                if (!journal.archive) throw new Error('VELM_ARCHIVE_UNAVAILABLE');
                return journal.archive.read(signal);
              });
        total += libraryWeight(data);
        if (total > WORKSHOP_COPY_BYTES) throw new Error('VELM_WORKSHOP_TOO_LARGE');
        works.push({ id: entry.id, createdAt: entry.createdAt, archived: entry.archived, data });
      }
      signal?.throwIfAborted();
      return await encryptWorkshopCopy(works, library.activeId, signal);
    } finally {
      await library.startContinuity();
    }
  });
}

/**
 * Adds the work of an opened work copy to the library and opens it; answers its id. The work restored
 * from the same copy before is opened instead (brought back when set aside), and nothing is written
 * again. It takes no abort signal: once started, the restore runs to its end or its failure.
 */
export function restoreArchive(library: Library, copy: DecodedWorkCopy): Promise<string> {
  return library.run(async () => {
    const opened: DecodedWorkCopy = { ...copy, data: copyArchiveData(copy?.data) };
    await library.settled();
    copyManuscriptText(opened);
    if (typeof opened.hash !== 'string' || !COPY_HASH.test(opened.hash)) throw new Error('VELM_INVALID_ARCHIVE');
    let entry = matchOf(library, opened.hash);
    if (entry?.ready) {
      if (entry.archived) entry = await store(library, { ...entry, archived: false });
      if (entry.id !== library.activeId) await library.activate(entry);
      return entry.id;
    }
    if (!entry) entry = await store(library, newEntry(opened.title, Date.now(), false, opened.hash));
    await restoreJournal(library, entry, opened.data, opened.hash);
    await library.activate(entry);
    return entry.id;
  });
}

/**
 * Adds the works of an opened library copy that the library does not hold yet; answers how many it
 * added. The open work stays open. Aborting keeps the works already added: running it again with the
 * same copy adds only the others.
 */
export function restoreWorkshop(library: Library, workshop: DecodedWorkshopCopy, signal?: AbortSignal): Promise<number> {
  return library.run(async () => {
    signal?.throwIfAborted();
    const listed = workshop?.books;
    validateWorkshopBooks(listed, workshop?.activeId);
    const invalid = () => new Error('VELM_INVALID_WORKSHOP_ARCHIVE');
    const weigh = (weight: number) => {
      if (weight > WORKSHOP_COPY_BYTES) throw new Error('VELM_WORKSHOP_TOO_LARGE');
      return weight;
    };
    weigh(listed.reduce((sum, book) => sum + libraryWeight(book.archive?.data ?? { updates: [], versions: [] }), 0));
    const books = listed.map((book) => ({ ...book, archive: { ...book.archive, data: copyArchiveData(book.archive?.data) } }));
    const hashes = new Set(books.map((book) => book.archive.hash));
    const active = books.find((book) => book.id === workshop.activeId);
    if (hashes.size !== books.length || !active || active.archived) throw invalid();

    const summaries = new Map<string, { title: string; details?: WorkDetails }>();
    let total = 0;
    for (const book of books) {
      copyManuscriptText(book.archive);
      if (typeof book.archive.hash !== 'string' || !COPY_HASH.test(book.archive.hash) || typeof book.archived !== 'boolean') throw invalid();
      summaries.set(book.archive.hash, copySummary(book.archive));
      total = weigh(total + libraryWeight(book.archive.data));
    }

    await library.settled();
    let count = 0;
    for (const book of books) {
      signal?.throwIfAborted();
      const { hash, data } = book.archive;
      let entry = matchOf(library, hash);
      if (entry?.ready) continue;
      if (!entry) {
        const summary = summaries.get(hash)!;
        entry = await store(library, newEntry(summary.title, book.createdAt, book.archived, hash, summary.details));
      }
      signal?.throwIfAborted();
      await restoreJournal(library, entry, data, hash);
      await store(library, { ...entry, ready: true });
      library.emit();
      count += 1;
    }
    signal?.throwIfAborted();
    return count;
  });
}
