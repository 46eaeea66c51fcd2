// Where each work's automatic copies go, kept per work in an encrypted local store.
//
// Record under the work id: {directory, iv, ciphertext}. The folder stays in the clear (a browser handle
// can only be stored as the browser clones it); the rest is AES-GCM under the database key, with
// "VELM/copy-destination/v1/" + work id as additional data, of the JSON {code, token, slot, savedAt}.
import {
  destinationPurpose,
  inTransaction,
  loadDatabaseKey,
  openLocalDatabase,
  requestResult,
  METADATA,
} from '../model';
import { isRecord } from '../shared/validators';
import { isRecoveryCodeText, type RecoveryCode } from './codes';

export const COPY_DESTINATIONS_DATABASE = 'velm-copy-destinations-v1';
const DESTINATIONS = 'destinations';
const IV_BYTES = 12;
const GRANT_ID = /^[0-9a-f]{64}$/;
const TOKEN = /^[0-9a-f-]{36}$/;

/** A folder the desktop host granted: named to the page only by its grant id. */
export interface NativeDirectory {
  kind: 'native-directory';
  id: string;
  name: string;
}

/** A browser directory handle, with the permission calls of the File System Access API. */
export interface BrowserDirectory {
  readonly kind: 'directory';
  readonly name: string;
  getFileHandle(name: string, options?: { create?: boolean }): Promise<FileSystemFileHandle>;
  queryPermission?(descriptor: { mode: 'readwrite' }): Promise<PermissionState>;
  requestPermission?(descriptor: { mode: 'readwrite' }): Promise<PermissionState>;
}

export type CopyDirectory = NativeDirectory | BrowserDirectory;

/** One work's automatic copy destination. */
export interface CopyDestination {
  directory: CopyDirectory;
  /** Seals every automatic copy of the work. */
  code: RecoveryCode;
  /** A lowercase UUID; names the slot files in the browser build. */
  token: string;
  /** The slot of the last successful write; 0 before the first. */
  slot: 0 | 1;
  /** When the last successful write ended, or null. */
  savedAt: number | null;
}

export interface CopyDestinationStore {
  read(workId: string): Promise<CopyDestination | undefined>;
  save(workId: string, destination: CopyDestination): Promise<void>;
  remove(workId: string): Promise<void>;
  close(): void;
}

const invalid = () => new Error('VELM_COPY_DESTINATION_INVALID');
const encoder = new TextEncoder();
const decoder = new TextDecoder('utf-8', { fatal: true });

/** Whether `value` is a directory a destination may hold. */
export function isCopyDirectory(value: unknown): value is CopyDirectory {
  if (!isRecord(value)) return false;
  const directory = value as { kind?: unknown; id?: unknown; name?: unknown };
  if (directory.kind === 'directory') return true;
  return directory.kind === 'native-directory' && typeof directory.id === 'string' && GRANT_ID.test(directory.id) && typeof directory.name === 'string';
}

/** Whether `token` has the form of a destination token. */
export const isCopyToken = (token: unknown): token is string => typeof token === 'string' && TOKEN.test(token);

function checkFields(value: unknown): Omit<CopyDestination, 'directory'> {
  if (!isRecord(value)) throw invalid();
  const { code, token, slot, savedAt } = value;
  if (!isRecoveryCodeText(code) || !isCopyToken(token) || (slot !== 0 && slot !== 1)) throw invalid();
  if (savedAt !== null && !(Number.isSafeInteger(savedAt) && (savedAt as number) >= 0)) throw invalid();
  return { code, token, slot, savedAt: savedAt as number | null };
}

function bytesOf(value: unknown): Uint8Array | undefined {
  if (value instanceof Uint8Array) return value;
  if (value instanceof ArrayBuffer) return new Uint8Array(value);
  return undefined;
}

async function openDestination(key: CryptoKey, workId: string, record: unknown): Promise<CopyDestination> {
  if (!isRecord(record) || !isCopyDirectory(record.directory)) throw invalid();
  const iv = bytesOf(record.iv);
  const ciphertext = bytesOf(record.ciphertext);
  if (!iv || iv.length !== IV_BYTES || !ciphertext) throw invalid();
  let fields: unknown;
  try {
    const plaintext = await crypto.subtle.decrypt(
      { name: 'AES-GCM', iv: iv as BufferSource, additionalData: encoder.encode(destinationPurpose(workId)) },
      key,
      ciphertext as BufferSource,
    );
    fields = JSON.parse(decoder.decode(plaintext));
  } catch {
    throw invalid();
  }
  return { directory: record.directory, ...checkFields(fields) };
}

/**
 * Opens the destination store `name`, creating it when missing. Reading fails with
 * `VELM_COPY_DESTINATION_INVALID` for a record that does not decrypt or breaks the rules; opening fails
 * with the database's own errors (the connection is closed when the key cannot be loaded).
 */
export async function openCopyDestinations(name: string = COPY_DESTINATIONS_DATABASE): Promise<CopyDestinationStore> {
  const database = await openLocalDatabase(name, 1, (db) => {
    if (!db.objectStoreNames.contains(METADATA)) db.createObjectStore(METADATA);
    if (!db.objectStoreNames.contains(DESTINATIONS)) db.createObjectStore(DESTINATIONS);
  });
  const key = await loadDatabaseKey(database);
  return {
    async read(workId) {
      const record = await inTransaction(database, DESTINATIONS, 'readonly', (transaction) =>
        requestResult(transaction.objectStore(DESTINATIONS).get(workId)),
      );
      return record === undefined ? undefined : openDestination(key, workId, record);
    },
    async save(workId, destination) {
      if (!isCopyDirectory(destination.directory)) throw invalid();
      // Fixed key order: the sealed text is the same for the same fields.
      const { code, token, slot, savedAt } = checkFields(destination);
      const iv = crypto.getRandomValues(new Uint8Array(IV_BYTES));
      const ciphertext = new Uint8Array(
        await crypto.subtle.encrypt(
          { name: 'AES-GCM', iv, additionalData: encoder.encode(destinationPurpose(workId)) },
          key,
          encoder.encode(JSON.stringify({ code, token, slot, savedAt })) as BufferSource,
        ),
      );
      const record = { directory: destination.directory, iv, ciphertext };
      await inTransaction(database, DESTINATIONS, 'readwrite', async (transaction) => {
        await requestResult(transaction.objectStore(DESTINATIONS).put(record, workId));
      });
    },
    async remove(workId) {
      await inTransaction(database, DESTINATIONS, 'readwrite', async (transaction) => {
        await requestResult(transaction.objectStore(DESTINATIONS).delete(workId));
      });
    },
    close: () => database.close(),
  };
}
