// The encrypted list of the author's works: one entry per work, the active work, the legacy first work,
// the reservations of the sample works and the erase markers. The work's content stays in its journal.
import {
  METADATA,
  catalogPurpose,
  inTransaction,
  loadDatabaseKey,
  mapBounded,
  openJson,
  openLocalDatabase,
  requestResult,
  sealJson,
  type EncryptedRecord,
  type OpenOptions,
} from './database';
import { cutUnits, isValidTitle, newUuid, validateWorkDetails, type WorkDetails } from './work';
import { decodeBase64Url } from '../shared/encoding';
import { isRecord } from '../shared/validators';
import { validateSyncChannel, type SyncChannel } from '../shared/channel';

export const CATALOG_NAME = 'velm-library-local-v1';
export const CATALOG_VERSION = 1;
export const BOOKS = 'books';

export const LITERARY_SAMPLE = 'literary-sample-v1';
export const SCREENPLAY_SAMPLE = 'screenplay-sample-v1';
export const SAMPLE_IDS = [LITERARY_SAMPLE, SCREENPLAY_SAMPLE] as const;
export type SampleId = (typeof SAMPLE_IDS)[number];

/** Largest bootstrap update an entry may carry, in bytes. */
export const BOOTSTRAP_BYTES = 33_554_432;
/** The first work's title when nothing better is known. */
export const DEFAULT_FIRST_TITLE = 'Nouvel ouvrage';

export const UNSUPPORTED_LIBRARY = 'Unsupported library format.';
export const INVALID_ENTRY = 'Invalid library entry.';
export const INVALID_EXAMPLE = 'Invalid example provenance.';
export const INVALID_RECOVERY = 'Invalid recovered creation.';
export const INVALID_BOOTSTRAP = 'Invalid imported or paired creation.';

const LEGACY_ENTRY = 'legacy';
const ACTIVE_ENTRY = 'active';
const EXAMPLE_PREFIX = 'example/';
const ERASE_PREFIX = 'erase/';
const PENDING = 'pending';
const COMPLETE = 'complete';
const RECORD_ID = /^[0-9a-f-]{36}$/;
const RECOVERY_ID = /^[0-9a-f]{64}$/;
const LATEST_TIME = 8_640_000_000_000_000;
/** Decryptions in flight at once while listing. */
const DECRYPT_WINDOW = 32;

/** The Library's record of one work. */
export interface CatalogEntry {
  id: string;
  /** The work's title as last projected from its document. */
  title: string;
  createdAt: number;
  archived: boolean;
  /** The work's journal is the legacy first journal. */
  legacy: boolean;
  /** The journal exists and is authoritative. */
  ready: boolean;
  /** Titles of the first chapter and scene of a work still to be created. */
  initial: { chapter: string; scene: string } | null;
  /** Canonical base64url of a Yjs update that seeds the empty journal. */
  bootstrap?: string;
  /** Identity of the copy the work is restored from. */
  recovery?: string;
  channel?: SyncChannel;
  details?: WorkDetails;
  example?: SampleId;
  /** Set on listed entries whose erasure is pending; never stored. */
  erasing?: true;
}


const eraseKey = (id: string) => ERASE_PREFIX + id;
const exampleKey = (sampleId: string) => EXAMPLE_PREFIX + sampleId;

function upgradeCatalog(database: IDBDatabase): void {
  if (!database.objectStoreNames.contains(METADATA)) database.createObjectStore(METADATA);
  if (!database.objectStoreNames.contains(BOOKS)) database.createObjectStore(BOOKS);
}

function validInitial(value: unknown): boolean {
  return isRecord(value) && isValidTitle(value.chapter) && isValidTitle(value.scene);
}

/**
 * Accepts the decrypted JSON of the entry stored under `key`, or fails with the message of the first
 * rule it breaks. Fields the rules do not name are carried along.
 */
export function validateCatalogEntry(value: unknown, key: unknown): CatalogEntry {
  const invalid = () => new Error(INVALID_ENTRY);
  if (!isRecord(value) || typeof key !== 'string' || !RECORD_ID.test(key) || value.id !== key) throw invalid();
  const { title, createdAt, archived, legacy, ready, initial, bootstrap, recovery, channel, details, example } = value;
  if (!isValidTitle(title)) throw invalid();
  if (typeof archived !== 'boolean' || typeof legacy !== 'boolean' || typeof ready !== 'boolean') throw invalid();
  if (!Number.isSafeInteger(createdAt) || (createdAt as number) < 0 || (createdAt as number) > LATEST_TIME) {
    throw invalid();
  }
  const creationAgrees = ready
    ? initial === null && bootstrap === undefined
    : bootstrap !== undefined
      ? initial === null && typeof bootstrap === 'string'
      : recovery !== undefined
        ? initial === null
        : validInitial(initial);
  if (!creationAgrees) throw invalid();
  if (channel !== undefined) validateSyncChannel(channel);
  if (details !== undefined) validateWorkDetails(details);
  if (example !== undefined && !(SAMPLE_IDS as readonly unknown[]).includes(example)) throw new Error(INVALID_EXAMPLE);
  if (recovery !== undefined) {
    const consistent =
      typeof recovery === 'string' &&
      RECOVERY_ID.test(recovery) &&
      !legacy &&
      bootstrap === undefined &&
      (ready || channel === undefined);
    if (!consistent) throw new Error(INVALID_RECOVERY);
  }
  if (bootstrap !== undefined) {
    if (legacy) throw new Error(INVALID_BOOTSTRAP);
    decodeBase64Url(bootstrap, BOOTSTRAP_BYTES);
  }
  return value as unknown as CatalogEntry;
}

function sameBytes(a: unknown, b: unknown): boolean {
  if (!(a instanceof Uint8Array) || !(b instanceof Uint8Array) || a.length !== b.length) return false;
  for (let index = 0; index < a.length; index += 1) if (a[index] !== b[index]) return false;
  return true;
}

/** Whether two stored records are the same write: same format version, iv and ciphertext. */
function sameRecord(a: unknown, b: unknown): boolean {
  if (!isRecord(a) || !isRecord(b)) return false;
  return a.version === b.version && sameBytes(a.iv, b.iv) && sameBytes(a.ciphertext, b.ciphertext);
}

/** The object that hides the encrypted catalog database. */
export class Catalog {
  constructor(
    private readonly database: IDBDatabase,
    private readonly key: CryptoKey,
  ) {}

  /** Every entry, by creation time and then id; entries whose erasure is pending carry erasing. */
  async list(): Promise<CatalogEntry[]> {
    const { keys, records, markers } = await inTransaction(this.database, [BOOKS, METADATA], 'readonly', async (transaction) => {
      const books = transaction.objectStore(BOOKS);
      const metadata = transaction.objectStore(METADATA);
      const [keys, records] = await Promise.all([requestResult(books.getAllKeys()), requestResult(books.getAll())]);
      const markers = await Promise.all(keys.map((key) => requestResult(metadata.get(eraseKey(String(key))))));
      return { keys, records, markers };
    });
    const entries = await mapBounded(keys, DECRYPT_WINDOW, async (key, index) => {
      const entry = await this.openEntry(records[index], key);
      if (markers[index] === PENDING) entry.erasing = true;
      return entry;
    });
    return entries.sort((a, b) => a.createdAt - b.createdAt || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
  }

  /**
   * Makes the legacy first journal an entry, once: the first caller's entry becomes the legacy and the
   * active work, and every later call answers its id.
   */
  async adoptLegacy(title: string): Promise<string> {
    // A legacy journal may carry a title the catalog refuses on reading (blank, cut to blank): storing
    // it would make every later listing fail, so the first work's default title stands in.
    const cut = cutUnits(title);
    const entry: CatalogEntry = {
      id: newUuid(),
      title: isValidTitle(cut) ? cut : DEFAULT_FIRST_TITLE,
      createdAt: Date.now(),
      archived: false,
      legacy: true,
      ready: true,
      initial: null,
    };
    const record = await this.seal(entry);
    return inTransaction(this.database, [BOOKS, METADATA], 'readwrite', async (transaction) => {
      const metadata = transaction.objectStore(METADATA);
      const stored = await requestResult(metadata.get(LEGACY_ENTRY));
      if (stored !== undefined) return stored as string;
      await Promise.all([
        requestResult(transaction.objectStore(BOOKS).add(record, entry.id)),
        requestResult(metadata.put(entry.id, LEGACY_ENTRY)),
        requestResult(metadata.put(entry.id, ACTIVE_ENTRY)),
      ]);
      return entry.id;
    });
  }

  /** Adds or replaces an entry; an entry under erasure or erased is `VELM_WORK_ERASING`. */
  async put(entry: CatalogEntry): Promise<void> {
    if (entry.erasing !== undefined) throw new Error('VELM_WORK_ERASING');
    if (entry.details !== undefined) validateWorkDetails(entry.details);
    const record = await this.seal(entry);
    await inTransaction(this.database, [BOOKS, METADATA], 'readwrite', async (transaction) => {
      const marker = await requestResult(transaction.objectStore(METADATA).get(eraseKey(entry.id)));
      if (marker !== undefined) throw new Error('VELM_WORK_ERASING');
      await requestResult(transaction.objectStore(BOOKS).put(record, entry.id));
    });
  }

  /**
   * Reserves a sample's entry, once and for ever: answers the id the reservation names (even when that
   * work was erased since), or stores `entry` and answers its id when the sample was never reserved.
   */
  async reserveExample(entry: CatalogEntry): Promise<string> {
    const refused = () => new Error('VELM_INVALID_EXAMPLE_RESERVATION');
    const acceptable =
      isRecord(entry) &&
      (SAMPLE_IDS as readonly unknown[]).includes(entry.example) &&
      entry.legacy === false &&
      entry.ready === false &&
      entry.archived === false &&
      entry.erasing === undefined &&
      typeof entry.bootstrap === 'string' &&
      entry.initial === null &&
      entry.recovery === undefined &&
      entry.channel === undefined;
    if (!acceptable) throw refused();
    const record = await this.seal(entry);
    // Only an entry that reads back is ever reserved.
    await this.openEntry(record, entry.id);
    const key = exampleKey(entry.example!);
    return inTransaction(this.database, [BOOKS, METADATA], 'readwrite', async (transaction) => {
      const metadata = transaction.objectStore(METADATA);
      const reserved = await requestResult(metadata.get(key));
      if (reserved !== undefined) {
        if (typeof reserved !== 'string' || !RECORD_ID.test(reserved)) throw refused();
        return reserved;
      }
      await Promise.all([
        requestResult(transaction.objectStore(BOOKS).add(record, entry.id)),
        requestResult(metadata.put(entry.id, key)),
      ]);
      return entry.id;
    });
  }

  /** The active work's id, or null. */
  async active(): Promise<string | null> {
    const value = await inTransaction(this.database, METADATA, 'readonly', (transaction) =>
      requestResult(transaction.objectStore(METADATA).get(ACTIVE_ENTRY)),
    );
    return typeof value === 'string' ? value : null;
  }

  /** Makes a stored work active; a missing entry or one under an erase marker is `VELM_BOOK_NOT_FOUND`. */
  async select(id: string): Promise<void> {
    await inTransaction(this.database, [BOOKS, METADATA], 'readwrite', async (transaction) => {
      const metadata = transaction.objectStore(METADATA);
      const [marker, stored] = await Promise.all([
        requestResult(metadata.get(eraseKey(id))),
        requestResult(transaction.objectStore(BOOKS).getKey(id)),
      ]);
      if (marker !== undefined || stored === undefined) throw new Error('VELM_BOOK_NOT_FOUND');
      await requestResult(metadata.put(id, ACTIVE_ENTRY));
    });
  }

  /**
   * First step of an erasure: the archived work's title must be typed exactly, and the entry must not
   * have changed between that check and the marker. From then on the entry is listed as erasing.
   */
  async prepareErase(id: string, typedTitle: string): Promise<void> {
    const confirmation = () => new Error('VELM_ERASE_CONFIRMATION_REQUIRED');
    const first = await inTransaction(this.database, BOOKS, 'readonly', (transaction) =>
      requestResult(transaction.objectStore(BOOKS).get(id)),
    );
    if (first === undefined) throw new Error('VELM_BOOK_NOT_FOUND');
    const entry = await this.openEntry(first, id);
    if (!entry.archived || typeof typedTitle !== 'string' || typedTitle !== entry.title) throw confirmation();
    await inTransaction(this.database, [BOOKS, METADATA], 'readwrite', async (transaction) => {
      const metadata = transaction.objectStore(METADATA);
      const [again, active, marker] = await Promise.all([
        requestResult(transaction.objectStore(BOOKS).get(id)),
        requestResult(metadata.get(ACTIVE_ENTRY)),
        requestResult(metadata.get(eraseKey(id))),
      ]);
      if (active === id || marker === COMPLETE || !sameRecord(first, again)) throw confirmation();
      await requestResult(metadata.put(PENDING, eraseKey(id)));
    });
  }

  /** Last step of an erasure, once the journal is erased: the entry goes and the id is marked erased for good. */
  async finishErase(id: string): Promise<void> {
    await inTransaction(this.database, [BOOKS, METADATA], 'readwrite', async (transaction) => {
      const metadata = transaction.objectStore(METADATA);
      const [marker, active] = await Promise.all([
        requestResult(metadata.get(eraseKey(id))),
        requestResult(metadata.get(ACTIVE_ENTRY)),
      ]);
      if (marker === undefined || active === id) throw new Error('VELM_ERASE_CONFIRMATION_REQUIRED');
      await Promise.all([
        requestResult(transaction.objectStore(BOOKS).delete(id)),
        requestResult(metadata.put(COMPLETE, eraseKey(id))),
      ]);
    });
  }

  close(): void {
    this.database.close();
  }

  private seal(entry: CatalogEntry): Promise<EncryptedRecord> {
    return sealJson(this.key, entry, catalogPurpose(entry.id));
  }

  private async openEntry(record: unknown, key: IDBValidKey): Promise<CatalogEntry> {
    if (typeof key !== 'string') throw new Error(INVALID_ENTRY);
    const value = await openJson(this.key, record, catalogPurpose(key), UNSUPPORTED_LIBRARY, INVALID_ENTRY);
    return validateCatalogEntry(value, key);
  }
}

/**
 * Opens the catalog database and its key; the first argument may be the options, the default name then
 * applies. Existing-only mode refuses a catalog that was never made. A failed key load closes the database.
 */
export async function openCatalog(
  nameOrOptions: string | OpenOptions = CATALOG_NAME,
  options: OpenOptions = {},
): Promise<Catalog> {
  const name = typeof nameOrOptions === 'string' ? nameOrOptions : CATALOG_NAME;
  const chosen = typeof nameOrOptions === 'string' ? options : nameOrOptions;
  const database = await openLocalDatabase(name, CATALOG_VERSION, upgradeCatalog, chosen);
  const key = await loadDatabaseKey(database, chosen);
  return new Catalog(database, key);
}
