import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AutomaticCopies, type CopiesLibrary } from './automaticCopies';
import { newRecoveryCode } from './codes';
import { openCopyDestinations, type CopyDestination, type CopyDestinationStore } from './copyDestinations';
import type { CopyFiles } from './copyFiles';

const BOOK = '11111111-1111-4111-8111-111111111111';
const OTHER = '22222222-2222-4222-8222-222222222222';
const NAME = 'velm-copy-destinations-v1';
const CODE = newRecoveryCode();
const GOOD: CopyDestination = {
  directory: { kind: 'native-directory', id: 'ab'.repeat(32), name: 'Copies' },
  code: CODE,
  token: '0f0e0d0c-0b0a-4908-8706-050403020100',
  slot: 1,
  savedAt: 1_767_600_000_000,
};

const stores: CopyDestinationStore[] = [];
async function open(): Promise<CopyDestinationStore> {
  const store = await openCopyDestinations();
  stores.push(store);
  return store;
}

beforeEach(() => vi.stubGlobal('indexedDB', new IDBFactory()));
afterEach(() => {
  for (const store of stores.splice(0)) store.close();
  vi.unstubAllGlobals();
});

/** Runs `body` on the raw database, as another page or a damaged profile would. */
async function raw<T>(body: (store: IDBObjectStore, key: CryptoKey) => Promise<T> | T): Promise<T> {
  const database = await new Promise<IDBDatabase>((resolve, reject) => {
    const request = indexedDB.open(NAME);
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
  try {
    const key = await new Promise<CryptoKey>((resolve) => {
      const request = database.transaction('metadata').objectStore('metadata').get('key');
      request.onsuccess = () => resolve(request.result as CryptoKey);
    });
    const transaction = database.transaction('destinations', 'readwrite');
    const result = await body(transaction.objectStore('destinations'), key);
    await new Promise((resolve) => (transaction.oncomplete = resolve));
    return result;
  } finally {
    database.close();
  }
}

const request = <T,>(r: IDBRequest<T>) => new Promise<T>((resolve) => (r.onsuccess = () => resolve(r.result)));

/** Seals `fields` under the store's own key, as a record of work `sealedFor`, stored under `BOOK`. */
async function plant(fields: Record<string, unknown>, directory: unknown = GOOD.directory, sealedFor = BOOK) {
  // The key is only in the database; seal in a pass of its own, then store (a transaction cannot wait).
  const key = await raw((_, key) => key);
  const iv = crypto.getRandomValues(new Uint8Array(12));
  const ciphertext = new Uint8Array(
    await crypto.subtle.encrypt(
      { name: 'AES-GCM', iv, additionalData: new TextEncoder().encode(`VELM/copy-destination/v1/${sealedFor}`) },
      key,
      new TextEncoder().encode(JSON.stringify(fields)),
    ),
  );
  await raw((store) => request(store.put({ directory, iv, ciphertext }, BOOK)));
}

const { directory: _directory, ...FIELDS } = GOOD;

describe('the destination store', () => {
  it('keeps a destination per work with its folder in the clear and nothing else', async () => {
    const store = await open();
    await store.save(BOOK, GOOD);
    expect(await store.read(BOOK)).toEqual(GOOD);
    expect(await store.read(OTHER)).toBeUndefined();
    const record = await raw((objects) => request(objects.get(BOOK)));
    expect(Object.keys(record)).toEqual(['directory', 'iv', 'ciphertext']);
    const clear = JSON.stringify(record) + new TextDecoder().decode(record.ciphertext);
    expect(clear).not.toContain('VELMR1.');
    expect(clear).not.toContain(GOOD.token);
    await store.remove(BOOK);
    expect(await store.read(BOOK)).toBeUndefined();
  });

  it('draws a new vector at every save', async () => {
    const store = await open();
    await store.save(BOOK, GOOD);
    const first = await raw((objects) => request(objects.get(BOOK)));
    await store.save(BOOK, GOOD);
    const second = await raw((objects) => request(objects.get(BOOK)));
    expect(second.iv).not.toEqual(first.iv);
  });

  const BAD: [string, Record<string, unknown>, unknown, string][] = [
    ['a negative savedAt', { ...FIELDS, savedAt: -1 }, GOOD.directory, BOOK],
    ['a fractional savedAt', { ...FIELDS, savedAt: 1.5 }, GOOD.directory, BOOK],
    ['an uppercase token', { ...FIELDS, token: GOOD.token.toUpperCase() }, GOOD.directory, BOOK],
    ['a slot of 2', { ...FIELDS, slot: 2 }, GOOD.directory, BOOK],
    ['a code of another form', { ...FIELDS, code: 'VELMW1.' + CODE.slice(7) }, GOOD.directory, BOOK],
    ['a folder of the wrong kind', FIELDS, { kind: 'file', name: 'Copies' }, BOOK],
    ['a grant id of 63 digits', FIELDS, { kind: 'native-directory', id: 'a'.repeat(63), name: 'Copies' }, BOOK],
    ['a grant without a name', FIELDS, { kind: 'native-directory', id: 'a'.repeat(64) }, BOOK],
    ["another work's ciphertext", FIELDS, GOOD.directory, OTHER],
  ];

  it.each(BAD)('refuses %s, and the work shows "failed" with the record kept', async (_, fields, directory, sealedFor) => {
    const store = await open();
    await plant(fields, directory, sealedFor);
    const before = await raw((objects) => request(objects.get(BOOK)));
    await expect(store.read(BOOK)).rejects.toThrow('VELM_COPY_DESTINATION_INVALID');

    const writer = { changeId: 0, versions: [], archiveData: vi.fn(), subscribe: () => () => undefined };
    const library: CopiesLibrary = { writer, activeId: BOOK, busy: false, closed: false, subscribe: () => () => undefined };
    const files: CopyFiles = { choose: vi.fn(), permission: vi.fn(), write: vi.fn() };
    const copies = new AutomaticCopies(library, files, open);
    copies.start();
    await vi.waitFor(() => expect(copies.phase).toBe('failed'));
    copies.close();
    expect(await raw((objects) => request(objects.get(BOOK)))).toEqual(before);
    expect(writer.archiveData).not.toHaveBeenCalled();
  });

  it('accepts the planted record when it keeps the rules', async () => {
    const store = await open();
    await plant(FIELDS);
    expect(await store.read(BOOK)).toEqual(GOOD);
  });
});
