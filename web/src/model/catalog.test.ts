import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  BOOKS,
  CATALOG_NAME,
  INVALID_BOOTSTRAP,
  INVALID_ENTRY,
  INVALID_EXAMPLE,
  INVALID_RECOVERY,
  LITERARY_SAMPLE,
  SCREENPLAY_SAMPLE,
  UNSUPPORTED_LIBRARY,
  openCatalog,
  type Catalog,
  type CatalogEntry,
  DEFAULT_FIRST_TITLE,
} from './catalog';
import { METADATA, catalogPurpose, loadDatabaseKey, openLocalDatabase, sealJson, sealRecord } from './database';
import { createSyncChannel } from '../shared/channel';

const open: Catalog[] = [];
async function catalog(): Promise<Catalog> {
  const opened = await openCatalog();
  open.push(opened);
  return opened;
}

beforeEach(() => {
  vi.stubGlobal('indexedDB', new IDBFactory());
});
afterEach(() => {
  for (const opened of open.splice(0)) opened.close();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

let clock = 1_700_000_000_000;
function entry(fields: Partial<CatalogEntry> = {}): CatalogEntry {
  clock += 1;
  return {
    id: crypto.randomUUID(),
    title: 'Les Marées',
    createdAt: clock,
    archived: false,
    legacy: false,
    ready: false,
    initial: { chapter: 'Chapitre I', scene: 'Première scène' },
    ...fields,
  };
}
const sample = (fields: Partial<CatalogEntry> = {}) =>
  entry({ initial: null, bootstrap: 'AAA', example: LITERARY_SAMPLE, ...fields });

/** Writes a raw value under `key` in "books", past the catalog's own checks. */
async function storeRaw(key: string, value: (databaseKey: CryptoKey) => Promise<unknown>) {
  const database = await openLocalDatabase(CATALOG_NAME, 1, () => undefined, { existingOnly: true });
  try {
    const record = await value(await loadDatabaseKey(database));
    await new Promise<void>((resolve, reject) => {
      const transaction = database.transaction([BOOKS], 'readwrite');
      transaction.objectStore(BOOKS).put(record, key);
      transaction.oncomplete = () => resolve();
      transaction.onabort = () => reject(transaction.error);
    });
  } finally {
    database.close();
  }
}

async function metadata(key: string): Promise<unknown> {
  const database = await openLocalDatabase(CATALOG_NAME, 1, () => undefined, { existingOnly: true });
  try {
    return await new Promise((resolve, reject) => {
      const request = database.transaction(METADATA).objectStore(METADATA).get(key);
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error);
    });
  } finally {
    database.close();
  }
}

async function putMetadata(key: string, value: unknown) {
  const database = await openLocalDatabase(CATALOG_NAME, 1, () => undefined, { existingOnly: true });
  try {
    await new Promise<void>((resolve, reject) => {
      const transaction = database.transaction(METADATA, 'readwrite');
      transaction.objectStore(METADATA).put(value, key);
      transaction.oncomplete = () => resolve();
      transaction.onabort = () => reject(transaction.error);
    });
  } finally {
    database.close();
  }
}

describe('openCatalog', () => {
  it('refuses a catalog that was never made in existing-only mode, with the options as first argument', async () => {
    await expect(openCatalog({ existingOnly: true })).rejects.toThrow('VELM_LOCAL_DATABASE_MISSING');
    await expect(openCatalog('velm-other-catalog', { existingOnly: true })).rejects.toThrow('VELM_LOCAL_DATABASE_MISSING');
    const made = await catalog();
    expect(await made.list()).toEqual([]);
    const again = await openCatalog({ existingOnly: true });
    open.push(again);
    expect(await again.active()).toBeNull();
  });
});

describe('reading rules', () => {
  const id = '0c0ffee0-0000-4000-8000-00000000000a';
  const base = { id, title: 'Les Marées', createdAt: 5, archived: false, legacy: false, ready: true, initial: null };
  const channel = createSyncChannel();
  const recovery = 'a'.repeat(64);
  const cases: Array<[string, Record<string, unknown>, string | null]> = [
    ['a ready entry', base, null],
    ['a work still to be created', { ...base, ready: false, initial: { chapter: 'I', scene: 'Une' } }, null],
    ['an imported creation', { ...base, ready: false, bootstrap: 'AAA' }, null],
    ['a restored creation', { ...base, ready: false, recovery }, null],
    ['a ready restored work with a channel', { ...base, recovery, channel }, null],
    ['a sample with details', { ...base, details: { author: 'A', language: 'en' }, example: SCREENPLAY_SAMPLE }, null],
    ['a legacy first work', { ...base, legacy: true }, null],
    ['a blank title', { ...base, title: '   ' }, INVALID_ENTRY],
    ['a title of 161 units', { ...base, title: 'x'.repeat(161) }, INVALID_ENTRY],
    ['a negative creation time', { ...base, createdAt: -1 }, INVALID_ENTRY],
    ['a creation time past the last date', { ...base, createdAt: 8_640_000_000_000_001 }, INVALID_ENTRY],
    ['a fractional creation time', { ...base, createdAt: 1.5 }, INVALID_ENTRY],
    ['archived not a boolean', { ...base, archived: 'no' }, INVALID_ENTRY],
    ['an id other than the key', { ...base, id: '0c0ffee0-0000-4000-8000-00000000000b' }, INVALID_ENTRY],
    ['a ready entry with a leftover bootstrap', { ...base, bootstrap: 'AAA' }, INVALID_ENTRY],
    ['a ready entry with initial titles', { ...base, initial: { chapter: 'I', scene: 'Une' } }, INVALID_ENTRY],
    ['initial missing on a ready entry', { ...base, initial: undefined }, INVALID_ENTRY],
    ['a creation without any source', { ...base, ready: false }, INVALID_ENTRY],
    ['a creation with a blank scene title', { ...base, ready: false, initial: { chapter: 'I', scene: ' ' } }, INVALID_ENTRY],
    ['a bootstrap that is not a string', { ...base, ready: false, bootstrap: 7 }, INVALID_ENTRY],
    ['a bootstrap beside initial titles', { ...base, ready: false, bootstrap: 'AAA', initial: { chapter: 'I', scene: 'U' } }, INVALID_ENTRY],
    ['a broken channel', { ...base, channel: { ...channel, room: 'short' } }, 'VELM_INVALID_CHANNEL'],
    ['details with an unknown field', { ...base, details: { colour: 'red' } }, 'VELM_INVALID_WORK_DETAILS'],
    ['an unlisted sample id', { ...base, example: 'poetry-sample-v1' }, INVALID_EXAMPLE],
    ['a recovery that is not 64 hexadecimal digits', { ...base, recovery: 'A'.repeat(64) }, INVALID_RECOVERY],
    ['a recovery on the legacy work', { ...base, legacy: true, recovery }, INVALID_RECOVERY],
    ['a recovery beside a bootstrap', { ...base, ready: false, bootstrap: 'AAA', recovery }, INVALID_RECOVERY],
    ['a restored creation with a channel', { ...base, ready: false, recovery, channel }, INVALID_RECOVERY],
    ['a bootstrap on the legacy work', { ...base, ready: false, legacy: true, bootstrap: 'AAA' }, INVALID_BOOTSTRAP],
    ['a bootstrap that is not canonical base64url', { ...base, ready: false, bootstrap: 'AAB' }, 'VELM_INVALID_SYNC_ENCODING'],
  ];

  it.each(cases)('%s', async (_name, value, failure) => {
    const reader = await catalog();
    await storeRaw(id, (key) => sealJson(key, value, catalogPurpose(id)));
    const listing = reader.list();
    if (failure === null) {
      const [listed] = await listing;
      expect(listed).toEqual(JSON.parse(JSON.stringify(value)));
    } else {
      await expect(listing).rejects.toThrow(failure);
    }
  });

  it('refuses the record envelope, the JSON text and a record moved to another id', async () => {
    const reader = await catalog();
    const other = '0c0ffee0-0000-4000-8000-0000000000ff';
    await storeRaw(id, async (key) => ({ ...(await sealJson(key, base, catalogPurpose(id))), version: 2 }));
    await expect(reader.list()).rejects.toThrow(UNSUPPORTED_LIBRARY);
    await storeRaw(id, (key) => sealRecord(key, new TextEncoder().encode('{"id":'), catalogPurpose(id)));
    await expect(reader.list()).rejects.toThrow(INVALID_ENTRY);
    await storeRaw(id, (key) => sealJson(key, { ...base, id: other }, catalogPurpose(other)));
    await expect(reader.list()).rejects.toThrow();
    await storeRaw('short-key', (key) => sealJson(key, { ...base, id: 'short-key' }, catalogPurpose('short-key')));
    await storeRaw(id, (key) => sealJson(key, base, catalogPurpose(id)));
    await expect(reader.list()).rejects.toThrow(INVALID_ENTRY);
  });

  it('carries fields it does not name along unchanged', async () => {
    const writer = await catalog();
    const stored = { ...entry(), note: { kept: [1, 2] } } as CatalogEntry;
    await writer.put(stored);
    expect(await writer.list()).toEqual([stored]);
  });
});

describe('list', () => {
  it('sorts by creation time, then id, and flags pending erasures', async () => {
    const books = await catalog();
    const late = entry({ id: '00000000-0000-4000-8000-000000000001', createdAt: 9 });
    const tiedB = entry({ id: 'bbbbbbbb-0000-4000-8000-000000000000', createdAt: 3, archived: true });
    const tiedA = entry({ id: 'aaaaaaaa-0000-4000-8000-000000000000', createdAt: 3 });
    for (const item of [late, tiedB, tiedA]) await books.put(item);
    await books.prepareErase(tiedB.id, tiedB.title);
    const listed = await books.list();
    expect(listed.map((item) => item.id)).toEqual([tiedA.id, tiedB.id, late.id]);
    expect(listed.map((item) => item.erasing)).toEqual([undefined, true, undefined]);
  });
});

describe('adoptLegacy', () => {
  it('makes one legacy entry, active, however often it is called', async () => {
    const books = await catalog();
    const first = await books.adoptLegacy('Nouvel ouvrage' + 'x'.repeat(200));
    expect(await books.adoptLegacy('Autre titre')).toBe(first);
    const [legacy, ...rest] = await books.list();
    expect(rest).toEqual([]);
    expect(legacy).toMatchObject({ id: first, legacy: true, ready: true, initial: null, archived: false });
    expect(legacy.title).toHaveLength(160);
    expect(await books.active()).toBe(first);
    expect(await metadata('legacy')).toBe(first);
  });

  it.each([
    ['a blank', '   '],
    ['an empty', ''],
  ])('adopts %s title under the default first title, and lists it', async (_name, title) => {
    const books = await catalog();
    await books.adoptLegacy(title);
    expect((await books.list()).map((item) => item.title)).toEqual([DEFAULT_FIRST_TITLE]);
  });

  it('agrees on one entry when two pages adopt at the same time', async () => {
    const [one, two] = await Promise.all([catalog(), catalog()]);
    const ids = await Promise.all([one.adoptLegacy('Page un'), two.adoptLegacy('Page deux')]);
    expect(ids[0]).toBe(ids[1]);
    expect((await one.list()).map((item) => item.id)).toEqual([ids[0]]);
  });
});

describe('put', () => {
  it.each([
    ['an entry carrying erasing', (item: CatalogEntry) => ({ ...item, erasing: true as const }), 'VELM_WORK_ERASING'],
    ['invalid details', (item: CatalogEntry) => ({ ...item, details: { author: 7 } as never }), 'VELM_INVALID_WORK_DETAILS'],
  ])('refuses %s', async (_name, change, code) => {
    const books = await catalog();
    await expect(books.put(change(entry()))).rejects.toThrow(code);
    expect(await books.list()).toEqual([]);
  });

  it.each(['pending', 'complete'])('refuses an entry under a %s erase marker, keeping what is stored', async (marker) => {
    const books = await catalog();
    const item = entry({ archived: true });
    await books.put(item);
    await putMetadata(`erase/${item.id}`, marker);
    await expect(books.put({ ...item, title: 'Renommé' })).rejects.toThrow('VELM_WORK_ERASING');
    await putMetadata(`erase/${item.id}`, 'pending');
    expect((await books.list())[0].title).toBe(item.title);
  });
});

describe('reserveExample', () => {
  it.each<[string, Partial<CatalogEntry>]>([
    ['no sample id', { example: undefined }],
    ['an unlisted sample id', { example: 'poetry-sample-v1' as never }],
    ['a legacy entry', { legacy: true }],
    ['a ready entry', { ready: true }],
    ['an archived entry', { archived: true }],
    ['an erasing entry', { erasing: true }],
    ['no bootstrap', { bootstrap: undefined }],
    ['initial titles', { initial: { chapter: 'I', scene: 'U' } }],
    ['a recovery', { recovery: 'a'.repeat(64) }],
    ['a channel', { channel: createSyncChannel() }],
  ])('refuses an entry with %s', async (_name, fields) => {
    const books = await catalog();
    await expect(books.reserveExample(sample(fields))).rejects.toThrow('VELM_INVALID_EXAMPLE_RESERVATION');
    expect(await books.list()).toEqual([]);
  });

  it('refuses an entry that would not read back, and reserves nothing', async () => {
    const books = await catalog();
    await expect(books.reserveExample(sample({ bootstrap: 'AAB' }))).rejects.toThrow('VELM_INVALID_SYNC_ENCODING');
    expect(await metadata(`example/${LITERARY_SAMPLE}`)).toBeUndefined();
    const item = sample();
    expect(await books.reserveExample(item)).toBe(item.id);
  });

  it('reserves once when two pages race, and each sample separately', async () => {
    const [one, two] = await Promise.all([catalog(), catalog()]);
    const [a, b] = [sample(), sample()];
    const ids = await Promise.all([one.reserveExample(a), two.reserveExample(b)]);
    expect(ids[0]).toBe(ids[1]);
    const screenplay = sample({ example: SCREENPLAY_SAMPLE });
    expect(await one.reserveExample(screenplay)).toBe(screenplay.id);
    expect((await one.list()).map((item) => item.id).sort()).toEqual([ids[0], screenplay.id].sort());
  });

  it('answers the erased id of an earlier reservation and adds no entry', async () => {
    const books = await catalog();
    const first = sample();
    await books.reserveExample(first);
    await books.put({ ...first, archived: true });
    await books.prepareErase(first.id, first.title);
    await books.finishErase(first.id);
    expect(await books.reserveExample(sample())).toBe(first.id);
    expect(await books.list()).toEqual([]);
  });

  it('refuses a stored reservation that is not an id', async () => {
    const books = await catalog();
    await putMetadata(`example/${LITERARY_SAMPLE}`, 'not-an-id');
    await expect(books.reserveExample(sample())).rejects.toThrow('VELM_INVALID_EXAMPLE_RESERVATION');
    expect(await books.list()).toEqual([]);
  });
});

describe('active and select', () => {
  it('selects only stored works without an erase marker', async () => {
    const books = await catalog();
    const [kept, gone] = [entry(), entry({ archived: true })];
    await books.put(kept);
    await books.put(gone);
    await putMetadata('active', 42);
    expect(await books.active()).toBeNull();
    await expect(books.select(crypto.randomUUID())).rejects.toThrow('VELM_BOOK_NOT_FOUND');
    await books.prepareErase(gone.id, gone.title);
    await expect(books.select(gone.id)).rejects.toThrow('VELM_BOOK_NOT_FOUND');
    await books.select(kept.id);
    expect(await books.active()).toBe(kept.id);
  });
});

describe('erasure', () => {
  async function archivedWork(books: Catalog) {
    const item = entry({ archived: true, title: 'Les Marées' });
    const other = entry();
    await books.put(item);
    await books.put(other);
    await books.select(other.id);
    return item;
  }

  it.each([
    ['with a trailing space', 'Les Marées '],
    ['in another case', 'les marées'],
    ['trimmed differently', ' Les Marées'],
  ])('refuses the title typed %s', async (_name, typed) => {
    const books = await catalog();
    const item = await archivedWork(books);
    await expect(books.prepareErase(item.id, typed)).rejects.toThrow('VELM_ERASE_CONFIRMATION_REQUIRED');
    expect(await metadata(`erase/${item.id}`)).toBeUndefined();
  });

  it('refuses a work that is not archived, the active work, a missing work and a finished erasure', async () => {
    const books = await catalog();
    const item = await archivedWork(books);
    const shown = entry();
    await books.put(shown);
    await expect(books.prepareErase(shown.id, shown.title)).rejects.toThrow('VELM_ERASE_CONFIRMATION_REQUIRED');
    await expect(books.prepareErase(crypto.randomUUID(), 'x')).rejects.toThrow('VELM_BOOK_NOT_FOUND');
    await books.select(item.id);
    await expect(books.prepareErase(item.id, item.title)).rejects.toThrow('VELM_ERASE_CONFIRMATION_REQUIRED');
    await books.select(shown.id);
    await books.prepareErase(item.id, item.title);
    await books.select(shown.id);
    await expect(books.finishErase(shown.id)).rejects.toThrow('VELM_ERASE_CONFIRMATION_REQUIRED');
    await books.finishErase(item.id);
    expect(await metadata(`erase/${item.id}`)).toBe('complete');
  });

  it('refuses when the work is renamed between the confirmation and the marker', async () => {
    const [books, other] = await Promise.all([catalog(), catalog()]);
    const item = await archivedWork(books);
    const decrypt = crypto.subtle.decrypt.bind(crypto.subtle);
    vi.spyOn(crypto.subtle, 'decrypt').mockImplementationOnce(async (...args) => {
      const plain = await decrypt(...args);
      await other.put({ ...item, title: 'Les Marées, suite' });
      return plain;
    });
    await expect(books.prepareErase(item.id, item.title)).rejects.toThrow('VELM_ERASE_CONFIRMATION_REQUIRED');
    expect(await metadata(`erase/${item.id}`)).toBeUndefined();
    expect((await books.list()).find((listed) => listed.id === item.id)?.title).toBe('Les Marées, suite');
  });

  it('refuses to finish an erasure that was never prepared', async () => {
    const books = await catalog();
    const item = await archivedWork(books);
    await expect(books.finishErase(item.id)).rejects.toThrow('VELM_ERASE_CONFIRMATION_REQUIRED');
    expect((await books.list()).map((listed) => listed.id)).toContain(item.id);
  });

  it('keeps a pending erasure across a reopening and refuses the id for good once finished', async () => {
    const first = await catalog();
    const item = await archivedWork(first);
    await first.prepareErase(item.id, item.title);
    first.close();
    const second = await catalog();
    expect((await second.list()).find((listed) => listed.id === item.id)?.erasing).toBe(true);
    await second.finishErase(item.id);
    expect((await second.list()).map((listed) => listed.id)).not.toContain(item.id);
    await expect(second.put({ ...item })).rejects.toThrow('VELM_WORK_ERASING');
    await expect(second.select(item.id)).rejects.toThrow('VELM_BOOK_NOT_FOUND');
    await expect(second.prepareErase(item.id, item.title)).rejects.toThrow('VELM_BOOK_NOT_FOUND');
  });
});
