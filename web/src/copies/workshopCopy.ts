// The workshop copy: every work of the library as its own work copy, with the list of works and their
// recovery codes, sealed under one workshop code.
//
// File: the envelope of ./envelope.ts with the magic "VELMWS1\n", 40 to 134,217,728 bytes. Big-endian.
//
// Plaintext:
//   offset  size  content
//   0       4     L, the header's length, 1 to 4,194,304
//   4       L     UTF-8 JSON {version: 1, createdAt, activeId, books: [{id, createdAt, archived, code, length}]}
//   4 + L   rest  the works' copy files back to back in the order of `books`, filling the plaintext
import { copyArchiveData, validateArchiveData, type ArchiveData } from '../model';
import { sha256Hex } from '../shared/encoding';
import { isRecord, isUuidText } from '../shared/validators';
import { isRecoveryCodeText, newWorkshopCode, workshopCodeKey, type RecoveryCode, type WorkshopCode } from './codes';
import { ENVELOPE_BYTES, hasMagic, magicBytes, openEnvelope, sealEnvelope } from './envelope';
import { WORK_COPY_BYTES, decodeWorkCopy, encryptWorkCopy, type DecodedWorkCopy } from './workCopy';

export const WORKSHOP_COPY_MAGIC = 'VELMWS1\n';
/** The largest workshop copy file (128 MiB). */
export const WORKSHOP_COPY_BYTES = 134_217_728;
/** Room for the inner copies: the file less its envelope and the header's length. */
export const WORKSHOP_CONTENT_BYTES = WORKSHOP_COPY_BYTES - ENVELOPE_BYTES - 4;
const HEADER_BYTES = 4_194_304;
const BOOKS = 10_000;
const LATEST_TIME = 8_640_000_000_000_000;
/** What a work copy holds beyond its header and updates: envelope, header length and update count. */
const WORK_COPY_OVERHEAD = ENVELOPE_BYTES + 8;
const INDEX_ENTRY = 12;
const HEADER_KEYS = ['version', 'createdAt', 'activeId', 'books'];
const BOOK_KEYS = ['id', 'createdAt', 'archived', 'code', 'length'];

const MAGIC = magicBytes(WORKSHOP_COPY_MAGIC);
const encoder = new TextEncoder();
const strictText = new TextDecoder('utf-8', { fatal: true });

/** One work as a library copy lists it. */
export interface WorkshopBook {
  id: string;
  createdAt: number;
  archived: boolean;
}

/** A work handed to `encryptWorkshopCopy`. */
export interface WorkshopWork extends WorkshopBook {
  data: ArchiveData;
}

/** A sealed library copy. */
export interface WrittenWorkshopCopy {
  bytes: Uint8Array;
  code: WorkshopCode;
  count: number;
  createdAt: number;
}

/** An opened library copy. */
export interface DecodedWorkshopCopy {
  createdAt: number;
  activeId: string;
  books: (WorkshopBook & { archive: DecodedWorkCopy })[];
  /** SHA-256 of the whole file as read. */
  hash: string;
}

const invalid = () => new Error('VELM_INVALID_WORKSHOP_ARCHIVE');
const isTime = (value: unknown) => Number.isSafeInteger(value) && (value as number) >= 0 && (value as number) <= LATEST_TIME;
const hasExactKeys = (value: Record<string, unknown>, keys: readonly string[]) => {
  const own = Object.keys(value);
  return own.length === keys.length && keys.every((key) => Object.hasOwn(value, key));
};

/**
 * Accepts 1 to 10,000 works with distinct lowercase UUIDs, times and set-aside flags, among them the
 * active work, not set aside; anything else is `VELM_INVALID_WORKSHOP_ARCHIVE`.
 */
export function validateWorkshopBooks(books: unknown, activeId: unknown): void {
  if (!Array.isArray(books) || books.length < 1 || books.length > BOOKS) throw invalid();
  const ids = new Set<string>();
  let active = false;
  for (const book of books) {
    if (!isRecord(book) || !isUuidText(book.id) || !isTime(book.createdAt) || typeof book.archived !== 'boolean') throw invalid();
    if (ids.has(book.id)) throw invalid();
    ids.add(book.id);
    if (book.id === activeId) active = !book.archived;
  }
  if (!active) throw invalid();
}

/** The size of the work copy `data` would make now, from its fields alone. */
function estimateWorkCopy(data: ArchiveData, createdAt: number): number {
  const versions = data.versions.map(({ id, head, createdAt, kind, label }) => ({ id, head, createdAt, kind, label }));
  let size = WORK_COPY_OVERHEAD + encoder.encode(JSON.stringify({ version: 2, createdAt, versions })).length;
  for (const update of data.updates) size += INDEX_ENTRY + update.bytes.length;
  return size;
}

/**
 * Seals every work, each under a new recovery code, into one library copy under a new workshop code.
 * The whole size is estimated before anything is encrypted. Fails with `VELM_INVALID_WORKSHOP_ARCHIVE`,
 * `VELM_ARCHIVE_TOO_LARGE` (one work over 33,554,432 bytes), `VELM_WORKSHOP_TOO_LARGE` (the file over
 * 134,217,728 bytes) or a failure of `encryptWorkCopy`.
 */
export async function encryptWorkshopCopy(works: WorkshopWork[], activeId: string, signal?: AbortSignal): Promise<WrittenWorkshopCopy> {
  signal?.throwIfAborted();
  validateWorkshopBooks(works, activeId);
  const now = Date.now();
  let estimate = 0;
  for (const work of works) {
    const size = estimateWorkCopy(validateArchiveData(work.data), now);
    if (size > WORK_COPY_BYTES) throw new Error('VELM_ARCHIVE_TOO_LARGE');
    estimate += size;
    if (estimate > WORKSHOP_CONTENT_BYTES) throw new Error('VELM_WORKSHOP_TOO_LARGE');
  }
  // Nothing the caller holds may change what is sealed; each copy is let go once its work is sealed.
  const copies: (ArchiveData | null)[] = works.map((work) => copyArchiveData(work.data));
  const sealed: Uint8Array[] = [];
  const books: { id: string; createdAt: number; archived: boolean; code: RecoveryCode; length: number }[] = [];
  let total = 0;
  for (let i = 0; i < works.length; i += 1) {
    signal?.throwIfAborted();
    const copy = await encryptWorkCopy(copies[i]!, signal);
    copies[i] = null;
    total += copy.bytes.length;
    if (total > WORKSHOP_CONTENT_BYTES) throw new Error('VELM_WORKSHOP_TOO_LARGE');
    sealed.push(copy.bytes);
    books.push({ id: works[i].id, createdAt: works[i].createdAt, archived: works[i].archived, code: copy.code, length: copy.bytes.length });
  }
  const createdAt = Date.now();
  const header = encoder.encode(JSON.stringify({ version: 1, createdAt, activeId, books }));
  total += 4 + header.length;
  if (total + ENVELOPE_BYTES > WORKSHOP_COPY_BYTES) throw new Error('VELM_WORKSHOP_TOO_LARGE');
  const plaintext = new Uint8Array(total);
  new DataView(plaintext.buffer).setUint32(0, header.length);
  plaintext.set(header, 4);
  let at = 4 + header.length;
  for (const bytes of sealed) {
    plaintext.set(bytes, at);
    at += bytes.length;
  }
  sealed.length = 0;
  const code = newWorkshopCode();
  const key = await workshopCodeKey(code);
  signal?.throwIfAborted();
  const bytes = await sealEnvelope(MAGIC, key, plaintext);
  signal?.throwIfAborted();
  return { bytes, code, count: works.length, createdAt };
}

/**
 * Opens a library copy with `code`, used as given (callers trim it), and every work in it. Fails with
 * `VELM_INVALID_WORKSHOP_ARCHIVE`, `VELM_INVALID_WORKSHOP_CODE` or an inner copy's own code;
 * authentication, UTF-8 and JSON failures and the signal's reason pass through.
 */
export async function openWorkshopCopy(bytes: Uint8Array, code: string, signal?: AbortSignal): Promise<DecodedWorkshopCopy> {
  signal?.throwIfAborted();
  if (!(bytes instanceof Uint8Array) || bytes.length < ENVELOPE_BYTES + 4 || bytes.length > WORKSHOP_COPY_BYTES || !hasMagic(bytes, MAGIC)) {
    throw invalid();
  }
  const file = bytes.slice();
  const key = await workshopCodeKey(code);
  signal?.throwIfAborted();
  const plain = await openEnvelope(MAGIC, key, file);
  signal?.throwIfAborted();

  const size = plain.length;
  if (size < 4) throw invalid();
  const headerLength = new DataView(plain.buffer, plain.byteOffset, plain.byteLength).getUint32(0);
  if (headerLength < 1 || headerLength > HEADER_BYTES || headerLength > size - 4) throw invalid();
  const header: unknown = JSON.parse(strictText.decode(plain.subarray(4, 4 + headerLength)));
  if (!isRecord(header) || !hasExactKeys(header, HEADER_KEYS)) throw invalid();
  const { createdAt, activeId, books } = header;
  if (header.version !== 1 || !isTime(createdAt) || !isUuidText(activeId) || !Array.isArray(books)) throw invalid();
  for (const book of books) {
    if (!isRecord(book) || !hasExactKeys(book, BOOK_KEYS) || !isRecoveryCodeText(book.code)) throw invalid();
    if (!Number.isSafeInteger(book.length) || (book.length as number) < 36 || (book.length as number) > WORK_COPY_BYTES) throw invalid();
  }
  validateWorkshopBooks(books, activeId);
  let filled = 4 + headerLength;
  for (const book of books as { length: number }[]) filled += book.length;
  if (filled !== size) throw invalid();

  // The slices are already private to this call: each is decoded where it lies.
  const opened: DecodedWorkshopCopy['books'] = [];
  const hashes = new Set<string>();
  let at = 4 + headerLength;
  for (const book of books as (WorkshopBook & { code: string; length: number })[]) {
    signal?.throwIfAborted();
    const archive = await decodeWorkCopy(plain.subarray(at, at + book.length), book.code, signal);
    at += book.length;
    if (hashes.has(archive.hash)) throw invalid();
    hashes.add(archive.hash);
    opened.push({ id: book.id, createdAt: book.createdAt, archived: book.archived, archive });
  }
  const hash = await sha256Hex(file);
  signal?.throwIfAborted();
  return { createdAt: createdAt as number, activeId: activeId as string, books: opened, hash };
}
