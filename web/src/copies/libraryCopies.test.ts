import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Library, type ArchiveData, type CatalogEntry, type LibraryOptions, type Writer, type WriterJournal } from '../model';
import type { ContinuitySession, JournalOpener } from '../model/library';
import { journalName, openJournal } from '../model/journal';
import { createSyncChannel } from '../shared/channel';
import { openWorkCopy, type DecodedWorkCopy } from './workCopy';
import { openWorkshopCopy } from './workshopCopy';
import { exportArchive, exportWorkshop, restoreArchive, restoreWorkshop } from './libraryCopies';

const libraries: Library[] = [];
const RELAY = 'wss://relay.example/relay';

/** A fresh, empty device: catalog and journals live in a new IndexedDB. */
function newDevice() {
  vi.stubGlobal('indexedDB', new IDBFactory());
}

async function open(options: LibraryOptions = {}): Promise<Library> {
  const library = await Library.open(options);
  libraries.push(library);
  return library;
}

beforeEach(newDevice);
afterEach(() => {
  for (const library of libraries.splice(0)) library.close();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

function type(writer: Writer, text: string) {
  const scene = writer.work.scenes[0].text;
  scene.insert(scene.length, text);
}

/** Makes a work with a typed text and a saved moment, and leaves it active. */
async function addWork(library: Library, title: string, text: string): Promise<string> {
  const id = await library.create(title, 'Chapitre I', 'Première scène');
  type(library.writer, text);
  await library.writer.checkpoint('manual', `Moment de ${title}`);
  await library.settled();
  return id;
}

/** What a work holds, as its Writer reads it. */
function contents(writer: Writer) {
  const work = writer.work;
  return {
    title: work.title,
    scenes: work.scenes.map((scene) => [scene.title, scene.text.toString()]),
    versions: writer.versions.map((version) => [version.kind, version.label]).sort(),
  };
}

async function storedUpdates(library: Library, id: string): Promise<Uint8Array[]> {
  const journal = await library.journal(id);
  try {
    return await journal.load();
  } finally {
    journal.close();
  }
}

/** Journals whose archive calls are counted, and whose restore can be made to fail once. */
class CountingJournals {
  opened: (string | undefined)[] = [];
  restores = 0;
  failNextRestore = false;
  /** Stands in for the journal of these works with this archive, read without any storage. */
  stand = new Map<string, ArchiveData>();
  opener: JournalOpener = async (id) => {
    this.opened.push(id);
    const stood = id === undefined ? undefined : this.stand.get(id);
    if (stood) {
      return { load: async () => [], append: async () => undefined, close: () => undefined, archive: { read: async () => stood } };
    }
    const journal = await openJournal(journalName(id));
    const wrapped: WriterJournal = {
      load: (upTo) => journal.load(upTo),
      append: (bytes) => journal.append(bytes),
      close: () => journal.close(),
      history: journal.history,
      archive: {
        read: (signal) => journal.archive.read(signal),
        restore: async (data, hash) => {
          this.restores += 1;
          if (this.failNextRestore) {
            this.failNextRestore = false;
            throw new Error('disk full');
          }
          return journal.archive.restore(data, hash);
        },
      },
    };
    return wrapped;
  };
}

/** A sync session that only records its life. */
class FakeSession implements ContinuitySession {
  state = 'converged';
  lastConvergedAt = 1_000;
  closed = false;
  constructor(private readonly onClose: () => void = () => undefined) {}
  subscribe() {
    return () => undefined;
  }
  close() {
    this.closed = true;
    this.onClose();
  }
  async settle() {}
}

describe('keeping and restoring a work copy', () => {
  it('restores every scene and saved moment on another device, and a second restore writes nothing', async () => {
    const source = await open();
    await addWork(source, 'Le phare', 'La nuit tombait sur la baie.');
    const expected = contents(source.writer);
    const written = await exportArchive(source);
    expect(written.code).toMatch(/^VELMR1\./);
    const copy = await openWorkCopy(written.bytes, written.code);

    // The same device keeps its work: the copy, under another hash, adds a second one.
    const original = source.activeId;
    const twin = await restoreArchive(source, copy);
    expect(twin).not.toBe(original);
    expect(source.books.filter((entry) => entry.title === 'Le phare').map((entry) => entry.recovery)).toEqual([undefined, copy.hash]);

    newDevice();
    const journals = new CountingJournals();
    const target = await open({ journal: journals.opener });
    const started = Date.now();
    const id = await restoreArchive(target, copy);
    expect(target.activeId).toBe(id);
    expect(contents(target.writer)).toEqual(expected);
    expect(journals.restores).toBe(1);

    // Set aside and restored again: the same work comes back, nothing is restored a second time.
    const other = target.books.find((entry) => entry.id !== id && !entry.archived)!;
    await target.select(other.id);
    await target.archive(id, true);
    const updates = await storedUpdates(target, id);
    expect(await restoreArchive(target, copy)).toBe(id);
    expect(journals.restores).toBe(1);
    expect(target.books.filter((entry) => entry.recovery === copy.hash)).toHaveLength(1);
    expect(target.activeEntry).toMatchObject({ id, archived: false, ready: true });
    expect(await storedUpdates(target, id)).toEqual(updates);
    expect(target.activeEntry!.createdAt).toBeGreaterThanOrEqual(started);
  });

  it('leaves an interrupted restore unopenable until the same copy is restored again', async () => {
    const source = await open();
    await addWork(source, 'Le phare', 'Il pleuvait.');
    const written = await exportArchive(source);
    const copy = await openWorkCopy(written.bytes, written.code);
    newDevice();
    const journals = new CountingJournals();
    const target = await open({ journal: journals.opener });
    const previous = target.activeId;
    journals.failNextRestore = true;
    await expect(restoreArchive(target, copy)).rejects.toThrow('disk full');
    const waiting = target.books.find((entry) => entry.recovery === copy.hash)!;
    expect(waiting).toMatchObject({ ready: false });
    expect(target.activeId).toBe(previous);
    await expect(target.select(waiting.id)).rejects.toThrow('VELM_RECOVERY_FILE_REQUIRED');
    expect(target.activeId).toBe(previous);

    expect(await restoreArchive(target, copy)).toBe(waiting.id);
    expect(target.books.filter((entry) => entry.recovery === copy.hash)).toHaveLength(1);
    expect(target.writer.work.scenes[0].text.toString()).toBe('Il pleuvait.');
  });

  it('refuses a copy whose hash is not a copy hash before anything is stored', async () => {
    const source = await open();
    const written = await exportArchive(source);
    const copy = await openWorkCopy(written.bytes, written.code);
    const books = source.books.length;
    const broken: DecodedWorkCopy = { ...copy, hash: copy.hash.toUpperCase() };
    await expect(restoreArchive(source, broken)).rejects.toThrow('VELM_INVALID_ARCHIVE');
    expect(source.books).toHaveLength(books);
  });

  it('starts sync again after an export aborted while sync was stopped', async () => {
    const setup = await open();
    await setup.catalog.put({ ...setup.activeEntry!, channel: createSyncChannel() });
    setup.close();
    const sessions: FakeSession[] = [];
    const controller = new AbortController();
    const library = await open({
      relay: RELAY,
      session: async () => {
        // Stopping the first session aborts the export.
        const session = new FakeSession(() => controller.abort(new Error('VELM_TEST_ABORT')));
        sessions.push(session);
        return session;
      },
    });
    await expect(exportArchive(library, controller.signal)).rejects.toThrow('VELM_TEST_ABORT');
    expect(sessions.map((session) => session.closed)).toEqual([true, false]);
    expect(library.busy).toBe(false);
  });
});

describe('keeping and restoring a library copy', () => {
  it('restores every work; aborted after two, a rerun adds only the rest, and a third run adds none', async () => {
    const source = await open();
    const titles = ['Un', 'Deux', 'Trois'];
    for (const title of titles) await addWork(source, title, `Texte de ${title}.`);
    const written = await exportWorkshop(source);
    const workshop = await openWorkshopCopy(written.bytes, written.code);
    expect(written.count).toBe(source.books.length);

    newDevice();
    const target = await open();
    const activeBefore = target.activeId;
    const controller = new AbortController();
    const restored = () => target.books.filter((entry) => entry.recovery !== undefined && entry.ready).length;
    const stop = target.subscribe(() => {
      if (restored() === 2) controller.abort(new Error('VELM_TEST_ABORT'));
    });
    await expect(restoreWorkshop(target, workshop, controller.signal)).rejects.toThrow('VELM_TEST_ABORT');
    stop();
    expect(restored()).toBe(2);
    expect(await restoreWorkshop(target, workshop)).toBe(workshop.books.length - 2);
    expect(await restoreWorkshop(target, workshop)).toBe(0);
    expect(target.activeId).toBe(activeBefore);
    const copied = target.books.filter((entry) => entry.recovery !== undefined);
    expect(copied.map((entry) => entry.title).sort()).toEqual(source.books.map((entry) => entry.title).sort());
    await target.select(copied.find((entry) => entry.title === 'Deux')!.id);
    expect(target.writer.work.scenes[0].text.toString()).toBe('Texte de Deux.');
    expect(target.writer.versions.map((version) => version.label)).toContain('Moment de Deux');
  });

  it('writes the restored entries with the fields of their copy', async () => {
    const source = await open();
    const setAside = await addWork(source, 'Mis de côté', 'Ancien.');
    await source.updateDetails(setAside, { title: 'Mis de côté', author: 'Anne', summary: 'Un résumé.' });
    await addWork(source, 'Actif', 'Nouveau.');
    await source.archive(setAside, true);
    const originals = new Map(source.books.map((entry) => [entry.title, entry]));
    const work = await exportArchive(source);
    const library = await exportWorkshop(source);
    const workCopy = await openWorkCopy(work.bytes, work.code);
    const workshop = await openWorkshopCopy(library.bytes, library.code);

    newDevice();
    const target = await open();
    const started = Date.now();
    const id = await restoreArchive(target, workCopy);
    await restoreWorkshop(target, workshop);
    const byHash = (hash: string) => target.books.find((entry) => entry.recovery === hash)!;
    const bookOf = (title: string) => workshop.books.find((book) => book.archive.title === title)!;
    const fresh = (entry: CatalogEntry) => ({ ...entry, id: 'new', createdAt: entry.createdAt >= started ? 'now' : entry.createdAt });
    const cases: [string, CatalogEntry, Record<string, unknown>][] = [
      ['a work copy', byHash(workCopy.hash), { title: 'Actif', createdAt: 'now', archived: false }],
      ['a set-aside work with details', byHash(bookOf('Mis de côté').archive.hash), {
        title: 'Mis de côté',
        createdAt: originals.get('Mis de côté')!.createdAt,
        archived: true,
        details: { author: 'Anne', summary: 'Un résumé.' },
      }],
      ['an active work of a library copy', byHash(bookOf('Actif').archive.hash), {
        title: 'Actif',
        createdAt: originals.get('Actif')!.createdAt,
        archived: false,
      }],
    ];
    for (const [name, entry, fields] of cases) {
      expect(entry.id, name).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
      expect(fresh(entry), name).toEqual({ id: 'new', legacy: false, ready: true, initial: null, recovery: entry.recovery, ...fields });
    }
    expect(byHash(workCopy.hash).id).toBe(id);
  });

  it('refuses a library holding a work being erased or not ready', async () => {
    const library = await open();
    const erased = await addWork(library, 'À effacer', 'Bientôt parti.');
    await addWork(library, 'Reste', 'Ici.');
    await library.archive(erased, true);
    await library.catalog.prepareErase(erased, 'À effacer');
    await expect(exportWorkshop(library)).rejects.toThrow('VELM_WORKSHOP_UNFINISHED');

    const other = await open();
    const waiting: CatalogEntry = {
      id: crypto.randomUUID(),
      title: 'Pas encore ouvert',
      createdAt: Date.now(),
      archived: false,
      legacy: false,
      ready: false,
      initial: { chapter: 'I', scene: 'Une' },
    };
    await other.catalog.put(waiting);
    await expect(exportWorkshop(other)).rejects.toThrow('VELM_WORKSHOP_UNFINISHED');
  });

  it('stops reading works as soon as the library passes its bound', async () => {
    // Works of about 31 MiB each, standing on one shared buffer: the fifth passes 134,217,728 bytes.
    const chunk = new Uint8Array(10 * 1024 * 1024);
    const heavy: ArchiveData = { updates: [1, 2, 3].map((head) => ({ head, bytes: chunk })), versions: [] };
    const journals = new CountingJournals();
    const library = await open({ journal: journals.opener });
    const ids: string[] = Array.from({ length: 6 }, () => crypto.randomUUID());
    for (const id of ids) {
      const entry: CatalogEntry = { id, title: 'Lourd', createdAt: Date.now(), archived: true, legacy: false, ready: true, initial: null };
      await library.catalog.put(entry);
      journals.stand.set(id, heavy);
    }
    const order = (await library.catalog.list()).map((entry) => entry.id).filter((id) => ids.includes(id));
    journals.opened = [];
    await expect(exportWorkshop(library)).rejects.toThrow('VELM_WORKSHOP_TOO_LARGE');
    expect(journals.opened).toEqual(order.slice(0, 5));
  });
});
