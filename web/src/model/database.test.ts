import 'fake-indexeddb/auto';
import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  CLOSE_OTHER_WINDOWS,
  STORAGE_UNAVAILABLE,
  TRANSACTION_ABORTED,
  checkNotErased,
  inTransaction,
  loadDatabaseKey,
  mapBounded,
  openJson,
  openLocalDatabase,
  openRecord,
  requestResult,
  sealJson,
  sealRecord,
  transactionDone,
  versionPurpose,
} from './database';

let counter = 0;
const freshName = () => `velm-test-db-${(counter += 1)}`;
const createMetadata = (database: IDBDatabase) => {
  if (!database.objectStoreNames.contains('metadata')) database.createObjectStore('metadata');
};
const names = async () => (await indexedDB.databases()).map((info) => info.name);
const isClosed = (database: IDBDatabase) => {
  try {
    database.transaction('metadata');
    return false;
  } catch (error) {
    return (error as DOMException).name === 'InvalidStateError';
  }
};
const bytes = (text: string) => new TextEncoder().encode(text);
const text = (data: Uint8Array) => new TextDecoder().decode(data);

afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe('openLocalDatabase', () => {
  it('refuses a missing database in existing-only mode and leaves none behind', async () => {
    const name = freshName();
    await expect(openLocalDatabase(name, 2, createMetadata, { existingOnly: true })).rejects.toThrow(
      'VELM_LOCAL_DATABASE_MISSING',
    );
    expect(await names()).not.toContain(name);
  });

  it('opens an existing database in existing-only mode only at the expected version', async () => {
    const name = freshName();
    (await openLocalDatabase(name, 1, createMetadata)).close();
    const same = await openLocalDatabase(name, 1, createMetadata, { existingOnly: true });
    expect(same.version).toBe(1);
    same.close();
    await expect(openLocalDatabase(name, 2, createMetadata, { existingOnly: true })).rejects.toThrow(
      'VELM_LOCAL_DATABASE_VERSION',
    );
  });

  it('creates the stores through the upgrade in normal mode', async () => {
    const upgrade = vi.fn(createMetadata);
    const database = await openLocalDatabase(freshName(), 2, upgrade);
    expect(upgrade).toHaveBeenCalledOnce();
    expect([...database.objectStoreNames]).toEqual(['metadata']);
    database.close();
  });

  it('passes on a failing upgrade and keeps no half-made database', async () => {
    const name = freshName();
    await expect(
      openLocalDatabase(name, 1, () => {
        throw new Error('upgrade broke');
      }),
    ).rejects.toThrow('upgrade broke');
    await expect(openLocalDatabase(name, 1, createMetadata, { existingOnly: true })).rejects.toThrow(
      'VELM_LOCAL_DATABASE_MISSING',
    );
  });

  it('asks to close the other windows when blocked, and closes a connection that completes later', async () => {
    const name = freshName();
    (await openLocalDatabase(name, 1, createMetadata)).close();
    // A connection that ignores version changes, like an older page.
    const stubborn = await requestResult(indexedDB.open(name, 1));
    await expect(openLocalDatabase(name, 2, createMetadata)).rejects.toThrow(CLOSE_OTHER_WINDOWS);
    stubborn.close();
    // The late connection at version 2 must have closed itself, or this open would be blocked in turn.
    await new Promise((resolve) => setTimeout(resolve, 20));
    const next = await openLocalDatabase(name, 3, createMetadata);
    expect(next.version).toBe(3);
    next.close();
  });

  it('closes its connection when another page changes the version', async () => {
    const name = freshName();
    const first = await openLocalDatabase(name, 1, createMetadata);
    const second = await openLocalDatabase(name, 2, createMetadata);
    expect(isClosed(first)).toBe(true);
    expect(second.version).toBe(2);
    second.close();
  });

  it.each([
    ['IndexedDB', 'indexedDB', undefined],
    ['Web Crypto', 'crypto', {}],
  ])('fails plainly without %s', async (_label, global, value) => {
    vi.stubGlobal(global, value);
    await expect(openLocalDatabase(freshName(), 1, createMetadata)).rejects.toThrow(STORAGE_UNAVAILABLE);
  });
});

describe('loadDatabaseKey', () => {
  it('stores a non-extractable AES-GCM key of 256 bits and finds it again', async () => {
    const name = freshName();
    const database = await openLocalDatabase(name, 1, createMetadata);
    const key = await loadDatabaseKey(database);
    expect(key.extractable).toBe(false);
    expect(key.algorithm).toMatchObject({ name: 'AES-GCM', length: 256 });
    expect([...key.usages].sort()).toEqual(['decrypt', 'encrypt']);
    const sealed = await sealRecord(key, bytes('phrase'), 'purpose');
    const again = await loadDatabaseKey(database, { existingOnly: true });
    expect(text(await openRecord(again, sealed, 'purpose', 'unsupported'))).toBe('phrase');
    database.close();
  });

  it('gives two pages opening a new database at the same time one key', async () => {
    const name = freshName();
    const [a, b] = await Promise.all([
      openLocalDatabase(name, 1, createMetadata),
      openLocalDatabase(name, 1, createMetadata),
    ]);
    const [keyA, keyB] = await Promise.all([loadDatabaseKey(a), loadDatabaseKey(b)]);
    const sealed = await sealRecord(keyA, bytes('shared'), 'purpose');
    expect(text(await openRecord(keyB, sealed, 'purpose', 'unsupported'))).toBe('shared');
    a.close();
    b.close();
  });

  const hmac = () => crypto.subtle.generateKey({ name: 'HMAC', hash: 'SHA-256' }, false, ['sign']);
  const aes128 = () => crypto.subtle.generateKey({ name: 'AES-GCM', length: 128 }, false, ['encrypt', 'decrypt']);
  const encryptOnly = () => crypto.subtle.generateKey({ name: 'AES-GCM', length: 256 }, false, ['encrypt']);

  it.each([
    ['no key, existing-only', undefined, { existingOnly: true }, 'VELM_LOCAL_KEY_MISSING'],
    ['a text, existing-only', async () => 'secret', { existingOnly: true }, 'VELM_LOCAL_KEY_INVALID'],
    ['an HMAC key, existing-only', hmac, { existingOnly: true }, 'VELM_LOCAL_KEY_INVALID'],
    ['an AES-128 key, existing-only', aes128, { existingOnly: true }, 'VELM_LOCAL_KEY_INVALID'],
    ['an encrypt-only key, existing-only', encryptOnly, { existingOnly: true }, 'VELM_LOCAL_KEY_INVALID'],
    ['an HMAC key, normal', hmac, {}, 'VELM_LOCAL_KEY_INVALID'],
  ])('refuses %s and closes the connection', async (_label, stored, options, code) => {
    const database = await openLocalDatabase(freshName(), 1, createMetadata);
    if (stored) {
      const value = await stored();
      await inTransaction(database, 'metadata', 'readwrite', (tx) =>
        requestResult(tx.objectStore('metadata').put(value, 'key')),
      );
    }
    await expect(loadDatabaseKey(database, options)).rejects.toThrow(code);
    expect(isClosed(database)).toBe(true);
  });

  it.each([[{}], [{ existingOnly: true }]])('refuses an erased database (%o)', async (options) => {
    const database = await openLocalDatabase(freshName(), 1, createMetadata);
    await loadDatabaseKey(database);
    await inTransaction(database, 'metadata', 'readwrite', (tx) =>
      requestResult(tx.objectStore('metadata').put(true, 'erased')),
    );
    await expect(loadDatabaseKey(database, options)).rejects.toThrow('VELM_WORK_ERASED');
  });

  it('stores a new key with the default durability and asks for strict durability elsewhere', async () => {
    const database = await openLocalDatabase(freshName(), 1, createMetadata);
    const spy = vi.spyOn(database, 'transaction');
    await loadDatabaseKey(database);
    await inTransaction(database, 'metadata', 'readwrite', (tx) =>
      requestResult(tx.objectStore('metadata').put(1, 'other')),
    );
    expect(spy.mock.calls.map((call) => [call[1], call[2]?.durability])).toEqual([
      ['readwrite', 'default'],
      ['readwrite', 'strict'],
    ]);
    database.close();
  });
});

describe('transactions', () => {
  it('aborts the transaction when its body fails, leaving nothing stored', async () => {
    const database = await openLocalDatabase(freshName(), 1, createMetadata);
    await expect(
      inTransaction(database, 'metadata', 'readwrite', async (tx) => {
        await requestResult(tx.objectStore('metadata').put('half', 'written'));
        throw new Error('write broke');
      }),
    ).rejects.toThrow('write broke');
    const value = await inTransaction(database, 'metadata', 'readonly', (tx) =>
      requestResult(tx.objectStore('metadata').get('written')),
    );
    expect(value).toBeUndefined();
    database.close();
  });

  it('reports an abort nobody awaits without an unhandled rejection', async () => {
    const database = await openLocalDatabase(freshName(), 1, createMetadata);
    const tx = database.transaction('metadata', 'readwrite');
    const done = transactionDone(tx);
    tx.abort();
    await new Promise((resolve) => setTimeout(resolve, 10));
    await expect(done).rejects.toThrow(TRANSACTION_ABORTED);
    database.close();
  });

  it('lets checkNotErased abort the transaction it guards', async () => {
    const database = await openLocalDatabase(freshName(), 1, createMetadata);
    await inTransaction(database, 'metadata', 'readwrite', (tx) =>
      requestResult(tx.objectStore('metadata').put(true, 'erased')),
    );
    const tx = database.transaction('metadata', 'readwrite');
    const done = transactionDone(tx);
    const check = checkNotErased(tx);
    tx.objectStore('metadata').put('after', 'written');
    await expect(check).rejects.toThrow('VELM_WORK_ERASED');
    await expect(done).rejects.toThrow();
    const value = await inTransaction(database, 'metadata', 'readonly', (t) =>
      requestResult(t.objectStore('metadata').get('written')),
    );
    expect(value).toBeUndefined();
    database.close();
  });
});

describe('encrypted records', () => {
  const key = () => crypto.subtle.generateKey({ name: 'AES-GCM', length: 256 }, false, ['encrypt', 'decrypt']);

  it('draws a fresh iv for every encryption of the same content', async () => {
    const k = await key();
    const [a, b] = await Promise.all([sealRecord(k, bytes('same'), 'p'), sealRecord(k, bytes('same'), 'p')]);
    expect(a.version).toBe(1);
    expect(a.iv).toHaveLength(12);
    expect(a.ciphertext).toHaveLength(4 + 16);
    expect(a.iv).not.toEqual(b.iv);
  });

  it('refuses a record copied under another id, because the additional data differs', async () => {
    const k = await key();
    const sealed = await sealJson(k, { id: 'abc' }, versionPurpose('abc'));
    await expect(openRecord(k, sealed, versionPurpose('abd'), 'unsupported')).rejects.toMatchObject({
      name: 'OperationError',
    });
    await expect(openJson(k, sealed, versionPurpose('abc'), 'unsupported', 'invalid')).resolves.toEqual({ id: 'abc' });
  });

  const damaged: [string, (record: { version: unknown; iv: Uint8Array; ciphertext: Uint8Array }) => unknown, string][] = [
    ['a flipped ciphertext bit', (r) => ({ ...r, ciphertext: r.ciphertext.map((b, i) => (i === 0 ? b ^ 1 : b)) }), 'OperationError'],
    ['a flipped tag bit', (r) => ({ ...r, ciphertext: r.ciphertext.map((b, i, all) => (i === all.length - 1 ? b ^ 128 : b)) }), 'OperationError'],
    ['a truncated iv', (r) => ({ ...r, iv: r.iv.slice(0, 11) }), 'unsupported'],
    ['a ciphertext shorter than its tag', (r) => ({ ...r, ciphertext: r.ciphertext.slice(0, 15) }), 'unsupported'],
    ['another format version', (r) => ({ ...r, version: 2 }), 'unsupported'],
    ['a text in place of the iv', (r) => ({ ...r, iv: 'abcdefghijkl' }), 'unsupported'],
    ['no record', () => undefined, 'unsupported'],
  ];
  it.each(damaged)('refuses %s', async (_label, damage, expected) => {
    const k = await key();
    const sealed = await sealRecord(k, bytes('text'), 'p');
    const attempt = openRecord(k, damage(sealed), 'p', 'unsupported');
    if (expected === 'OperationError') await expect(attempt).rejects.toMatchObject({ name: 'OperationError' });
    else await expect(attempt).rejects.toThrow(expected);
  });

  it('refuses sealed bytes that are not JSON with the invalid message', async () => {
    const k = await key();
    const sealed = await sealRecord(k, bytes('{not json'), 'p');
    await expect(openJson(k, sealed, 'p', 'unsupported', 'invalid')).rejects.toThrow('invalid');
  });
});

describe('mapBounded', () => {
  it('keeps the input order with a bounded number of calls in flight', async () => {
    let inFlight = 0;
    let most = 0;
    const result = await mapBounded([5, 1, 4, 2, 3], 2, async (value) => {
      inFlight += 1;
      most = Math.max(most, inFlight);
      await new Promise((resolve) => setTimeout(resolve, value));
      inFlight -= 1;
      return value * 10;
    });
    expect(result).toEqual([50, 10, 40, 20, 30]);
    expect(most).toBe(2);
  });

  it('starts nothing after the first failure', async () => {
    const started: number[] = [];
    await expect(
      mapBounded([0, 1, 2, 3, 4, 5], 2, async (value) => {
        started.push(value);
        if (value === 1) throw new Error('broke');
        await new Promise((resolve) => setTimeout(resolve, 5));
      }),
    ).rejects.toThrow('broke');
    await new Promise((resolve) => setTimeout(resolve, 30));
    expect(started).toEqual([0, 1]);
  });
});
