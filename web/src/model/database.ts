// The common layer under every local database: opening with an upgrade rule or only when the database
// exists, the database's own non-extractable AES-GCM key, the encrypted record envelope, the erased check
// and promise forms of requests and transactions.

/** Thrown when the page has no IndexedDB or no Web Crypto subtle interface. */
export const STORAGE_UNAVAILABLE = 'Secure local storage is unavailable in this browser.';
/** Thrown when another connection blocks an open that needs a version change. */
export const CLOSE_OTHER_WINDOWS = 'Close the other VELM windows before opening the manuscript.';
export const TRANSACTION_ABORTED = 'Local storage transaction aborted.';
export const TRANSACTION_FAILED = 'Local storage transaction failed.';

/** Additional data of journal updates. */
export const JOURNAL_PURPOSE = 'VELM/local-journal/v1';
/** Additional data of a journal version stored under `id`. */
export const versionPurpose = (id: string) => `VELM/local-version/v1/${id}`;
/** Additional data of the catalog entry of work `id`. */
export const catalogPurpose = (id: string) => `VELM/local-catalog/v1/${id}`;
/** Additional data of the copy destination of work `id`. */
export const destinationPurpose = (id: string) => `VELM/copy-destination/v1/${id}`;

export const METADATA = 'metadata';
const KEY_ENTRY = 'key';
const ERASED_ENTRY = 'erased';
const IV_BYTES = 12;
const TAG_BYTES = 16;

/** A stored record of content: AES-GCM under the database key, with a purpose text as additional data. */
export interface EncryptedRecord {
  version: 1;
  iv: Uint8Array;
  /** The AES-GCM output: ciphertext followed by its 128-bit tag. */
  ciphertext: Uint8Array;
}

export interface OpenOptions {
  /** Open only a database that already exists, at exactly the expected version. */
  existingOnly?: boolean;
}

export type Upgrade = (database: IDBDatabase, oldVersion: number, transaction: IDBTransaction) => void;

const encoder = new TextEncoder();
const decoder = new TextDecoder('utf-8', { fatal: true });

function storageAvailable(): boolean {
  return typeof indexedDB !== 'undefined' && !!globalThis.crypto?.subtle;
}

/** Resolves with the request's result, rejects with its error. */
export function requestResult<T>(request: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error ?? new Error(TRANSACTION_FAILED));
  });
}

/**
 * Settles when the transaction ends: resolves on complete, rejects on abort or error. The promise carries a
 * handler from its creation, so an abort that nobody awaits raises no unhandled rejection.
 */
export function transactionDone(transaction: IDBTransaction): Promise<void> {
  const done = new Promise<void>((resolve, reject) => {
    transaction.oncomplete = () => resolve();
    transaction.onabort = () => reject(transaction.error ?? new Error(TRANSACTION_ABORTED));
    transaction.onerror = () => reject(transaction.error ?? new Error(TRANSACTION_FAILED));
  });
  done.catch(() => undefined);
  return done;
}

/**
 * Runs `body` in one transaction and waits for its completion. Read-write transactions ask for strict
 * durability unless `durability` says otherwise. When the body fails, the transaction is aborted, its
 * completion awaited and the body's error re-thrown.
 */
export async function inTransaction<T>(
  database: IDBDatabase,
  stores: string | string[],
  mode: IDBTransactionMode,
  body: (transaction: IDBTransaction) => Promise<T>,
  durability: IDBTransactionDurability = mode === 'readwrite' ? 'strict' : 'default',
): Promise<T> {
  const transaction = database.transaction(stores, mode, { durability });
  const done = transactionDone(transaction);
  let result: T;
  try {
    result = await body(transaction);
  } catch (error) {
    try {
      transaction.abort();
    } catch {
      // Already finished or aborted: the completion below settles either way.
    }
    await done.catch(() => undefined);
    throw error;
  }
  await done;
  return result;
}

/**
 * Opens `name`. Normal mode opens at `version` and lets `upgrade` create the missing stores. Existing-only
 * mode refuses a missing database (`VELM_LOCAL_DATABASE_MISSING`, leaving none behind) and one at another
 * version (`VELM_LOCAL_DATABASE_VERSION`). The connection closes itself when another page asks for a
 * version change.
 */
export function openLocalDatabase(
  name: string,
  version: number,
  upgrade: Upgrade,
  options: OpenOptions = {},
): Promise<IDBDatabase> {
  if (!storageAvailable()) return Promise.reject(new Error(STORAGE_UNAVAILABLE));
  const existingOnly = options.existingOnly === true;
  return new Promise((resolve, reject) => {
    let settled = false;
    const fail = (error: unknown) => {
      if (settled) return;
      settled = true;
      reject(error);
    };
    let request: IDBOpenDBRequest;
    try {
      request = existingOnly ? indexedDB.open(name) : indexedDB.open(name, version);
    } catch (error) {
      fail(error);
      return;
    }
    let missing = false;
    request.onupgradeneeded = (event) => {
      const transaction = request.transaction!;
      if (existingOnly) {
        // Only a database that does not exist asks for an upgrade here; aborting removes the empty one.
        missing = true;
        transaction.abort();
        return;
      }
      try {
        upgrade(request.result, event.oldVersion, transaction);
      } catch (error) {
        fail(error);
        transaction.abort();
      }
    };
    request.onblocked = () => fail(new Error(CLOSE_OTHER_WINDOWS));
    request.onerror = (event) => {
      // Keep the error from reaching the global handler; it is reported through the promise.
      event.preventDefault();
      fail(missing ? new Error('VELM_LOCAL_DATABASE_MISSING') : request.error);
    };
    request.onsuccess = () => {
      const database = request.result;
      if (settled) {
        database.close();
        return;
      }
      if (existingOnly && database.version !== version) {
        database.close();
        fail(new Error('VELM_LOCAL_DATABASE_VERSION'));
        return;
      }
      database.onversionchange = () => database.close();
      settled = true;
      resolve(database);
    };
  });
}

/**
 * Reads "erased" from "metadata" in `transaction`; when it is true, aborts the transaction and fails with
 * `VELM_WORK_ERASED`. The abort happens in the request's own callback, before any later request of the
 * transaction can deliver a result.
 */
export function checkNotErased(transaction: IDBTransaction): Promise<void> {
  const request = transaction.objectStore(METADATA).get(ERASED_ENTRY);
  return new Promise((resolve, reject) => {
    request.onsuccess = () => {
      if (request.result !== true) {
        resolve();
        return;
      }
      try {
        transaction.abort();
      } catch {
        // Already finishing: the refusal stands.
      }
      reject(new Error('VELM_WORK_ERASED'));
    };
    request.onerror = () => reject(request.error ?? new Error(TRANSACTION_FAILED));
  });
}

/** Whether `value` is a secret AES-GCM key of 256 bits that may encrypt and decrypt. */
export function isDatabaseKey(value: unknown): value is CryptoKey {
  if (typeof CryptoKey === 'undefined' || !(value instanceof CryptoKey)) return false;
  const algorithm = value.algorithm as AesKeyAlgorithm;
  return (
    value.type === 'secret' &&
    algorithm.name === 'AES-GCM' &&
    algorithm.length === 256 &&
    value.usages.includes('encrypt') &&
    value.usages.includes('decrypt')
  );
}

/**
 * Loads the database key from "metadata". Existing-only: a missing key is `VELM_LOCAL_KEY_MISSING`.
 * Normal: a new key is generated first (a transaction cannot stay open across the generation) and stored
 * unless another page stored one meanwhile, which then wins. A stored value of the wrong kind is
 * `VELM_LOCAL_KEY_INVALID`. An erased database is `VELM_WORK_ERASED`. A failure closes the connection.
 */
export async function loadDatabaseKey(database: IDBDatabase, options: OpenOptions = {}): Promise<CryptoKey> {
  try {
    if (options.existingOnly) {
      const stored = await inTransaction(database, METADATA, 'readonly', async (transaction) => {
        await checkNotErased(transaction);
        return requestResult(transaction.objectStore(METADATA).get(KEY_ENTRY));
      });
      if (stored === undefined) throw new Error('VELM_LOCAL_KEY_MISSING');
      if (!isDatabaseKey(stored)) throw new Error('VELM_LOCAL_KEY_INVALID');
      return stored;
    }
    const fresh = await crypto.subtle.generateKey({ name: 'AES-GCM', length: 256 }, false, ['encrypt', 'decrypt']);
    // Storing a new key is the one write that keeps the default durability.
    return await inTransaction(
      database,
      METADATA,
      'readwrite',
      async (transaction) => {
        await checkNotErased(transaction);
        const store = transaction.objectStore(METADATA);
        const stored = await requestResult(store.get(KEY_ENTRY));
        if (stored !== undefined) {
          // Never replace a stored value: the records it sealed would become unreadable for good.
          if (!isDatabaseKey(stored)) throw new Error('VELM_LOCAL_KEY_INVALID');
          return stored;
        }
        await requestResult(store.add(fresh, KEY_ENTRY));
        return fresh;
      },
      'default',
    );
  } catch (error) {
    database.close();
    throw error;
  }
}

/** Seals `plaintext` under `key` with a fresh random iv and the UTF-8 of `purpose` as additional data. */
export async function sealRecord(key: CryptoKey, plaintext: Uint8Array, purpose: string): Promise<EncryptedRecord> {
  const iv = crypto.getRandomValues(new Uint8Array(IV_BYTES));
  const ciphertext = await crypto.subtle.encrypt(
    { name: 'AES-GCM', iv, additionalData: encoder.encode(purpose) },
    key,
    plaintext as BufferSource,
  );
  return { version: 1, iv, ciphertext: new Uint8Array(ciphertext) };
}

function bytesOf(value: unknown): Uint8Array | null {
  if (value instanceof Uint8Array) return value;
  if (value instanceof ArrayBuffer) return new Uint8Array(value);
  return null;
}

/**
 * Opens a stored record. A value that is not a version-1 envelope with a 12-byte iv and a ciphertext at
 * least as long as the tag fails with `unsupported` (the caller's format message); a record whose
 * ciphertext, iv or additional data does not match fails with the Web Crypto error unchanged.
 */
export async function openRecord(
  key: CryptoKey,
  record: unknown,
  purpose: string,
  unsupported: string,
): Promise<Uint8Array> {
  const value = record as Partial<EncryptedRecord> | null;
  if (typeof value !== 'object' || value === null || value.version !== 1) throw new Error(unsupported);
  const iv = bytesOf(value.iv);
  const ciphertext = bytesOf(value.ciphertext);
  if (!iv || iv.length !== IV_BYTES || !ciphertext || ciphertext.length < TAG_BYTES) throw new Error(unsupported);
  const plaintext = await crypto.subtle.decrypt(
    { name: 'AES-GCM', iv: iv as BufferSource, additionalData: encoder.encode(purpose) },
    key,
    ciphertext as BufferSource,
  );
  return new Uint8Array(plaintext);
}

/** Seals the UTF-8 JSON of `value`. */
export function sealJson(key: CryptoKey, value: unknown, purpose: string): Promise<EncryptedRecord> {
  return sealRecord(key, encoder.encode(JSON.stringify(value)), purpose);
}

/**
 * Opens a record sealed by `sealJson` and parses its JSON. Text that is not UTF-8 JSON fails with
 * `invalid`; the envelope's failures are those of `openRecord`.
 */
export async function openJson(
  key: CryptoKey,
  record: unknown,
  purpose: string,
  unsupported: string,
  invalid: string,
): Promise<unknown> {
  const bytes = await openRecord(key, record, purpose, unsupported);
  try {
    return JSON.parse(decoder.decode(bytes));
  } catch {
    throw new Error(invalid);
  }
}

/**
 * Maps `items` through `task` with at most `limit` calls in flight; results keep the input order. The
 * first failure rejects, and no further call starts after it.
 */
export async function mapBounded<T, R>(
  items: readonly T[],
  limit: number,
  task: (item: T, index: number) => Promise<R>,
): Promise<R[]> {
  const results = new Array<R>(items.length);
  let next = 0;
  let failed = false;
  const lane = async () => {
    while (!failed && next < items.length) {
      const index = next;
      next += 1;
      try {
        results[index] = await task(items[index], index);
      } catch (error) {
        failed = true;
        throw error;
      }
    }
  };
  const lanes = Array.from({ length: Math.min(limit, items.length) }, lane);
  await Promise.all(lanes);
  return results;
}
