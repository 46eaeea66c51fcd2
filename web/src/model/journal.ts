// A work's journal: every saved update of its document, encrypted, in the order it was saved; its saved
// moments; its signing key. A journal only grows. Also the plain exchange form of a journal, the paced
// rebuilding of a document from updates, and the erasure of a journal.
import * as Y from 'yjs';
import {
  JOURNAL_PURPOSE,
  METADATA,
  type OpenOptions,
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
  versionPurpose,
} from './database';
import { decodeBase64Url, encodeBase64Url } from '../shared/encoding';
import { isRecord } from '../shared/validators';

/** Name of the first work's journal, kept from before works had ids. */
export const LEGACY_JOURNAL = 'velm-writer-local-v1';
export const JOURNAL_VERSION = 2;

const UPDATES = 'updates';
const VERSIONS = 'versions';
const SIGNER = 'signer';
const ARCHIVE = 'archive';

export const UNSUPPORTED_UPDATE = 'Unsupported local journal version.';
export const UNSUPPORTED_ARCHIVE_UPDATE = 'Unsupported journal format';
export const VERSION_UNAVAILABLE = 'Local version not found or unsupported.';
export const SAVE_BEFORE_VERSION = 'Save the manuscript before creating a version.';
export const INVALID_ARCHIVE_IDENTITY = 'Invalid archive identity';
export const INVALID_UPDATE = 'Invalid journal update.';

export const VERSION_KINDS = ['opening', 'automatic', 'manual', 'before-restore', 'before-import'] as const;
export type VersionKind = (typeof VERSION_KINDS)[number];

/** A saved moment: the journal position `head` it covers, when and why it was recorded. */
export interface VersionRecord {
  id: string;
  head: number;
  createdAt: number;
  kind: VersionKind;
  label: string;
}

/** The plain exchange form of a journal: its updates with their heads, and its saved moments. */
export interface ArchiveData {
  updates: { head: number; bytes: Uint8Array }[];
  versions: VersionRecord[];
}

export const LABEL_UNITS = 160;
export const ARCHIVE_BYTES = 33_554_432;
/** Per update, the 12 bytes of its head and length in a copy. */
const UPDATE_OVERHEAD = 12;
export const ARCHIVE_UPDATES = Math.floor(ARCHIVE_BYTES / (UPDATE_OVERHEAD + 1));
export const ARCHIVE_VERSIONS = 10_000;
const LATEST_TIME = 8_640_000_000_000_000;
const RECORD_ID = /^[0-9a-f-]{36}$/;
const ARCHIVE_HASH = /^[0-9a-f]{64}$/;
/** Decryptions in flight at once while reading a journal. */
const DECRYPT_WINDOW = 64;
/** Updates read, and then decrypted, at once while loading a journal. */
const READ_SLICE = 4096;

const encoder = new TextEncoder();

/** The database name of work `id`'s journal; without an id, the first work's journal. */
export function journalName(id?: string | null): string {
  return id == null ? LEGACY_JOURNAL : `velm-work-${id}`;
}

function upgradeJournal(database: IDBDatabase): void {
  if (!database.objectStoreNames.contains(METADATA)) database.createObjectStore(METADATA);
  if (!database.objectStoreNames.contains(UPDATES)) database.createObjectStore(UPDATES, { autoIncrement: true });
  if (!database.objectStoreNames.contains(VERSIONS)) database.createObjectStore(VERSIONS);
}


/** Accepts a saved moment stored under `id`; anything else is `VELM_INVALID_VERSION`. */
export function validateVersionRecord(value: unknown, id: unknown = isRecord(value) ? value.id : undefined): VersionRecord {
  const ok =
    isRecord(value) &&
    typeof value.id === 'string' &&
    RECORD_ID.test(value.id) &&
    value.id === id &&
    Number.isSafeInteger(value.head) &&
    (value.head as number) >= 1 &&
    Number.isSafeInteger(value.createdAt) &&
    (value.createdAt as number) >= 0 &&
    (value.createdAt as number) <= LATEST_TIME &&
    (VERSION_KINDS as readonly unknown[]).includes(value.kind) &&
    typeof value.label === 'string' &&
    value.label.length <= LABEL_UNITS;
  if (!ok) throw new Error('VELM_INVALID_VERSION');
  return value as unknown as VersionRecord;
}

/**
 * Accepts an `ArchiveData`: `VELM_ARCHIVE_TOO_LARGE` when its updates exceed 33,554,432 bytes with 12
 * bytes each added, `VELM_INVALID_ARCHIVE` for any other refusal.
 */
export function validateArchiveData(value: unknown): ArchiveData {
  const invalid = () => new Error('VELM_INVALID_ARCHIVE');
  if (!isRecord(value) || !Array.isArray(value.updates) || !Array.isArray(value.versions)) throw invalid();
  const { updates, versions } = value as { updates: unknown[]; versions: unknown[] };
  if (updates.length === 0 || updates.length > ARCHIVE_UPDATES || versions.length > ARCHIVE_VERSIONS) throw invalid();
  const heads = new Set<number>();
  let previous = -Infinity;
  let size = 0;
  for (const update of updates) {
    if (!isRecord(update) || !Number.isSafeInteger(update.head) || (update.head as number) <= previous) throw invalid();
    if (!(update.bytes instanceof Uint8Array) || update.bytes.length === 0) throw invalid();
    previous = update.head as number;
    heads.add(previous);
    size += UPDATE_OVERHEAD + update.bytes.length;
    if (size > ARCHIVE_BYTES) throw new Error('VELM_ARCHIVE_TOO_LARGE');
  }
  const ids = new Set<string>();
  for (const version of versions) {
    let record: VersionRecord;
    try {
      record = validateVersionRecord(version);
    } catch {
      throw invalid();
    }
    if (ids.has(record.id) || !heads.has(record.head)) throw invalid();
    ids.add(record.id);
  }
  return value as unknown as ArchiveData;
}

/** Validates an `ArchiveData` and returns a private deep copy holding only its own fields. */
export function copyArchiveData(value: unknown): ArchiveData {
  const data = validateArchiveData(value);
  return {
    updates: data.updates.map(({ head, bytes }) => ({ head, bytes: bytes.slice() })),
    versions: data.versions.map(({ id, head, createdAt, kind, label }) => ({ id, head, createdAt, kind, label })),
  };
}

async function openVersion(key: CryptoKey, record: unknown, id: IDBValidKey): Promise<VersionRecord> {
  if (record === undefined || typeof id !== 'string') throw new Error(VERSION_UNAVAILABLE);
  const value = await openJson(key, record, versionPurpose(id), VERSION_UNAVAILABLE, 'VELM_INVALID_VERSION');
  return validateVersionRecord(value, id);
}

function openUpdates(key: CryptoKey, records: unknown[], unsupported: string): Promise<Uint8Array[]> {
  return mapBounded(records, DECRYPT_WINDOW, (record) => openRecord(key, record, JOURNAL_PURPOSE, unsupported));
}

/** The saved moments of a journal. */
export interface JournalHistory {
  /** Every saved moment, newest first (by head, then by time). */
  list(): Promise<VersionRecord[]>;
  /** Records a moment at the last head; fails on a journal without updates. */
  mark(kind: VersionKind, label: string): Promise<VersionRecord>;
  /** The updates up to the moment's head, in head order. */
  replay(versionId: string): Promise<Uint8Array[]>;
}

/** Reading and restoring a journal's exchange form. */
export interface JournalArchive {
  read(signal?: AbortSignal): Promise<ArchiveData>;
  /** Fills an empty journal from `data`; `hash` names the copy, so restoring it again changes nothing. */
  restore(data: ArchiveData, hash: string): Promise<void>;
}

/** The object that hides a work's encrypted journal database. */
export class Journal {
  readonly history: JournalHistory;
  readonly archive: JournalArchive;

  constructor(
    private readonly database: IDBDatabase,
    private readonly key: CryptoKey,
  ) {
    this.history = {
      list: () => this.listVersions(),
      mark: (kind, label) => this.markVersion(kind, label),
      replay: (versionId) => this.replayVersion(versionId),
    };
    this.archive = {
      read: (signal) => this.readArchive(signal),
      restore: (data, hash) => this.restoreArchive(data, hash),
    };
  }

  /** The stored updates in head order: all of them, or those with a head up to `upTo`. */
  async load(upTo?: number): Promise<Uint8Array[]> {
    return inTransaction(this.database, [UPDATES, METADATA], 'readonly', async (transaction) => {
      await checkNotErased(transaction);
      const store = transaction.objectStore(UPDATES);
      const heads = await requestResult(store.getAllKeys(upTo === undefined ? null : IDBKeyRange.upperBound(upTo)));
      // Reading a large journal costs as much as decrypting it: each slice is decrypted while the next ones
      // are read, one slice after another, so at most one slice of decryptions is in flight.
      const slices: Promise<Uint8Array[]>[] = [];
      let previous: Promise<unknown> = Promise.resolve();
      for (let first = 0; first < heads.length; first += READ_SLICE) {
        const range = IDBKeyRange.bound(heads[first], heads[Math.min(first + READ_SLICE, heads.length) - 1]);
        const read = requestResult(store.getAll(range));
        const opened = Promise.all([read, previous]).then(([records]) =>
          Promise.all(records.map((record) => openRecord(this.key, record, JOURNAL_PURPOSE, UNSUPPORTED_UPDATE))),
        );
        slices.push(opened);
        previous = opened;
      }
      return (await Promise.all(slices)).flat();
    });
  }

  /** Stores one update under the next head. */
  async append(bytes: Uint8Array): Promise<void> {
    // An empty record would make every later archive of the journal invalid.
    if (!(bytes instanceof Uint8Array) || bytes.length === 0) throw new Error(INVALID_UPDATE);
    const record = await sealRecord(this.key, bytes, JOURNAL_PURPOSE);
    await inTransaction(this.database, [UPDATES, METADATA], 'readwrite', async (transaction) => {
      await checkNotErased(transaction);
      await requestResult(transaction.objectStore(UPDATES).add(record));
    });
  }

  /** The work's signing key pair, created on first need; two pages asking at once get the same pair. */
  async identity(): Promise<CryptoKeyPair> {
    const existing = await this.readSigner();
    if (existing) return existing;
    const fresh = await crypto.subtle.generateKey({ name: 'ECDSA', namedCurve: 'P-256' }, false, ['sign', 'verify']);
    return inTransaction(this.database, METADATA, 'readwrite', async (transaction) => {
      await checkNotErased(transaction);
      const store = transaction.objectStore(METADATA);
      const stored = (await requestResult(store.get(SIGNER))) as CryptoKeyPair | undefined;
      if (stored !== undefined) return stored;
      await requestResult(store.add(fresh, SIGNER));
      return fresh;
    });
  }

  /** The public key of the work's signing key, or null when none exists yet; never creates one. */
  async signingPublicKey(): Promise<CryptoKey | null> {
    return (await this.readSigner())?.publicKey ?? null;
  }

  close(): void {
    this.database.close();
  }

  private readSigner(): Promise<CryptoKeyPair | undefined> {
    return inTransaction(this.database, METADATA, 'readonly', async (transaction) => {
      await checkNotErased(transaction);
      return requestResult(transaction.objectStore(METADATA).get(SIGNER)) as Promise<CryptoKeyPair | undefined>;
    });
  }

  private async listVersions(): Promise<VersionRecord[]> {
    const [keys, records] = await inTransaction(this.database, [VERSIONS, METADATA], 'readonly', async (transaction) => {
      await checkNotErased(transaction);
      const store = transaction.objectStore(VERSIONS);
      return Promise.all([requestResult(store.getAllKeys()), requestResult(store.getAll())]);
    });
    const versions = await mapBounded(records, DECRYPT_WINDOW, (record, index) => openVersion(this.key, record, keys[index]));
    return versions.sort((a, b) => b.head - a.head || b.createdAt - a.createdAt);
  }

  private async markVersion(kind: VersionKind, label: string): Promise<VersionRecord> {
    const head = await inTransaction(this.database, [UPDATES, METADATA], 'readonly', async (transaction) => {
      await checkNotErased(transaction);
      const cursor = await requestResult(transaction.objectStore(UPDATES).openKeyCursor(null, 'prev'));
      return cursor?.key;
    });
    if (typeof head !== 'number') throw new Error(SAVE_BEFORE_VERSION);
    const record = validateVersionRecord({
      id: crypto.randomUUID(),
      head,
      createdAt: Date.now(),
      kind,
      label: typeof label === 'string' ? label.slice(0, LABEL_UNITS) : label,
    });
    const sealed = await sealJson(this.key, record, versionPurpose(record.id));
    await inTransaction(this.database, [VERSIONS, METADATA], 'readwrite', async (transaction) => {
      await checkNotErased(transaction);
      await requestResult(transaction.objectStore(VERSIONS).add(sealed, record.id));
    });
    return record;
  }

  private async replayVersion(versionId: string): Promise<Uint8Array[]> {
    if (typeof versionId !== 'string') throw new Error(VERSION_UNAVAILABLE);
    const stored = await inTransaction(this.database, [VERSIONS, METADATA], 'readonly', async (transaction) => {
      await checkNotErased(transaction);
      return requestResult(transaction.objectStore(VERSIONS).get(versionId));
    });
    const version = await openVersion(this.key, stored, versionId);
    return this.load(version.head);
  }

  private async readArchive(signal?: AbortSignal): Promise<ArchiveData> {
    signal?.throwIfAborted();
    const [updateKeys, updateRecords, versionKeys, versionRecords] = await inTransaction(
      this.database,
      [UPDATES, VERSIONS, METADATA],
      'readonly',
      async (transaction) => {
        await checkNotErased(transaction);
        const updates = transaction.objectStore(UPDATES);
        const versions = transaction.objectStore(VERSIONS);
        return Promise.all([
          requestResult(updates.getAllKeys()),
          requestResult(updates.getAll()),
          requestResult(versions.getAllKeys()),
          requestResult(versions.getAll()),
        ]);
      },
    );
    signal?.throwIfAborted();
    const bytes = await openUpdates(this.key, updateRecords, UNSUPPORTED_ARCHIVE_UPDATE);
    signal?.throwIfAborted();
    const versions = await mapBounded(versionRecords, DECRYPT_WINDOW, (record, index) =>
      openVersion(this.key, record, versionKeys[index]),
    );
    signal?.throwIfAborted();
    return validateArchiveData({
      updates: bytes.map((data, index) => ({ head: updateKeys[index], bytes: data })),
      versions,
    });
  }

  private async restoreArchive(data: ArchiveData, hash: string): Promise<void> {
    const archive = copyArchiveData(data);
    if (typeof hash !== 'string' || !ARCHIVE_HASH.test(hash)) throw new Error(INVALID_ARCHIVE_IDENTITY);
    const updates = await mapBounded(archive.updates, DECRYPT_WINDOW, (update) =>
      sealRecord(this.key, update.bytes, JOURNAL_PURPOSE),
    );
    const versions = await mapBounded(archive.versions, DECRYPT_WINDOW, (version) =>
      sealJson(this.key, version, versionPurpose(version.id)),
    );
    await inTransaction(this.database, [UPDATES, VERSIONS, METADATA], 'readwrite', async (transaction) => {
      await checkNotErased(transaction);
      const updateStore = transaction.objectStore(UPDATES);
      const versionStore = transaction.objectStore(VERSIONS);
      const metadata = transaction.objectStore(METADATA);
      const [updateCount, versionCount, restored] = await Promise.all([
        requestResult(updateStore.count()),
        requestResult(versionStore.count()),
        requestResult(metadata.get(ARCHIVE)),
      ]);
      if (updateCount > 0 || versionCount > 0) {
        if (restored === hash) return;
        throw new Error('VELM_ARCHIVE_REQUIRES_EMPTY_JOURNAL');
      }
      // Explicit heads move the key generator above the largest one, so later appends follow them. The
      // requests are awaited so that the first failing one's own error is re-thrown, not the abort's.
      const writes: Promise<unknown>[] = [];
      const write = (request: IDBRequest) => {
        const result = requestResult(request);
        // Those after a failure end aborted; only the first failure is passed on.
        result.catch(() => undefined);
        writes.push(result);
      };
      archive.updates.forEach((update, index) => write(updateStore.add(updates[index], update.head)));
      archive.versions.forEach((version, index) => write(versionStore.add(versions[index], version.id)));
      write(metadata.put(hash, ARCHIVE));
      await Promise.all(writes);
    });
  }
}

/**
 * Opens the journal database `name` and its key. Existing-only mode refuses a journal that does not exist
 * (`VELM_LOCAL_DATABASE_MISSING`) or has no key (`VELM_LOCAL_KEY_MISSING`).
 */
export async function openJournal(name: string = LEGACY_JOURNAL, options: OpenOptions = {}): Promise<Journal> {
  const database = await openLocalDatabase(name, JOURNAL_VERSION, upgradeJournal, options);
  // A failed key load closes the database.
  const key = await loadDatabaseKey(database, options);
  return new Journal(database, key);
}

/**
 * Empties journal `name` for good and marks it erased, after which every transaction on it fails with
 * `VELM_WORK_ERASED`. A missing journal is created in order to carry the marker.
 */
export async function eraseJournal(name: string): Promise<void> {
  const database = await openLocalDatabase(name, JOURNAL_VERSION, upgradeJournal);
  try {
    await inTransaction(database, [UPDATES, VERSIONS, METADATA], 'readwrite', async (transaction) => {
      await Promise.all([
        requestResult(transaction.objectStore(UPDATES).clear()),
        requestResult(transaction.objectStore(VERSIONS).clear()),
        requestResult(transaction.objectStore(METADATA).clear()),
      ]);
      await requestResult(transaction.objectStore(METADATA).put(true, 'erased'));
    });
  } finally {
    database.close();
  }
}

/** The clock and the yield of a paced replay. */
export interface Pacing {
  /** A monotonic clock in milliseconds. */
  now(): number;
  /** Yields to the event loop (a zero-delay timer). */
  pause(): Promise<void>;
}

export const defaultPacing: Pacing = {
  now: () => performance.now(),
  pause: () => new Promise((resolve) => setTimeout(resolve, 0)),
};

const BATCH_UPDATES = 64;
const BATCH_BYTES = 262_144;
const SLICE_MS = 8;

/**
 * Applies `updates` to `document` with origin "replay", in batches of at most 64 updates and 262,144
 * bytes (a larger update forms a batch of its own), yielding once 8 ms of work have passed. The signal is
 * tested before each batch; an abort stops the replay with the signal's reason.
 */
export async function replayUpdates(
  document: Y.Doc,
  updates: readonly Uint8Array[],
  pacing: Pacing = defaultPacing,
  signal?: AbortSignal,
): Promise<void> {
  signal?.throwIfAborted();
  let started = pacing.now();
  let next = 0;
  while (next < updates.length) {
    signal?.throwIfAborted();
    const first = next;
    let bytes = updates[next].length;
    next += 1;
    while (next < updates.length && next - first < BATCH_UPDATES && bytes + updates[next].length <= BATCH_BYTES) {
      bytes += updates[next].length;
      next += 1;
    }
    const batch = next - first === 1 ? updates[first] : Y.mergeUpdates(updates.slice(first, next));
    Y.applyUpdate(document, batch, 'replay');
    if (next < updates.length && pacing.now() - started >= SLICE_MS) {
      await pacing.pause();
      signal?.throwIfAborted();
      started = pacing.now();
    }
  }
}

/** The fields every signed statement carries besides its own. */
export interface SignedFields {
  publicKey: string;
  signature: string;
}

/** Refuses an invalid statement by throwing. */
export type StatementValidator<T> = (statement: T) => unknown;
/** The signed array of a statement: its purpose text, then its fields in their fixed order. */
export type PurposeArray<T> = (statement: T) => unknown[];

const PLACEHOLDER_SIGNATURE = 'A'.repeat(86);

function signedBytes<T>(statement: T, purposeArray: PurposeArray<T>): Uint8Array {
  // JSON.stringify of an array of texts, integers and booleans is the compact form signatures use.
  return encoder.encode(JSON.stringify(purposeArray(statement)));
}

/**
 * Signs `statement` with the work's key pair: fills publicKey (the raw public key in base64url) and a
 * provisional signature, runs `validator` so that an invalid statement is never signed, then signs the
 * UTF-8 JSON of its purpose array with ECDSA P-256 / SHA-256 and puts the 64-byte signature in place.
 */
export async function signStatement<T extends SignedFields>(
  statement: Omit<T, keyof SignedFields> & Partial<SignedFields>,
  validator: StatementValidator<T>,
  purposeArray: PurposeArray<T>,
  keyPair: CryptoKeyPair,
): Promise<T> {
  const raw = new Uint8Array(await crypto.subtle.exportKey('raw', keyPair.publicKey));
  const draft = { ...statement, publicKey: encodeBase64Url(raw), signature: PLACEHOLDER_SIGNATURE } as T;
  validator(draft);
  const signature = await crypto.subtle.sign(
    { name: 'ECDSA', hash: 'SHA-256' },
    keyPair.privateKey,
    signedBytes(draft, purposeArray) as BufferSource,
  );
  return { ...draft, signature: encodeBase64Url(new Uint8Array(signature)) };
}

/** Whether `statement` is valid and carries a good signature by its own public key; never throws. */
export async function verifyStatement<T extends SignedFields>(
  statement: T,
  validator: StatementValidator<T>,
  purposeArray: PurposeArray<T>,
): Promise<boolean> {
  try {
    validator(statement);
    const raw = decodeBase64Url(statement.publicKey, 65);
    const publicKey = await crypto.subtle.importKey('raw', raw as BufferSource, { name: 'ECDSA', namedCurve: 'P-256' }, false, [
      'verify',
    ]);
    const signature = decodeBase64Url(statement.signature, 64);
    return await crypto.subtle.verify(
      { name: 'ECDSA', hash: 'SHA-256' },
      publicKey,
      signature as BufferSource,
      signedBytes(statement, purposeArray) as BufferSource,
    );
  } catch {
    return false;
  }
}
