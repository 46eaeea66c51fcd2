// The page's model root: the catalog of works, the Writer of the one open work and the sync of that work.
// Operations on works as a whole run here, one at a time; a second one is refused, not queued.
import * as Y from 'yjs';
import { BOOTSTRAP_BYTES, DEFAULT_FIRST_TITLE, openCatalog, type Catalog, type CatalogEntry } from './catalog';
import type { OpenOptions } from './database';
import { eraseJournal, journalName, openJournal } from './journal';
import {
  buildForkDocument,
  forkSnapshot,
  importIntoEmptyWork,
  setWorkDetails,
  setWorkTitle,
  validateForkTitle,
  type ManuscriptDraft,
} from './operations';
import {
  WORK_ORIGINS,
  cutUnits,
  initializeWork,
  isCleanTitle,
  isValidTitle,
  newUuid,
  readWork,
  validateWorkDetails,
  type WorkDetails,
  type WorkDocument,
  type WorkView,
} from './work';
import { Writer, type WriterJournal } from './writer';
import type { SampleInstaller } from './samples/install';
import { decodeBase64Url, encodeBase64Url } from '../shared/encoding';
import { createSyncChannel, invitationText, parseInvitation, type SyncChannel } from '../shared/channel';

export const TITLE_CHOICE = 'Choose a title of up to 160 characters.';
/** Titles of the first work when page start-up gives none. */
export const FIRST_WORK = { title: DEFAULT_FIRST_TITLE, chapter: 'Chapitre I', scene: 'Première scène' } as const;

/** The catalog as the Library uses it. */
export type LibraryCatalog = Pick<
  Catalog,
  'list' | 'adoptLegacy' | 'put' | 'reserveExample' | 'active' | 'select' | 'prepareErase' | 'finishErase' | 'close'
>;
export type CatalogOpener = (options: OpenOptions) => Promise<LibraryCatalog>;
/** Opens the journal of work `id`, or the legacy first journal without an id. */
export type JournalOpener = (id?: string, options?: OpenOptions) => Promise<WriterJournal>;
/** Erases the journal of work `id`, or the legacy first journal without an id. */
export type JournalEraser = (id?: string) => Promise<void>;

/** The live presence of a session, as far as the Library follows it. */
export interface ContinuityPresence {
  readonly awareness: {
    on(name: 'change', listener: () => void): void;
    off(name: 'change', listener: () => void): void;
  };
}

/** A running sync session of the active work, as the Library sees it. */
export interface ContinuitySession {
  readonly state: string;
  readonly error?: unknown;
  readonly presence?: ContinuityPresence;
  readonly lastConvergedAt: number | null;
  /** Called on every change of the session's state and of its presence. */
  subscribe(listener: () => void): () => void;
  close(): void;
  settle(): Promise<void>;
}
/** Starts a sync session for the open work on its channel through the relay. */
export type ContinuityStarter = (writer: Writer, channel: SyncChannel, relay: string) => Promise<ContinuitySession>;

/** Fetches a shared work from a holder on the channel (the joiner's side of pairing). */
export type PairingReceiver = (
  channel: SyncChannel,
  relay: string,
  timeoutMs: number,
  options: { signal: AbortSignal },
) => Promise<{ title: string; bootstrap: string }>;

export interface LibraryOptions {
  /** Titles of the first work made on an empty device. */
  initial?: { title: string; chapter: string; scene: string };
  /** Open exactly this work: nothing is created, completed or installed. */
  bookId?: string;
  catalog?: CatalogOpener;
  journal?: JournalOpener;
  /** Journal eraser; null when erasing is unavailable. The default exists only without a journal substitute. */
  erase?: JournalEraser | null;
  /** The relay address; without one no sync runs. */
  relay?: string;
  /** Starts the sync of a linked work. */
  session?: ContinuityStarter;
  /** Receives a shared work when joining by invitation. */
  receive?: PairingReceiver;
  /** Installs the sample works beside the author's own (at opening and on retry); start-up gives it. */
  installExample?: SampleInstaller;
}

/** A fork stored and not yet activated. */
export interface PendingFork {
  sourceId: string;
  title: string;
  id: string;
}

export interface BookChoice {
  id: string;
  title: string;
}

interface Projection {
  title: string;
  details?: WorkDetails;
}

const defaultJournal: JournalOpener = (id, options) => openJournal(journalName(id), options);
const defaultEraser: JournalEraser = (id) => eraseJournal(journalName(id));

const isCapacity = (error: unknown) => error instanceof Error && error.message === 'VELM_WORK_CAPACITY';

function cleanDetails(details: WorkDetails | undefined): WorkDetails | undefined {
  if (!details) return undefined;
  const copy: WorkDetails = {};
  if (details.author !== undefined) copy.author = details.author;
  if (details.summary !== undefined) copy.summary = details.summary;
  if (details.language !== undefined) copy.language = details.language;
  return Object.keys(copy).length > 0 ? copy : undefined;
}

/** What the catalog keeps of a work; a title the catalog cannot hold keeps the entry's. */
function projectionOf(work: WorkView, fallbackTitle: string): Projection {
  const cut = cutUnits(work.title);
  const projection: Projection = { title: isValidTitle(cut) ? cut : fallbackTitle };
  const details = cleanDetails(work.details);
  if (details) projection.details = details;
  return projection;
}

function projectionKey({ title, details }: Projection): string {
  return JSON.stringify([title, details?.author ?? null, details?.summary ?? null, details?.language ?? null]);
}

/** The entry as it may be stored: without the listing's erasing flag. */
function storable(entry: CatalogEntry): CatalogEntry {
  const { erasing: _erasing, ...rest } = entry;
  return rest;
}

function withProjection(entry: CatalogEntry, projection: Projection): CatalogEntry {
  const { details: _details, ...rest } = storable(entry);
  return projection.details ? { ...rest, title: projection.title, details: projection.details } : { ...rest, title: projection.title };
}

function readyEntry(entry: CatalogEntry): CatalogEntry {
  const { bootstrap: _bootstrap, ...rest } = storable(entry);
  return { ...rest, ready: true, initial: null };
}

/** Fills a journal that holds no update yet, from what the entry says of the work's creation. */
function createFromEntry(entry: CatalogEntry, document: WorkDocument): void {
  if (entry.ready) throw new Error('VELM_WORK_JOURNAL_MISSING');
  if (entry.recovery !== undefined) throw new Error('VELM_RECOVERY_FILE_REQUIRED');
  if (entry.bootstrap !== undefined) {
    Y.applyUpdate(document, decodeBase64Url(entry.bootstrap, BOOTSTRAP_BYTES));
    readWork(document);
    return;
  }
  if (!entry.initial) throw new Error('VELM_WORK_JOURNAL_MISSING');
  initializeWork(document, entry.title, entry.initial.chapter, entry.initial.scene);
}

/** Encodes a work built in a temporary document as one seeding update. */
function buildSeed(build: (document: WorkDocument) => void): { title: string; bootstrap: string } {
  const document = new Y.Doc();
  try {
    build(document);
    const update = Y.encodeStateAsUpdate(document);
    if (update.length > BOOTSTRAP_BYTES) throw new Error('VELM_IMPORT_SIZE');
    return { title: readWork(document).title, bootstrap: encodeBase64Url(update) };
  } finally {
    document.destroy();
  }
}

export class Library {
  readonly catalog: LibraryCatalog;
  readonly journal: JournalOpener;
  readonly relay: string | undefined;

  private bookList: CatalogEntry[] = [];
  private activeBookId = '';
  private running = false;
  private isClosed = false;
  private lastCatalogError: unknown;
  private lastExampleError: unknown;
  private lastSyncError: unknown;
  private storedFork: PendingFork | undefined;
  private current: Writer | undefined;
  private readonly eraser: JournalEraser | undefined;
  private readonly startSession: ContinuityStarter | undefined;
  private readonly receiveWork: PairingReceiver | undefined;
  private pairingController: AbortController | undefined;
  private readonly sampleInstaller: SampleInstaller | undefined;
  private readonly listeners = new Set<() => void>();
  private titleQueue: Promise<void> = Promise.resolve();
  private projectedTitle = '';
  private titleUnsubscribe: (() => void) | undefined;
  private continuity: ContinuitySession | undefined;
  private syncUnsubscribe: (() => void) | undefined;
  private readonly importReservations = new WeakMap<object, string>();
  private readonly pendingImportIds = new Set<string>();

  private constructor(catalog: LibraryCatalog, options: LibraryOptions) {
    this.catalog = catalog;
    this.journal = options.journal ?? defaultJournal;
    this.eraser = options.erase !== undefined ? (options.erase ?? undefined) : options.journal ? undefined : defaultEraser;
    this.relay = options.relay || undefined;
    this.startSession = options.session;
    this.receiveWork = options.receive;
    this.sampleInstaller = options.installExample;
  }

  /**
   * Opens the workshop: completes unfinished erasures, makes the first work on an empty device, opens
   * the active work, installs the samples and starts sync. With a bookId it opens exactly that work and
   * nothing else happens. A failure closes everything it opened.
   */
  static async open(options: LibraryOptions = {}): Promise<Library> {
    const strict = options.bookId !== undefined;
    const catalog = await (options.catalog ?? openCatalog)({ existingOnly: strict });
    const library = new Library(catalog, options);
    let legacyWriter: Writer | undefined;
    try {
      library.bookList = await catalog.list();
      if (!strict) {
        for (const entry of library.bookList.filter((item) => item.erasing)) {
          await library.finishErasure(entry).catch(() => undefined);
        }
        if (library.bookList.length === 0) {
          const initial = options.initial ?? FIRST_WORK;
          legacyWriter = await Writer.open(await library.journal(), (document) =>
            initializeWork(document, initial.title, initial.chapter, initial.scene),
          );
          await catalog.adoptLegacy(legacyWriter.work.title);
          library.bookList = await catalog.list();
        }
      }
      const chosen = strict
        ? options.bookId
        : ((await catalog.active()) ?? library.bookList.find((item) => !item.archived)?.id);
      const entry = library.bookList.find((item) => item.id === chosen);
      if (!entry || entry.archived || (strict && (!entry.ready || entry.erasing))) {
        throw new Error('VELM_LIBRARY_ACTIVE_MISSING');
      }
      if (legacyWriter && entry.legacy) {
        library.current = legacyWriter;
      } else {
        legacyWriter?.close();
        const opener: JournalOpener = strict ? (id) => library.journal(id, { existingOnly: true }) : library.journal;
        library.current = await library.openBook(entry, opener);
      }
      legacyWriter = undefined;
      if (strict) await catalog.select(entry.id);
      library.activeBookId = entry.id;
      library.observeTitle();
      await library.titleQueue;
      if (!strict) {
        try {
          await library.installExample();
        } catch (error) {
          library.lastExampleError = error;
        }
      }
      await library.startContinuity();
      return library;
    } catch (error) {
      legacyWriter?.close();
      library.close();
      throw error;
    }
  }

  /** The works that can be opened (ready, not archived, not being erased), in catalog order. */
  static async startupChoices(options: Pick<LibraryOptions, 'catalog'> = {}): Promise<BookChoice[]> {
    const catalog = await (options.catalog ?? openCatalog)({ existingOnly: true });
    try {
      const books = await catalog.list();
      return books.filter((item) => item.ready && !item.archived && !item.erasing).map(({ id, title }) => ({ id, title }));
    } finally {
      catalog.close();
    }
  }

  /** The catalog's entries as last read or replaced. */
  get books(): readonly CatalogEntry[] {
    return this.bookList;
  }

  get activeId(): string {
    return this.activeBookId;
  }

  /** An operation on works as a whole is running. */
  get busy(): boolean {
    return this.running;
  }

  get closed(): boolean {
    return this.isClosed;
  }

  /** Error of the last failed catalog projection, cleared by the next success. */
  get catalogError(): unknown {
    return this.lastCatalogError;
  }

  /** Error of the last failed sample installation. */
  get exampleError(): unknown {
    return this.lastExampleError;
  }

  get syncError(): unknown {
    return this.lastSyncError;
  }

  /** The last fork stored and not yet activated. */
  get pendingFork(): PendingFork | undefined {
    return this.storedFork;
  }

  /** The active work's Writer. */
  get writer(): Writer {
    if (!this.current) throw new Error('VELM_LIBRARY_CLOSED');
    return this.current;
  }

  get activeEntry(): CatalogEntry | undefined {
    return this.entryOf(this.activeBookId);
  }

  /** The active work is shared through a channel. */
  get linked(): boolean {
    return this.activeEntry?.channel !== undefined;
  }

  get canPair(): boolean {
    return this.relay !== undefined;
  }

  get canErase(): boolean {
    return this.eraser !== undefined;
  }

  get syncState(): string {
    if (this.lastSyncError !== undefined) return 'failed';
    if (this.continuity) return this.continuity.state;
    return this.linked ? 'disconnected' : 'off';
  }

  get syncFailure(): unknown {
    return this.lastSyncError ?? this.continuity?.error;
  }

  /** The running session's presence channel, or undefined. */
  get presence(): ContinuityPresence | undefined {
    return this.continuity?.presence;
  }

  get lastConvergedAt(): number | null {
    return this.continuity?.lastConvergedAt ?? null;
  }

  subscribe(listener: () => void): () => void {
    const entry = () => listener();
    this.listeners.add(entry);
    return () => {
      this.listeners.delete(entry);
    };
  }

  /** Runs one operation; another one meanwhile, or any after closing, is `VELM_LIBRARY_BUSY`. */
  async run<T>(task: () => T | Promise<T>): Promise<T> {
    if (this.isClosed || this.running) throw new Error('VELM_LIBRARY_BUSY');
    this.running = true;
    this.emit();
    try {
      return await task();
    } finally {
      this.running = false;
      this.emit();
    }
  }

  /**
   * Waits until the active work is saved and its catalog projection written. Changes made while the
   * projection is written are saved too before this answers, so a caller may close the Writer at once.
   */
  async settled(): Promise<void> {
    const writer = this.writer;
    for (;;) {
      await writer.settle();
      this.ensureOpen();
      // "pending" here is a change made while the save ended: it is saved by the next pass.
      if (writer.state === 'failed' || writer.closed) throw writer.error ?? new Error('VELM_WORK_NOT_SAVED');
      const tail = this.titleQueue;
      await tail;
      this.ensureOpen();
      if (writer.state === 'saved' && tail === this.titleQueue) return;
    }
  }

  /** Makes a work active; nothing happens when it already is. */
  select(id: string): Promise<void> {
    return this.run(async () => {
      if (id === this.activeBookId) return;
      const entry = this.openable(id);
      await this.settled();
      await this.activate(entry);
    });
  }

  /** Creates a work from three titles and makes it active. */
  create(title: string, chapter: string, scene: string): Promise<string> {
    return this.run(async () => {
      const [workTitle, chapterTitle, sceneTitle] = [title, chapter, scene].map((value) =>
        typeof value === 'string' ? value.trim() : '',
      );
      if (![workTitle, chapterTitle, sceneTitle].every((value) => isValidTitle(value))) throw new Error(TITLE_CHOICE);
      await this.settled();
      const entry: CatalogEntry = {
        id: newUuid(),
        title: workTitle,
        createdAt: Date.now(),
        archived: false,
        legacy: false,
        ready: false,
        initial: { chapter: chapterTitle, scene: sceneTitle },
      };
      await this.catalog.put(entry);
      this.replace(entry);
      this.ensureOpen();
      await this.activate(entry);
      return entry.id;
    });
  }

  /**
   * Makes a new work of a manuscript draft and makes it active. The same draft imported again while its
   * work waits for activation opens that work instead of making a second one.
   */
  importNew(draft: ManuscriptDraft): Promise<string> {
    return this.run(async () => {
      const reserved = typeof draft === 'object' && draft !== null ? this.importReservations.get(draft) : undefined;
      if (reserved !== undefined && this.pendingImportIds.has(reserved)) {
        const entry = this.openable(reserved);
        await this.settled();
        await this.activate(entry);
        return reserved;
      }
      const seed = buildSeed((document) => importIntoEmptyWork(document, draft));
      await this.settled();
      const entry: CatalogEntry = {
        id: newUuid(),
        title: seed.title,
        createdAt: Date.now(),
        archived: false,
        legacy: false,
        ready: false,
        initial: null,
        bootstrap: seed.bootstrap,
      };
      await this.catalog.put(entry);
      this.importReservations.set(draft, entry.id);
      this.pendingImportIds.add(entry.id);
      this.replace(entry);
      this.ensureOpen();
      await this.activate(entry);
      return entry.id;
    });
  }

  /** Separates the active shared work into an independent copy, not shared, and makes it active. */
  fork(title: string): Promise<string> {
    return this.run(async () => {
      const source = this.activeEntry;
      if (!source?.channel) throw new Error('VELM_FORK_NOT_SHARED');
      if (this.writer.state !== 'saved') throw new Error('VELM_WORK_NOT_SAVED');
      const forkTitle = validateForkTitle(title);
      const pending = this.storedFork;
      if (pending && pending.sourceId === source.id && pending.title === forkTitle) {
        const entry = this.entryOf(pending.id);
        if (entry && !entry.archived && !entry.erasing) {
          await this.settled();
          await this.activate(entry);
          return entry.id;
        }
      }
      const snapshot = forkSnapshot(this.writer.doc);
      const seed = buildSeed((document) => buildForkDocument(document, snapshot, forkTitle));
      await this.settled();
      const entry: CatalogEntry = {
        id: newUuid(),
        title: forkTitle,
        createdAt: Date.now(),
        archived: false,
        legacy: false,
        ready: false,
        initial: null,
        bootstrap: seed.bootstrap,
      };
      if (snapshot.details) entry.details = snapshot.details;
      await this.catalog.put(entry);
      this.replace(entry);
      this.storedFork = { sourceId: source.id, title: forkTitle, id: entry.id };
      this.ensureOpen();
      await this.activate(entry);
      return entry.id;
    });
  }

  /** Renames a work and sets its author and summary, in its document first and then in the catalog. */
  updateDetails(id: string, fields: { title: string; author: string; summary: string }): Promise<void> {
    return this.run(async () => {
      const { title, author, summary } = (fields ?? {}) as Partial<Record<string, unknown>>;
      if (typeof title !== 'string' || typeof author !== 'string' || typeof summary !== 'string') {
        throw new Error('VELM_INVALID_WORK_DETAILS');
      }
      const workTitle = title.trim();
      const details = { author: author.trim(), summary: summary.trim() };
      if (!isCleanTitle(workTitle)) throw new Error('VELM_INVALID_WORK_DETAILS');
      validateWorkDetails(details);
      await this.settled();
      const books = await this.catalog.list();
      this.ensureOpen();
      const entry = books.find((item) => item.id === id);
      if (!entry || entry.erasing) throw new Error('VELM_BOOK_NOT_FOUND');
      this.replace(entry);
      const active = id === this.activeBookId;
      const writer = active ? this.writer : await this.openBook(entry);
      try {
        const document = writer.doc;
        document.transact(() => {
          if (writer.work.title !== workTitle) setWorkTitle(document, workTitle);
          setWorkDetails(document, details);
        }, WORK_ORIGINS.details);
        await writer.settle();
        if (writer.state !== 'saved') throw writer.error ?? new Error('VELM_WORK_NOT_SAVED');
        if (active) await this.titleQueue;
        this.ensureOpen();
        await this.projectBook(this.entryOf(id) ?? entry, writer);
      } finally {
        if (!active) writer.close();
      }
    });
  }

  /** Archives a work or returns it from the archive; the active work stays where it is. */
  archive(id: string, archived: boolean): Promise<void> {
    return this.run(async () => {
      if (id === this.activeBookId) throw new Error('VELM_CANNOT_ARCHIVE_CURRENT');
      const entry = this.entryOf(id);
      if (!entry || entry.erasing) throw new Error('VELM_BOOK_NOT_FOUND');
      const next = { ...storable(entry), archived: archived === true };
      await this.catalog.put(next);
      this.replace(next);
    });
  }

  /** Erases an archived work from the device for good, once its title is typed exactly. */
  eraseArchived(id: string, typedTitle: string): Promise<void> {
    return this.run(async () => {
      if (!this.eraser) throw new Error('VELM_ERASE_UNAVAILABLE');
      await this.settled();
      if (id === this.activeBookId) throw new Error('VELM_ERASE_CONFIRMATION_REQUIRED');
      await this.catalog.prepareErase(id, typedTitle);
      this.bookList = await this.catalog.list();
      const entry = this.entryOf(id);
      if (!entry?.erasing) throw new Error('VELM_BOOK_NOT_FOUND');
      this.emit();
      await this.finishErasure(entry);
    });
  }

  /** Installs the samples again after a failed installation. */
  retryExample(): Promise<void> {
    return this.run(async () => {
      await this.settled();
      try {
        await this.installExample();
      } catch (error) {
        this.lastExampleError = error;
        throw error;
      }
      this.lastExampleError = undefined;
    });
  }

  /** Saves everything and stops sync, then runs `action` (the page goes away); a failure restarts sync. */
  reloadAfterSaving(action: () => unknown): Promise<void> {
    return this.run(async () => {
      await this.settled();
      try {
        await this.stopContinuity();
        await this.settled();
        await action();
      } catch (error) {
        if (!this.isClosed && !this.continuity) await this.startContinuity();
        throw error;
      }
    });
  }

  /** Reserves a sample's entry in the catalog, lists the catalog again and answers the reserved entry. */
  async reserveExample(candidate: CatalogEntry): Promise<CatalogEntry | undefined> {
    const id = await this.catalog.reserveExample(candidate);
    this.bookList = await this.catalog.list();
    return this.bookList.find((item) => item.id === id);
  }

  /** Installs the sample works through the installer the Library was given. */
  async installExample(): Promise<void> {
    if (this.sampleInstaller) await this.sampleInstaller(this);
  }

  /**
   * Switches the active work. The current work stays open and active until the new one is open, the
   * current one saved and the selection recorded; any failure on the way leaves it so.
   */
  async activate(entry: CatalogEntry): Promise<void> {
    const previous = this.writer;
    const previousId = this.activeBookId;
    const next = await this.openBook(entry);
    try {
      this.ensureOpen();
      await this.settled();
      await this.catalog.select(entry.id);
      this.ensureOpen();
      await this.stopContinuity();
      this.ensureOpen();
      // Answers only once nothing is left unsaved, so closing the previous Writer below loses nothing.
      await this.settled();
    } catch (error) {
      next.close();
      await this.catalog.select(previousId).catch(() => undefined);
      if (this.isClosed) throw new Error('VELM_LIBRARY_CLOSED');
      if (!this.continuity) await this.startContinuity();
      throw error;
    }
    this.titleUnsubscribe?.();
    this.titleUnsubscribe = undefined;
    previous.close();
    this.current = next;
    this.activeBookId = entry.id;
    this.lastSyncError = undefined;
    this.pendingImportIds.delete(entry.id);
    if (this.storedFork?.id === entry.id) this.storedFork = undefined;
    this.observeTitle();
    await this.startContinuity();
  }

  /**
   * Opens a work's Writer, creating its journal from the entry when the journal holds nothing yet, and
   * records the entry as ready and projected. A failure after the Writer opened closes it.
   */
  async openBook(entry: CatalogEntry, opener: JournalOpener = this.journal): Promise<Writer> {
    const journal = await opener(entry.legacy ? undefined : entry.id);
    const writer = await Writer.open(journal, (document) => createFromEntry(entry, document));
    try {
      let listed = entry;
      if (!entry.ready) {
        listed = readyEntry(entry);
        await this.catalog.put(listed);
        this.replace(listed);
      }
      await this.projectBook(listed, writer);
    } catch (error) {
      writer.close();
      throw error;
    }
    return writer;
  }

  /** Stores the work's title and details in its entry when they differ. */
  async projectBook(entry: CatalogEntry, writer: Writer): Promise<void> {
    const projection = projectionOf(writer.work, entry.title);
    if (projectionKey(projection) === projectionKey(entry)) return;
    const next = withProjection(entry, projection);
    try {
      await this.catalog.put(next);
    } catch (error) {
      this.lastCatalogError = error;
      this.emit();
      throw error;
    }
    this.replace(next);
    this.lastCatalogError = undefined;
    this.emit();
  }

  /** Puts an entry in `books` in place of the one with its id, or appends it. */
  replace(entry: CatalogEntry): void {
    const index = this.bookList.findIndex((item) => item.id === entry.id);
    this.bookList = index < 0 ? [...this.bookList, entry] : this.bookList.map((item, at) => (at === index ? entry : item));
  }

  /** Completes a prepared erasure: the journal first, then the entry, so an interruption can be resumed. */
  async finishErasure(entry: CatalogEntry): Promise<void> {
    if (!this.eraser || !entry.archived || !entry.erasing) throw new Error('VELM_ERASE_UNAVAILABLE');
    await this.eraser(entry.legacy ? undefined : entry.id);
    await this.catalog.finishErase(entry.id);
    this.bookList = await this.catalog.list();
    this.emit();
  }

  /** Starts the sync of the active work when it is linked and a relay is known. */
  async startContinuity(): Promise<void> {
    // A capacity failure is not retried by itself.
    if (isCapacity(this.lastSyncError)) {
      this.emit();
      return;
    }
    this.lastSyncError = undefined;
    const entry = this.activeEntry;
    if (entry?.channel && this.relay && this.startSession && !this.isClosed) {
      const writer = this.writer;
      try {
        const session = await this.startSession(writer, entry.channel, this.relay);
        if (this.isClosed || writer !== this.current) {
          session.close();
          return;
        }
        this.continuity = session;
        const unsubscribe = session.subscribe(() => this.emit());
        const awareness = session.presence?.awareness;
        const onPresence = () => this.emit();
        awareness?.on('change', onPresence);
        this.syncUnsubscribe = () => {
          unsubscribe();
          awareness?.off('change', onPresence);
        };
      } catch (error) {
        this.lastSyncError = error;
      }
    }
    this.emit();
  }

  /** Stops the running sync and waits for it to end; a capacity failure outlives it. */
  async stopContinuity(): Promise<void> {
    const session = this.continuity;
    if (session && isCapacity(session.error)) this.lastSyncError = session.error;
    this.syncUnsubscribe?.();
    this.syncUnsubscribe = undefined;
    this.continuity = undefined;
    if (!session) return;
    session.close();
    await session.settle();
  }

  /**
   * Shares the active work: makes its channel when it has none (or a new one with `rotate`), starts
   * its session and answers the invitation code. Fails with `VELM_PAIRING_RELAY_UNAVAILABLE` without a relay.
   */
  enableSync(rotate = false): Promise<string> {
    return this.run(async () => {
      if (!this.relay) throw new Error('VELM_PAIRING_RELAY_UNAVAILABLE');
      await this.settled();
      if (!this.activeEntry?.channel || rotate === true) await this.replaceChannel(createSyncChannel());
      if (!this.continuity) await this.startContinuity();
      return invitationText(this.activeEntry?.channel);
    });
  }

  /** Stops sharing the active work on this device; the work and its history stay. */
  disconnectSync(): Promise<void> {
    return this.run(() => this.replaceChannel(undefined));
  }

  /** Starts the active work's session again, a capacity failure included. */
  retrySync(): Promise<void> {
    return this.run(async () => {
      if (!this.relay || !this.linked) throw new Error('VELM_PAIRING_RELAY_UNAVAILABLE');
      await this.settled();
      await this.stopContinuity();
      this.lastSyncError = undefined;
      await this.startContinuity();
    });
  }

  /**
   * Stops the session and stores the active entry with `channel` in place of its own, or without one.
   * The session is not started again on success; a failure starts it again and passes on.
   */
  async replaceChannel(channel: SyncChannel | undefined): Promise<void> {
    await this.settled();
    try {
      await this.stopContinuity();
      await this.settled();
      const entry = this.activeEntry;
      if (!entry) throw new Error('VELM_LIBRARY_ACTIVE_MISSING');
      const { channel: _old, ...rest } = storable(entry);
      const next: CatalogEntry = channel ? { ...rest, channel } : rest;
      await this.catalog.put(next);
      this.replace(next);
      this.lastSyncError = undefined;
    } catch (error) {
      if (!this.isClosed && !this.continuity) await this.startContinuity();
      throw error;
    }
    this.emit();
  }

  /** A join is exchanging with the relay. */
  get pairing(): boolean {
    return this.pairingController !== undefined;
  }

  /**
   * Joins the work of an invitation: a work already here on that room opens without any traffic;
   * otherwise it is fetched from a holder online, stored as a new entry and made active.
   */
  join(text: string): Promise<string> {
    return this.run(async () => {
      if (!this.relay || !this.receiveWork) throw new Error('VELM_PAIRING_RELAY_UNAVAILABLE');
      await this.settled();
      const channel = parseInvitation(text);
      const known = this.bookList.find((item) => !item.erasing && item.channel?.room === channel.room);
      if (known) {
        if (known.channel?.key !== channel.key) throw new Error('VELM_INVALID_INVITATION');
        let entry = known;
        if (entry.archived) {
          entry = { ...storable(entry), archived: false };
          await this.catalog.put(entry);
          this.replace(entry);
        }
        if (entry.id !== this.activeBookId) await this.activate(entry);
        return entry.id;
      }
      const controller = new AbortController();
      this.pairingController = controller;
      this.emit();
      let received: { title: string; bootstrap: string };
      try {
        received = await this.receiveWork(channel, this.relay, 15_000, { signal: controller.signal });
      } catch (error) {
        // Closing the Library cancels the join; the caller learns that the Library went away.
        if (this.isClosed) throw new Error('VELM_LIBRARY_CLOSED');
        throw error;
      } finally {
        if (this.pairingController === controller) this.pairingController = undefined;
        this.emit();
      }
      this.ensureOpen();
      const entry: CatalogEntry = {
        id: newUuid(),
        title: received.title,
        createdAt: Date.now(),
        archived: false,
        legacy: false,
        ready: false,
        initial: null,
        channel,
        bootstrap: received.bootstrap,
      };
      await this.catalog.put(entry);
      this.replace(entry);
      this.ensureOpen();
      await this.activate(entry);
      return entry.id;
    });
  }

  /** Stops a running join; it ends with "Pairing cancelled" and stores nothing. */
  cancelPairing(): void {
    this.pairingController?.abort();
  }

  /** Closes everything without saving: callers that must keep changes settle first. */
  close(): void {
    if (this.isClosed) return;
    this.isClosed = true;
    this.pairingController?.abort();
    this.titleUnsubscribe?.();
    this.titleUnsubscribe = undefined;
    this.syncUnsubscribe?.();
    this.syncUnsubscribe = undefined;
    const session = this.continuity;
    this.continuity = undefined;
    session?.close();
    this.current?.close();
    this.catalog.close();
    this.listeners.clear();
  }

  private entryOf(id: string): CatalogEntry | undefined {
    return this.bookList.find((item) => item.id === id);
  }

  /** The listed entry of a work that can be opened, else `VELM_BOOK_NOT_FOUND`. */
  private openable(id: string): CatalogEntry {
    const entry = this.entryOf(id);
    if (!entry || entry.archived || entry.erasing) throw new Error('VELM_BOOK_NOT_FOUND');
    return entry;
  }

  private ensureOpen(): void {
    if (this.isClosed) throw new Error('VELM_LIBRARY_CLOSED');
  }

  /** Follows the active Writer and queues a catalog projection whenever a saved change alters it. */
  private observeTitle(): void {
    this.titleUnsubscribe?.();
    const writer = this.writer;
    const id = this.activeBookId;
    this.projectedTitle = '';
    const listener = () => {
      if (this.isClosed || writer.closed || writer.state !== 'saved') return;
      const entry = this.entryOf(id);
      if (!entry) return;
      let projection: Projection;
      try {
        projection = projectionOf(writer.work, entry.title);
      } catch {
        // A document the read model refuses has nothing to project.
        return;
      }
      const key = projectionKey(projection);
      if (key === this.projectedTitle) return;
      this.projectedTitle = key;
      this.titleQueue = this.titleQueue.then(() => this.storeProjection(id, projection, key));
    };
    this.titleUnsubscribe = writer.subscribe(listener);
    listener();
  }

  private async storeProjection(id: string, projection: Projection, key: string): Promise<void> {
    const entry = this.entryOf(id);
    if (this.isClosed || !entry) return;
    if (projectionKey(entry) !== key) {
      const next = withProjection(entry, projection);
      try {
        await this.catalog.put(next);
      } catch (error) {
        this.lastCatalogError = error;
        // The next saved change tries again.
        this.projectedTitle = '';
        this.emit();
        return;
      }
      this.replace(next);
    } else if (this.lastCatalogError === undefined) {
      return;
    }
    this.lastCatalogError = undefined;
    this.emit();
  }

  /** Calls every listener; the copy and sync operations call it when an entry they changed is ready. */
  emit(): void {
    for (const listener of [...this.listeners]) {
      try {
        listener();
      } catch {
        // One faulty subscriber must not keep the others from hearing.
      }
    }
  }
}
