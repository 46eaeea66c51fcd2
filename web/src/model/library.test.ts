import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as Y from 'yjs';
import { openCatalog, type Catalog, type CatalogEntry } from './catalog';
import type { OpenOptions } from './database';
import { eraseJournal, journalName, openJournal } from './journal';
import { setWorkTitle, type ManuscriptDraft } from './operations';
import { initializeWork, workMapOf } from './work';
import { Writer, type WriterJournal } from './writer';
import {
  FIRST_WORK,
  Library,
  TITLE_CHOICE,
  type ContinuitySession,
  type JournalOpener,
  type LibraryCatalog,
  type LibraryOptions,
} from './library';
import { createSyncChannel } from '../shared/channel';
import { encodeBase64Url } from '../shared/encoding';

/** A catalog whose writes a test can watch, hold or refuse. */
class HookedCatalog implements LibraryCatalog {
  onPut: ((entry: CatalogEntry) => void | Promise<void>) | undefined;
  onSelect: ((id: string) => void | Promise<void>) | undefined;
  closes = 0;
  constructor(readonly inner: Catalog) {}
  list() {
    return this.inner.list();
  }
  adoptLegacy(title: string) {
    return this.inner.adoptLegacy(title);
  }
  async put(entry: CatalogEntry) {
    await this.onPut?.(entry);
    return this.inner.put(entry);
  }
  reserveExample(entry: CatalogEntry) {
    return this.inner.reserveExample(entry);
  }
  active() {
    return this.inner.active();
  }
  async select(id: string) {
    await this.onSelect?.(id);
    return this.inner.select(id);
  }
  prepareErase(id: string, typed: string) {
    return this.inner.prepareErase(id, typed);
  }
  finishErase(id: string) {
    return this.inner.finishErase(id);
  }
  close() {
    this.closes += 1;
    this.inner.close();
  }
}

/** A sync session that only records its life. */
class FakeSession implements ContinuitySession {
  state = 'converged';
  error: unknown;
  lastConvergedAt = 1_000;
  closed = false;
  constructor(readonly writer: Writer) {}
  subscribe() {
    return () => undefined;
  }
  close() {
    this.closed = true;
  }
  async settle() {}
}

/** Journals that a test can break per work: refused at opening, or refusing appends. */
class Journals {
  broken = new Set<string | undefined>();
  refusing = new Set<string | undefined>();
  failNextNew = false;
  opener: JournalOpener = async (id?: string, options?: OpenOptions) => {
    if (this.broken.has(id)) throw new Error('Local journal unreadable.');
    if (this.failNextNew && id !== undefined) {
      this.failNextNew = false;
      throw new Error('Local journal unreadable.');
    }
    const journal = await openJournal(journalName(id), options);
    const refusing = this.refusing;
    const wrapped: WriterJournal = {
      load: (upTo) => journal.load(upTo),
      append: async (bytes) => {
        if (refusing.has(id)) throw new Error('disk full');
        return journal.append(bytes);
      },
      close: () => journal.close(),
      history: journal.history,
      archive: journal.archive,
    };
    return wrapped;
  };
}

let hooked: HookedCatalog | undefined;
const libraries: Library[] = [];
const catalogOpener = async (options: OpenOptions) => (hooked = new HookedCatalog(await openCatalog(options)));

async function open(options: LibraryOptions = {}): Promise<Library> {
  const library = await Library.open({ catalog: catalogOpener, ...options });
  libraries.push(library);
  return library;
}

beforeEach(() => {
  vi.stubGlobal('indexedDB', new IDBFactory());
  hooked = undefined;
});
afterEach(() => {
  for (const library of libraries.splice(0)) library.close();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

async function rawCatalog<T>(use: (catalog: Catalog) => Promise<T>): Promise<T> {
  const catalog = await openCatalog();
  try {
    return await use(catalog);
  } finally {
    catalog.close();
  }
}

/** The text of a work's first scene as its journal holds it. */
async function storedText(id: string | undefined): Promise<{ title: string; text: string }> {
  const writer = await Writer.open(await openJournal(journalName(id), { existingOnly: true }));
  try {
    return { title: writer.work.title, text: writer.work.scenes[0].text.toString() };
  } finally {
    writer.close();
  }
}

function type(writer: Writer, text: string) {
  const scene = writer.work.scenes[0].text;
  scene.insert(scene.length, text);
}

const draft = (title = 'Le Phare'): ManuscriptDraft => ({
  title,
  chapters: [{ title: 'Un', scenes: [{ title: 'Arrivée', text: 'La nuit tombait.' }] }],
});

const deferred = () => {
  let resolve!: () => void;
  const promise = new Promise<void>((done) => (resolve = done));
  return { promise, resolve };
};

describe('opening', () => {
  it.each([
    ['the titles page start-up gives', { title: 'New work', chapter: 'Chapter I', scene: 'First scene' }],
    ['the default titles', undefined],
  ])('makes the first work on an empty device with %s', async (_name, initial) => {
    const library = await open({ initial });
    const titles = initial ?? FIRST_WORK;
    expect(library.books).toHaveLength(1);
    const [first] = library.books;
    expect(first).toMatchObject({ legacy: true, ready: true, archived: false, initial: null, title: titles.title });
    expect(library.activeId).toBe(first.id);
    expect(await rawCatalog((catalog) => catalog.active())).toBe(first.id);
    const work = library.writer.work;
    expect([work.title, work.chapters.map((id) => work.chapterTitles[id] ?? id), work.scenes[0].title]).toEqual([
      titles.title,
      [titles.chapter],
      titles.scene,
    ]);
    library.close();
    // The first work lives in the legacy journal, and a second opening adds nothing.
    expect((await storedText(undefined)).title).toBe(titles.title);
    const again = await open();
    expect(again.books.map((entry) => entry.id)).toEqual([first.id]);
  });

  it('adopts a legacy journal left by an earlier version, with its content', async () => {
    const old = await Writer.open(await openJournal(), (document) => initializeWork(document, 'Mémoires', 'Enfance', 'Le jardin'));
    type(old, 'Il pleuvait.');
    await old.settle();
    old.close();
    const library = await open();
    expect(library.books.map((entry) => [entry.title, entry.legacy])).toEqual([['Mémoires', true]]);
    expect(library.writer.work.scenes[0].text.toString()).toBe('Il pleuvait.');
  });

  // What is checked is the catalog: both pages adopt the same legacy entry, and it is listed once.
  // That only one Writer ever writes the first journal is the writing lock's guarantee (one page
  // holds it), not the Library's.
  it('lists one first work in the catalog when two pages open an empty device together', async () => {
    const [one, two] = await Promise.all([open(), open()]);
    expect(one.activeId).toBe(two.activeId);
    expect((await rawCatalog((catalog) => catalog.list())).map((entry) => entry.id)).toEqual([one.activeId]);
  });

  it('adopts a legacy journal whose title is blank under the default title, and opens again', async () => {
    const old = await Writer.open(await openJournal(), (document) => initializeWork(document, 'Mémoires', 'Enfance', 'Le jardin'));
    workMapOf(old.doc).set('title', '   ');
    await old.settle();
    old.close();
    const library = await open();
    expect(library.books.map((entry) => [entry.title, entry.legacy])).toEqual([[FIRST_WORK.title, true]]);
    library.close();
    expect((await open()).books.map((entry) => entry.title)).toEqual([FIRST_WORK.title]);
  });

  it('refuses an active id naming an archived work, and opens a ready work given by id', async () => {
    const first = await open();
    const otherId = await first.create('Deuxième', 'I', 'Une');
    await first.archive(first.books[0].id, true);
    const legacyId = first.books[0].id;
    first.close();
    await rawCatalog(async (catalog) => {
      const [legacy] = (await catalog.list()).filter((entry) => entry.id === legacyId);
      expect(legacy.archived).toBe(true);
      // Another page made the archived work active.
      await catalog.put({ ...legacy, archived: false });
      await catalog.select(legacyId);
      await catalog.put(legacy);
    });
    await expect(open()).rejects.toThrow('VELM_LIBRARY_ACTIVE_MISSING');
    expect(hooked!.closes).toBe(1);
    const strict = await open({ bookId: otherId });
    expect(strict.activeId).toBe(otherId);
    expect(await rawCatalog((catalog) => catalog.active())).toBe(otherId);
  });

  it('opens strictly only a ready work that is neither archived nor being erased, and installs nothing', async () => {
    const installExample = vi.fn(async () => undefined);
    const library = await open({ installExample });
    expect(installExample).toHaveBeenCalledWith(library);
    const activeId = library.activeId;
    const archivedId = await library.create('Archivé', 'I', 'Une');
    await library.select(activeId);
    await library.archive(archivedId, true);
    const waiting: CatalogEntry = {
      id: crypto.randomUUID(),
      title: 'En attente',
      createdAt: Date.now(),
      archived: false,
      legacy: false,
      ready: false,
      initial: { chapter: 'I', scene: 'Une' },
    };
    await library.catalog.put(waiting);
    library.close();
    for (const bookId of [archivedId, waiting.id, crypto.randomUUID()]) {
      await expect(open({ bookId, installExample })).rejects.toThrow('VELM_LIBRARY_ACTIVE_MISSING');
    }
    const strict = await open({ bookId: activeId, installExample });
    expect(strict.activeId).toBe(activeId);
    expect(installExample).toHaveBeenCalledTimes(1);
  });

  it('opens strictly no catalog that was never made', async () => {
    await expect(open({ bookId: crypto.randomUUID() })).rejects.toThrow('VELM_LOCAL_DATABASE_MISSING');
    expect((await indexedDB.databases()).map((info) => info.name)).toEqual([]);
  });

  it.each<[string, Partial<CatalogEntry>, string]>([
    ['a ready work whose journal is empty', { ready: true, initial: null }, 'VELM_WORK_JOURNAL_MISSING'],
    ['a restored work without its journal', { initial: null, recovery: 'b'.repeat(64) }, 'VELM_RECOVERY_FILE_REQUIRED'],
  ])('fails to open %s and closes everything', async (_name, fields, code) => {
    const id = crypto.randomUUID();
    await rawCatalog(async (catalog) => {
      await catalog.put({ id, title: 'Perdu', createdAt: 1, archived: false, legacy: false, ready: false, initial: null, ...fields });
      await catalog.select(id);
    });
    await expect(open()).rejects.toThrow(code);
    expect(hooked!.closes).toBe(1);
  });

  it('keeps a failed sample installation in exampleError, and retries it', async () => {
    let failures = 1;
    const installExample = vi.fn(async () => {
      if (failures-- > 0) throw new Error('VELM_EXAMPLE_EDITION');
    });
    const library = await open({ installExample });
    expect((library.exampleError as Error).message).toBe('VELM_EXAMPLE_EDITION');
    await library.retryExample();
    expect(library.exampleError).toBeUndefined();
    failures = 1;
    await expect(library.retryExample()).rejects.toThrow('VELM_EXAMPLE_EDITION');
    expect((library.exampleError as Error).message).toBe('VELM_EXAMPLE_EDITION');
  });

  it('lists the works that can be opened at start-up and always closes the catalog', async () => {
    await expect(Library.startupChoices({ catalog: catalogOpener })).rejects.toThrow('VELM_LOCAL_DATABASE_MISSING');
    const library = await open();
    const first = library.activeId;
    const second = await library.create('Deuxième', 'I', 'Une');
    const third = await library.create('Troisième', 'I', 'Une');
    await library.archive(second, true);
    await library.catalog.put({ ...library.books[0], id: crypto.randomUUID(), title: 'Pas prête', ready: false, legacy: false, initial: { chapter: 'I', scene: 'U' }, createdAt: Date.now() + 10 });
    library.close();
    expect(await Library.startupChoices({ catalog: catalogOpener })).toEqual([
      { id: first, title: FIRST_WORK.title },
      { id: third, title: 'Troisième' },
    ]);
    expect(hooked!.closes).toBe(1);
  });
});

describe('one operation at a time', () => {
  it.each<[string, (library: Library) => Promise<unknown>]>([
    ['create', (library) => library.create('Autre', 'I', 'Une')],
    ['select', (library) => library.select(library.activeId)],
    ['archive', (library) => library.archive(library.activeId, true)],
    ['importNew', (library) => library.importNew(draft())],
  ])('refuses %s while another operation runs, and after closing', async (_name, second) => {
    const library = await open();
    const states: boolean[] = [];
    library.subscribe(() => states.push(library.busy));
    const first = library.create('Première', 'I', 'Une');
    await expect(second(library)).rejects.toThrow('VELM_LIBRARY_BUSY');
    await first;
    expect(states[0]).toBe(true);
    expect(states.at(-1)).toBe(false);
    expect(library.books.map((entry) => entry.title)).toEqual([FIRST_WORK.title, 'Première']);
    library.close();
    await expect(second(library)).rejects.toThrow('VELM_LIBRARY_BUSY');
  });
});

describe('switching works', () => {
  it('opens the chosen work, records it and closes the previous Writer', async () => {
    const library = await open();
    const firstId = library.activeId;
    const firstWriter = library.writer;
    const secondId = await library.create('Deuxième', 'Chapitre A', 'Scène A');
    expect(firstWriter.closed).toBe(true);
    expect(library.activeId).toBe(secondId);
    expect(library.activeEntry).toMatchObject({ ready: true, initial: null, title: 'Deuxième' });
    expect(library.writer.work.scenes[0].title).toBe('Scène A');
    await library.select(firstId);
    expect(await rawCatalog((catalog) => catalog.active())).toBe(firstId);
    await library.archive(secondId, true);
    await expect(library.select(secondId)).rejects.toThrow('VELM_BOOK_NOT_FOUND');
    await expect(library.select(crypto.randomUUID())).rejects.toThrow('VELM_BOOK_NOT_FOUND');
  });

  it('saves a keystroke typed while the previous work is being projected', async () => {
    const library = await open();
    const firstId = library.activeId;
    const secondId = await library.create('Deuxième', 'I', 'Une');
    await library.select(firstId);
    const previous = library.writer;
    hooked!.onSelect = (id) => {
      // The author renames the work while the switch records the selection…
      if (id === secondId) setWorkTitle(previous.doc, 'Titre changé');
    };
    hooked!.onPut = async (entry) => {
      // …and types once more while that new title is written to the catalog, after the save ended.
      if (entry.id !== firstId || entry.title !== 'Titre changé') return;
      await new Promise((resolve) => setTimeout(resolve, 0));
      type(previous, ' dernier mot');
    };
    await library.select(secondId);
    expect(previous.closed).toBe(true);
    library.close();
    expect(await storedText(undefined)).toEqual({ title: 'Titre changé', text: ' dernier mot' });
  });

  it('keeps the current work active, with its sync, when the chosen journal cannot be opened', async () => {
    const journals = new Journals();
    const sessions: FakeSession[] = [];
    const session = async (writer: Writer) => {
      const started = new FakeSession(writer);
      sessions.push(started);
      return started;
    };
    const setup = await open({ journal: journals.opener });
    const firstId = setup.activeId;
    const brokenId = await setup.create('Cassé', 'I', 'Une');
    await setup.select(firstId);
    await setup.catalog.put({ ...setup.activeEntry!, channel: createSyncChannel() });
    setup.close();

    const library = await open({ journal: journals.opener, relay: 'wss://relay.example/relay', session });
    expect(library.syncState).toBe('converged');
    const writer = library.writer;
    journals.broken.add(brokenId);
    await expect(library.select(brokenId)).rejects.toThrow('Local journal unreadable.');
    expect([library.activeId, library.writer, writer.closed]).toEqual([firstId, writer, false]);
    expect(sessions.map((item) => item.closed)).toEqual([false]);
    expect(await rawCatalog((catalog) => catalog.active())).toBe(firstId);
  });

  it('restores the selection and restarts sync when the current work cannot be saved during the switch', async () => {
    const journals = new Journals();
    const sessions: FakeSession[] = [];
    const setup = await open({ journal: journals.opener });
    const firstId = setup.activeId;
    const secondId = await setup.create('Deuxième', 'I', 'Une');
    await setup.select(firstId);
    await setup.catalog.put({ ...setup.activeEntry!, channel: createSyncChannel() });
    setup.close();

    const library = await open({
      journal: journals.opener,
      relay: 'wss://relay.example/relay',
      session: async (writer) => {
        const started = new FakeSession(writer);
        sessions.push(started);
        return started;
      },
    });
    const writer = library.writer;
    hooked!.onSelect = (id) => {
      if (id !== secondId) return;
      journals.refusing.add(undefined);
      type(writer, 'x');
    };
    await expect(library.select(secondId)).rejects.toThrow('disk full');
    expect([library.activeId, writer.closed, writer.state]).toEqual([firstId, false, 'failed']);
    expect(await rawCatalog((catalog) => catalog.active())).toBe(firstId);
    expect(sessions.map((item) => [item.writer === writer, item.closed])).toEqual([
      [true, true],
      [true, false],
    ]);
    expect(library.syncState).toBe('converged');
  });

  it('fails with VELM_LIBRARY_CLOSED when the page closes the Library during a switch', async () => {
    const library = await open();
    const firstId = library.activeId;
    const secondId = await library.create('Deuxième', 'I', 'Une');
    await library.select(firstId);
    let opened: Writer | undefined;
    const original = library.openBook.bind(library);
    vi.spyOn(library, 'openBook').mockImplementation(async (entry, opener) => (opened = await original(entry, opener)));
    hooked!.onSelect = (id) => {
      if (id === secondId) library.close();
    };
    await expect(library.select(secondId)).rejects.toThrow('VELM_LIBRARY_CLOSED');
    expect(opened?.closed).toBe(true);
  });
});

describe('creating, importing and forking', () => {
  it.each([
    ['a 161-unit chapter title', ['Titre', 'c'.repeat(161), 'Scène']],
    ['a blank work title', ['   ', 'I', 'Scène']],
    ['a blank scene title', ['Titre', 'I', '']],
  ])('refuses %s before anything is stored', async (_name, [title, chapter, scene]) => {
    const library = await open();
    const before = await indexedDB.databases();
    await expect(library.create(title, chapter, scene)).rejects.toThrow(TITLE_CHOICE);
    expect(await rawCatalog((catalog) => catalog.list())).toHaveLength(1);
    expect(await indexedDB.databases()).toEqual(before);
  });

  it('trims the titles of a new work', async () => {
    const library = await open();
    await library.create('  Les Vagues ', ' Chapitre  ', ' Scène ');
    const work = library.writer.work;
    expect([work.title, work.chapters[0], work.scenes[0].title]).toEqual(['Les Vagues', 'Chapitre', 'Scène']);
  });

  it('imports a draft as a new active work whose seed is dropped once its journal exists', async () => {
    const library = await open();
    const id = await library.importNew(draft());
    expect(library.activeId).toBe(id);
    expect(library.writer.work.scenes[0].text.toString()).toBe('La nuit tombait.');
    const stored = (await rawCatalog((catalog) => catalog.list())).find((entry) => entry.id === id)!;
    expect(stored).toMatchObject({ title: 'Le Phare', ready: true, initial: null });
    expect(stored.bootstrap).toBeUndefined();
  });

  it('yields one entry when the same draft is imported again after a failed activation', async () => {
    const journals = new Journals();
    const library = await open({ journal: journals.opener });
    const manuscript = draft();
    journals.failNextNew = true;
    await expect(library.importNew(manuscript)).rejects.toThrow('Local journal unreadable.');
    expect(library.books).toHaveLength(2);
    const id = await library.importNew(manuscript);
    expect(library.activeId).toBe(id);
    expect((await rawCatalog((catalog) => catalog.list())).map((entry) => entry.title)).toEqual([FIRST_WORK.title, 'Le Phare']);
    // Once activated, the same draft makes a new work.
    await library.importNew(manuscript);
    expect(library.books).toHaveLength(3);
  });

  it('refuses to fork a work that is not shared', async () => {
    const library = await open();
    await expect(library.fork('Copie')).rejects.toThrow('VELM_FORK_NOT_SHARED');
  });

  it('forks a shared work into an unshared copy with its details, once despite a failed activation', async () => {
    const journals = new Journals();
    const setup = await open({ journal: journals.opener });
    await setup.updateDetails(setup.activeId, { title: 'Partagé', author: 'Inès', summary: 'Une histoire.' });
    await setup.catalog.put({ ...setup.activeEntry!, channel: createSyncChannel() });
    setup.close();
    const library = await open({ journal: journals.opener });
    const sourceId = library.activeId;
    type(library.writer, 'Texte commun.');
    await library.writer.flush();
    await expect(library.fork('  ')).rejects.toThrow('VELM_INVALID_FORK');
    journals.failNextNew = true;
    await expect(library.fork('Ma version')).rejects.toThrow('Local journal unreadable.');
    expect(library.activeId).toBe(sourceId);
    const id = await library.fork('Ma version');
    expect(library.books).toHaveLength(2);
    expect(library.activeEntry).toMatchObject({ id, title: 'Ma version', details: { author: 'Inès', summary: 'Une histoire.' } });
    expect(library.activeEntry!.channel).toBeUndefined();
    expect(library.linked).toBe(false);
    expect(library.writer.work.scenes[0].text.toString()).toBe('Texte commun.');
  });
});

describe('details and the title projection', () => {
  it('writes a typed title change of the active work to the catalog once saved', async () => {
    const library = await open();
    setWorkTitle(library.writer.doc, 'Titre tapé');
    expect(library.activeEntry!.title).toBe(FIRST_WORK.title);
    await library.settled();
    expect(library.activeEntry!.title).toBe('Titre tapé');
    expect((await rawCatalog((catalog) => catalog.list()))[0].title).toBe('Titre tapé');
  });

  it('projects the title only from a saved state: never while the save fails', async () => {
    const journals = new Journals();
    const library = await open({ journal: journals.opener });
    journals.refusing.add(undefined);
    setWorkTitle(library.writer.doc, 'Jamais enregistré');
    await library.writer.flush();
    expect(library.writer.state).toBe('failed');
    await expect(library.settled()).rejects.toThrow('disk full');
    expect(library.activeEntry!.title).toBe(FIRST_WORK.title);
    expect((await rawCatalog((catalog) => catalog.list()))[0].title).toBe(FIRST_WORK.title);
    journals.refusing.delete(undefined);
    await library.settled();
    expect((await rawCatalog((catalog) => catalog.list()))[0].title).toBe('Jamais enregistré');
  });

  it('keeps a failed projection in catalogError and retries at the next saved change', async () => {
    const library = await open();
    hooked!.onPut = () => {
      throw new Error('quota exceeded');
    };
    setWorkTitle(library.writer.doc, 'Premier essai');
    await library.settled();
    expect((library.catalogError as Error).message).toBe('quota exceeded');
    hooked!.onPut = undefined;
    type(library.writer, 'a');
    await library.settled();
    expect(library.catalogError).toBeUndefined();
    expect((await rawCatalog((catalog) => catalog.list()))[0].title).toBe('Premier essai');
  });

  it('sets the title, author and summary of the active work and of another one', async () => {
    const library = await open();
    const firstId = library.activeId;
    const otherId = await library.create('Autre', 'I', 'Une');
    await library.select(firstId);
    await library.updateDetails(firstId, { title: ' Nouveau titre ', author: ' Inès ', summary: 'Résumé.' });
    expect(library.writer.work).toMatchObject({ title: 'Nouveau titre', details: { author: 'Inès', summary: 'Résumé.' } });
    expect(library.activeEntry).toMatchObject({ title: 'Nouveau titre', details: { author: 'Inès', summary: 'Résumé.' } });
    await library.updateDetails(otherId, { title: 'Autre titre', author: '', summary: 'Court.' });
    expect(library.activeId).toBe(firstId);
    const stored = (await rawCatalog((catalog) => catalog.list())).find((entry) => entry.id === otherId)!;
    expect(stored).toMatchObject({ title: 'Autre titre', details: { summary: 'Court.' } });
    library.close();
    expect((await storedText(otherId)).title).toBe('Autre titre');
  });

  it.each<[string, { title: unknown; author: unknown; summary: unknown }]>([
    ['a blank title', { title: '  ', author: '', summary: '' }],
    ['a title of 161 units', { title: 't'.repeat(161), author: '', summary: '' }],
    ['a title with NUL', { title: 'a\0b', author: '', summary: '' }],
    ['a title with a lone surrogate half', { title: 'a\uD800', author: '', summary: '' }],
    ['an author of 161 units', { title: 'T', author: 'a'.repeat(161), summary: '' }],
    ['a summary that is not a string', { title: 'T', author: '', summary: 3 }],
  ])('refuses %s', async (_name, fields) => {
    const library = await open();
    await expect(library.updateDetails(library.activeId, fields as never)).rejects.toThrow('VELM_INVALID_WORK_DETAILS');
    expect(library.writer.work.title).toBe(FIRST_WORK.title);
  });
});

describe('archiving and erasing', () => {
  async function withArchived(options: LibraryOptions = {}) {
    const library = await open(options);
    const activeId = library.activeId;
    const id = await library.create('Les Marées', 'I', 'Une');
    type(library.writer, 'La mer monte.');
    await library.select(activeId);
    await library.archive(id, true);
    return { library, id, activeId };
  }

  it('refuses to archive the active work and a missing one, and returns an archived work', async () => {
    const { library, id, activeId } = await withArchived();
    await expect(library.archive(activeId, true)).rejects.toThrow('VELM_CANNOT_ARCHIVE_CURRENT');
    await expect(library.archive(crypto.randomUUID(), true)).rejects.toThrow('VELM_BOOK_NOT_FOUND');
    expect(library.books.find((entry) => entry.id === id)!.archived).toBe(true);
    await library.archive(id, false);
    expect((await rawCatalog((catalog) => catalog.list())).find((entry) => entry.id === id)!.archived).toBe(false);
  });

  it.each([
    ['with a trailing space', 'Les Marées '],
    ['in another case', 'LES MARÉES'],
  ])('refuses the title typed %s', async (_name, typed) => {
    const { library, id } = await withArchived();
    await expect(library.eraseArchived(id, typed)).rejects.toThrow('VELM_ERASE_CONFIRMATION_REQUIRED');
    expect(library.books.find((entry) => entry.id === id)?.erasing).toBeUndefined();
  });

  it('refuses to erase the active work even with its exact title', async () => {
    const { library, activeId } = await withArchived();
    await expect(library.eraseArchived(activeId, FIRST_WORK.title)).rejects.toThrow('VELM_ERASE_CONFIRMATION_REQUIRED');
  });

  it('erases an archived work, journal first, and refuses its id from then on', async () => {
    const { library, id } = await withArchived();
    const seen: string[] = [];
    library.subscribe(() => seen.push(library.books.find((entry) => entry.id === id)?.erasing ? 'erasing' : 'other'));
    await library.eraseArchived(id, 'Les Marées');
    expect(seen).toContain('erasing');
    expect(library.books.map((entry) => entry.id)).not.toContain(id);
    await expect(openJournal(journalName(id), { existingOnly: true })).rejects.toThrow('VELM_WORK_ERASED');
    await expect(library.catalog.put({ ...library.books[0], id })).rejects.toThrow('VELM_WORK_ERASING');
  });

  it('completes at the next opening an erasure interrupted after its marker', async () => {
    let interrupt = true;
    const erase = async (id?: string) => {
      if (interrupt) throw new Error('page closed');
      await eraseJournal(journalName(id));
    };
    const { library, id } = await withArchived({ erase });
    await expect(library.eraseArchived(id, 'Les Marées')).rejects.toThrow('page closed');
    expect(library.books.find((entry) => entry.id === id)?.erasing).toBe(true);
    expect((await storedText(id)).text).toBe('La mer monte.');
    library.close();
    interrupt = false;
    const reopened = await open({ erase });
    expect(reopened.books.map((entry) => entry.id)).not.toContain(id);
    await expect(openJournal(journalName(id), { existingOnly: true })).rejects.toThrow('VELM_WORK_ERASED');
    await expect(rawCatalog((catalog) => catalog.select(id))).rejects.toThrow('VELM_BOOK_NOT_FOUND');
  });

  it('refuses an erasure when another page renames the work between confirmation and marker', async () => {
    const { library, id } = await withArchived();
    const other = await open();
    const decrypt = crypto.subtle.decrypt.bind(crypto.subtle);
    const renamed = deferred();
    vi.spyOn(crypto.subtle, 'decrypt').mockImplementationOnce(async (...args) => {
      const plain = await decrypt(...args);
      await other.updateDetails(id, { title: 'Les Marées, suite', author: '', summary: '' });
      renamed.resolve();
      return plain;
    });
    await expect(library.eraseArchived(id, 'Les Marées')).rejects.toThrow('VELM_ERASE_CONFIRMATION_REQUIRED');
    await renamed.promise;
    const stored = (await rawCatalog((catalog) => catalog.list())).find((entry) => entry.id === id)!;
    expect([stored.title, stored.erasing]).toEqual(['Les Marées, suite', undefined]);
  });

  it('cannot erase without an eraser', async () => {
    const { library, id } = await withArchived({ journal: new Journals().opener });
    expect(library.canErase).toBe(false);
    await expect(library.eraseArchived(id, 'Les Marées')).rejects.toThrow('VELM_ERASE_UNAVAILABLE');
  });
});

describe('saving before the page goes away', () => {
  it('saves pending changes, stops sync and runs the action; a failed action restarts sync', async () => {
    const sessions: FakeSession[] = [];
    const setup = await open();
    await setup.catalog.put({ ...setup.activeEntry!, channel: createSyncChannel() });
    setup.close();
    const library = await open({
      relay: 'wss://relay.example/relay',
      session: async (writer) => {
        const started = new FakeSession(writer);
        sessions.push(started);
        return started;
      },
    });
    type(library.writer, 'avant la fermeture');
    await expect(
      library.reloadAfterSaving(() => {
        throw new Error('VELM_CLOSE_FAILED');
      }),
    ).rejects.toThrow('VELM_CLOSE_FAILED');
    expect(sessions.map((item) => item.closed)).toEqual([true, false]);
    const action = vi.fn(() => {
      expect(library.writer.state).toBe('saved');
    });
    await library.reloadAfterSaving(action);
    expect(action).toHaveBeenCalledTimes(1);
    expect(sessions.map((item) => item.closed)).toEqual([true, true]);
    expect(library.syncState).toBe('disconnected');
    library.close();
    expect((await storedText(undefined)).text).toBe('avant la fermeture');
  });

  it('refuses to settle while the active work cannot be saved', async () => {
    const journals = new Journals();
    const library = await open({ journal: journals.opener });
    journals.refusing.add(undefined);
    type(library.writer, 'perdu ?');
    const action = vi.fn();
    await expect(library.reloadAfterSaving(action)).rejects.toThrow('disk full');
    expect(action).not.toHaveBeenCalled();
    journals.refusing.clear();
    await library.reloadAfterSaving(action);
    expect(action).toHaveBeenCalledTimes(1);
  });
});

describe('seeded works', () => {
  it('creates a journal from a bootstrap update and refuses one the read model refuses', async () => {
    const library = await open();
    const document = new Y.Doc();
    initializeWork(document, 'Semé', 'I', 'Une');
    const good = encodeBase64Url(Y.encodeStateAsUpdate(document));
    workMapOf(document).set('version', 99);
    const bad = encodeBase64Url(Y.encodeStateAsUpdate(document));
    const base = { title: 'Semé', createdAt: Date.now(), archived: false, legacy: false, ready: false, initial: null };
    const goodEntry: CatalogEntry = { ...base, id: crypto.randomUUID(), bootstrap: good };
    const badEntry: CatalogEntry = { ...base, id: crypto.randomUUID(), bootstrap: bad };
    for (const entry of [goodEntry, badEntry]) {
      await library.catalog.put(entry);
      library.replace(entry);
    }
    await expect(library.select(badEntry.id)).rejects.toThrow('Unsupported manuscript format.');
    await library.select(goodEntry.id);
    expect(library.writer.work.title).toBe('Semé');
  });
});
