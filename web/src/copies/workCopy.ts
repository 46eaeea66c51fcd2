// The work copy: one work's journal (every update and saved moment), sealed under a recovery code.
//
// File: the envelope of ./envelope.ts with the magic "VELMPK2\n" ("VELMPK1\n" is read, never written),
// 40 to 33,554,432 bytes in all. Integers are big-endian.
//
// Plaintext, second generation (written):
//   offset          size    content
//   0               4       L, the header's length
//   4               L       UTF-8 JSON {version: 2, createdAt, versions: [{id, head, createdAt, kind, label}]}
//   4 + L           4       N, the number of updates, at least 1
//   8 + L           12 × N  index in journal order: head (8 bytes) and length (4 bytes) of each update
//   8 + L + 12N     rest    the N updates (Yjs encoding V1) back to back, nothing between or after
//
// Plaintext, first generation (read only):
//   0               4       L, at most 1,048,576
//   4               L       UTF-8 JSON {version: 1, createdAt, versions, updates: [{head, length}]}; other keys allowed
//   4 + L           rest    the updates back to back in the order of `updates`
import * as Y from 'yjs';
import {
  ARCHIVE_BYTES,
  ARCHIVE_UPDATES,
  ARCHIVE_VERSIONS,
  CHAPTER_CAPACITY,
  SCENE_CAPACITY,
  WORK_ORIGINS,
  defaultPacing,
  manuscriptText,
  readWork,
  replayUpdates,
  validateArchiveData,
  validateVersionRecord,
  type ArchiveData,
  type Pacing,
  type VersionRecord,
  type WorkDetails,
  type WorkDocument,
  type WorkView,
} from '../model';
import { sha256Hex } from '../shared/encoding';
import { isRecord } from '../shared/validators';
import { newRecoveryCode, recoveryCodeKey, type RecoveryCode } from './codes';
import { ENVELOPE_BYTES, hasMagic, magicBytes, openEnvelope, sealEnvelope } from './envelope';

export const WORK_COPY_MAGIC = 'VELMPK2\n';
export const LEGACY_WORK_COPY_MAGIC = 'VELMPK1\n';
/** The largest work copy file. */
export const WORK_COPY_BYTES = ARCHIVE_BYTES;
const SMALLEST_FILE = ENVELOPE_BYTES + 4;
const LEGACY_HEADER_BYTES = 1_048_576;
const LEGACY_UPDATES = 100_000;
const INDEX_ENTRY = 12;
const LATEST_TIME = 8_640_000_000_000_000;
const TITLE_UNITS = 160;
const SCENE_ID = /^[0-9a-f-]{36}$/;

const CURRENT = magicBytes(WORK_COPY_MAGIC);
const LEGACY = magicBytes(LEGACY_WORK_COPY_MAGIC);
const encoder = new TextEncoder();
const strictText = new TextDecoder('utf-8', { fatal: true });

/** An opened work copy. */
export interface DecodedWorkCopy {
  /** The copy's journal; update bytes are views into the one decrypted plaintext. */
  data: ArchiveData;
  title: string;
  createdAt: number;
  /** SHA-256 of the whole file as read: the copy's identity. */
  hash: string;
}

/** A sealed work copy and the code that opens it. */
export interface WrittenWorkCopy {
  bytes: Uint8Array;
  code: RecoveryCode;
}

const invalid = () => new Error('VELM_INVALID_ARCHIVE');

function checkTitle(value: unknown): boolean {
  return typeof value === 'string' && value.trim() !== '' && value.length <= TITLE_UNITS;
}

/**
 * The `WorkView` of a rebuilt copy, when the work is one the workshop can open: `VELM_WORK_CAPACITY` above
 * 2,000 chapters or 10,000 scenes, `VELM_INVALID_ARCHIVE` for a missing or malformed title, chapter or
 * scene; the failures of `readWork` pass through.
 */
export function checkCopiedWork(document: WorkDocument): WorkView {
  const view = readWork(document);
  if (view.chapters.length > CHAPTER_CAPACITY || view.scenes.length > SCENE_CAPACITY) throw new Error('VELM_WORK_CAPACITY');
  if (!checkTitle(view.title) || view.chapters.length === 0 || view.scenes.length === 0) throw invalid();
  const chapters = new Set<string>();
  for (const chapter of view.chapters) {
    if (!checkTitle(chapter) || chapters.has(chapter)) throw invalid();
    chapters.add(chapter);
  }
  // The read model turns stored ids, chapters and titles into texts; the copy must hold texts.
  const stored = document.getMap('work').get('scenes') as Y.Array<Y.Map<unknown>>;
  for (const scene of stored) {
    if (typeof scene.get('id') !== 'string' || typeof scene.get('chapter') !== 'string' || typeof scene.get('title') !== 'string') {
      throw invalid();
    }
  }
  const ids = new Set<string>();
  for (const scene of view.scenes) {
    if (!SCENE_ID.test(scene.id) || ids.has(scene.id)) throw invalid();
    ids.add(scene.id);
    if (!checkTitle(scene.chapter) || (!scene.trashed && !chapters.has(scene.chapter)) || !checkTitle(scene.title)) throw invalid();
  }
  return view;
}

/**
 * Rebuilds the work of `data` up to `head` (all of it without one) in a fresh document through
 * `replayUpdates`, and answers what `reader` makes of it. The document is destroyed afterwards.
 */
export async function replayCopy<T>(
  data: ArchiveData,
  head: number | undefined,
  reader: (document: WorkDocument) => T | Promise<T>,
  signal?: AbortSignal,
): Promise<T> {
  signal?.throwIfAborted();
  validateArchiveData(data);
  const document = new Y.Doc();
  try {
    const updates: Uint8Array[] = [];
    for (const update of data.updates) if (head === undefined || update.head <= head) updates.push(update.bytes);
    try {
      await replayUpdates(document, updates, defaultPacing, signal);
    } catch (error) {
      // Yjs's own decoding errors say nothing to the author: a damaged update is a damaged copy.
      if (signal?.aborted || (error instanceof Error && error.message.startsWith('VELM_'))) throw error;
      throw invalid();
    }
    const result = await reader(document);
    signal?.throwIfAborted();
    return result;
  } finally {
    document.destroy();
  }
}

const versionFields = ({ id, head, createdAt, kind, label }: VersionRecord): VersionRecord => ({ id, head, createdAt, kind, label });

/**
 * Seals `data` as a work copy under `code` (used as given, not trimmed) or under a new code. The work is
 * rebuilt and checked first, so a copy that would not open is never made. Fails with
 * `VELM_ARCHIVE_TOO_LARGE` when the file would exceed 33,554,432 bytes, `VELM_INVALID_ARCHIVE`,
 * `VELM_WORK_CAPACITY` or `VELM_INVALID_RECOVERY_CODE`.
 */
export async function encryptWorkCopy(data: ArchiveData, signal?: AbortSignal, code?: RecoveryCode): Promise<WrittenWorkCopy> {
  signal?.throwIfAborted();
  validateArchiveData(data);
  signal?.throwIfAborted();
  const header = encoder.encode(JSON.stringify({ version: 2, createdAt: Date.now(), versions: data.versions.map(versionFields) }));
  signal?.throwIfAborted();
  const count = data.updates.length;
  let size = 8 + header.length;
  for (const update of data.updates) size += INDEX_ENTRY + update.bytes.length;
  if (size + ENVELOPE_BYTES > WORK_COPY_BYTES) throw new Error('VELM_ARCHIVE_TOO_LARGE');
  signal?.throwIfAborted();
  const plaintext = new Uint8Array(size);
  const view = new DataView(plaintext.buffer);
  view.setUint32(0, header.length);
  plaintext.set(header, 4);
  view.setUint32(4 + header.length, count);
  signal?.throwIfAborted();
  const index = 8 + header.length;
  let at = index + INDEX_ENTRY * count;
  const laidOut: ArchiveData = { updates: [], versions: data.versions.map(versionFields) };
  for (let i = 0; i < count; i += 1) {
    signal?.throwIfAborted();
    const { head, bytes } = data.updates[i];
    view.setUint32(index + INDEX_ENTRY * i, Math.floor(head / 2 ** 32));
    view.setUint32(index + INDEX_ENTRY * i + 4, head >>> 0);
    view.setUint32(index + INDEX_ENTRY * i + 8, bytes.length);
    plaintext.set(bytes, at);
    laidOut.updates.push({ head, bytes: plaintext.subarray(at, at + bytes.length) });
    at += bytes.length;
  }
  signal?.throwIfAborted();
  // The check reads the bytes as they will be sealed, not the caller's.
  await replayCopy(laidOut, undefined, checkCopiedWork, signal);
  signal?.throwIfAborted();
  const used = code ?? newRecoveryCode();
  const key = await recoveryCodeKey(used);
  signal?.throwIfAborted();
  const bytes = await sealEnvelope(CURRENT, key, plaintext);
  signal?.throwIfAborted();
  return { bytes, code: used };
}

/** The decoder's yields: after every 64th entry, once 8 ms have passed since the last one. */
class Pacer {
  private started: number;
  constructor(
    private readonly pacing: Pacing,
    private readonly signal: AbortSignal | undefined,
  ) {
    this.started = pacing.now();
  }

  async after(done: number, total: number): Promise<void> {
    if (done % 64 !== 0 || done >= total || this.pacing.now() - this.started < 8) return;
    await this.pacing.pause();
    this.signal?.throwIfAborted();
    this.started = this.pacing.now();
  }
}

interface IndexEntry {
  head: unknown;
  length: unknown;
}

/**
 * Decodes a work copy from bytes the caller no longer changes. `pacing` is the decoder's clock and yield.
 * Used on the private copy of `openWorkCopy` and on the slices of a library copy's plaintext.
 */
export async function decodeWorkCopy(
  file: Uint8Array,
  code: unknown,
  signal: AbortSignal | undefined,
  pacing: Pacing = defaultPacing,
): Promise<DecodedWorkCopy> {
  signal?.throwIfAborted();
  const magic = hasMagic(file, CURRENT) ? CURRENT : hasMagic(file, LEGACY) ? LEGACY : null;
  if (magic === null || file.length < SMALLEST_FILE || file.length > WORK_COPY_BYTES) throw invalid();
  const generation = magic === CURRENT ? 2 : 1;
  const key = await recoveryCodeKey(typeof code === 'string' ? code.trim() : code);
  signal?.throwIfAborted();
  const plain = await openEnvelope(magic, key, file);
  signal?.throwIfAborted();

  const size = plain.length;
  if (size < 4) throw invalid();
  const bytes = new DataView(plain.buffer, plain.byteOffset, plain.byteLength);
  const headerLength = bytes.getUint32(0);
  if (headerLength > size - 4 || (generation === 1 && headerLength > LEGACY_HEADER_BYTES)) throw invalid();
  const header: unknown = JSON.parse(strictText.decode(plain.subarray(4, 4 + headerLength)));
  if (!isRecord(header) || header.version !== generation) throw invalid();
  const { createdAt, versions } = header;
  if (!Number.isSafeInteger(createdAt) || (createdAt as number) < 0 || (createdAt as number) > LATEST_TIME) throw invalid();
  if (!Array.isArray(versions) || versions.length > ARCHIVE_VERSIONS) throw invalid();
  if (generation === 2 && (Object.keys(header).length !== 3 || 'updates' in header)) throw invalid();

  let count: number;
  let entry: (i: number) => IndexEntry | undefined;
  let start: number;
  if (generation === 1) {
    const listed = header.updates;
    if (!Array.isArray(listed) || listed.length < 1 || listed.length > LEGACY_UPDATES) throw invalid();
    count = listed.length;
    entry = (i) => (isRecord(listed[i]) ? (listed[i] as unknown as IndexEntry) : undefined);
    start = 4 + headerLength;
  } else {
    if (8 + headerLength > size) throw invalid();
    count = bytes.getUint32(4 + headerLength);
    if (count < 1 || count > ARCHIVE_UPDATES || count > Math.floor((size - 8 - headerLength) / 13)) throw invalid();
    const index = 8 + headerLength;
    entry = (i) => {
      const at = index + INDEX_ENTRY * i;
      return { head: bytes.getUint32(at) * 2 ** 32 + bytes.getUint32(at + 4), length: bytes.getUint32(at + 8) };
    };
    start = index + INDEX_ENTRY * count;
  }

  const records: VersionRecord[] = [];
  const ids = new Set<string>();
  const unmatched = new Set<number>();
  for (const version of versions) {
    const record = validateVersionRecord(version);
    if (ids.has(record.id)) throw invalid();
    ids.add(record.id);
    unmatched.add(record.head);
    records.push(versionFields(record));
  }

  const pacer = new Pacer(pacing, signal);
  let position = start;
  let previous = 0;
  for (let i = 0; i < count; ) {
    signal?.throwIfAborted();
    const item = entry(i);
    if (item === undefined) throw invalid();
    const { head, length } = item;
    if (!Number.isSafeInteger(head) || (head as number) <= previous) throw invalid();
    if (!Number.isSafeInteger(length) || (length as number) < 1 || (length as number) > size - position) throw invalid();
    previous = head as number;
    position += length as number;
    unmatched.delete(previous);
    i += 1;
    await pacer.after(i, count);
  }
  if (position !== size || unmatched.size > 0) throw invalid();

  const updates: ArchiveData['updates'] = [];
  position = start;
  for (let i = 0; i < count; ) {
    signal?.throwIfAborted();
    const { head, length } = entry(i) as { head: number; length: number };
    updates.push({ head, bytes: plain.subarray(position, position + length) });
    position += length;
    i += 1;
    await pacer.after(i, count);
  }
  if (position !== size) throw invalid();

  const data: ArchiveData = { updates, versions: records };
  const view = await replayCopy(data, undefined, checkCopiedWork, signal);
  const hash = await sha256Hex(file);
  signal?.throwIfAborted();
  return { data, title: view.title, createdAt: createdAt as number, hash };
}

/**
 * Opens a work copy of either generation with `code`, trimmed of surrounding whitespace. The caller's
 * buffer may change afterwards. Fails with `VELM_INVALID_ARCHIVE`, `VELM_INVALID_RECOVERY_CODE`,
 * `VELM_INVALID_VERSION`, `VELM_ARCHIVE_TOO_LARGE` or `VELM_WORK_CAPACITY`; authentication, UTF-8 and
 * JSON failures and the signal's reason pass through.
 */
export function openWorkCopy(bytes: Uint8Array, code: string, signal?: AbortSignal): Promise<DecodedWorkCopy> {
  try {
    signal?.throwIfAborted();
    if (!(bytes instanceof Uint8Array) || bytes.length < SMALLEST_FILE || bytes.length > WORK_COPY_BYTES) throw invalid();
    return decodeWorkCopy(bytes.slice(), code, signal);
  } catch (error) {
    return Promise.reject(error);
  }
}

/** Applies the copy's updates up to the version `versionId` (all without one) and reads the work. */
function readCopyAt<T>(copy: DecodedWorkCopy, versionId: string | undefined, read: (view: WorkView) => T): T {
  let head = Infinity;
  if (versionId !== undefined) {
    const version = copy.data.versions.find((record) => record.id === versionId);
    if (version === undefined) throw new Error('VELM_VERSION_NOT_FOUND');
    head = version.head;
  }
  const document = new Y.Doc();
  try {
    for (const update of copy.data.updates) if (update.head <= head) Y.applyUpdate(document, update.bytes, WORK_ORIGINS.recovery);
    return read(readWork(document));
  } finally {
    document.destroy();
  }
}

/**
 * The Markdown manuscript of an opened copy as it stood at version `versionId`, or in its last state;
 * fails with `VELM_VERSION_NOT_FOUND` for an id the copy does not hold.
 */
export function copyManuscriptText(copy: DecodedWorkCopy, versionId?: string): string {
  return readCopyAt(copy, versionId, manuscriptText);
}

/** The title of an opened copy's work, and a copy of its details when it has any. */
export function copySummary(copy: DecodedWorkCopy): { title: string; details?: WorkDetails } {
  return readCopyAt(copy, undefined, (view) => (view.details ? { title: view.title, details: { ...view.details } } : { title: view.title }));
}
