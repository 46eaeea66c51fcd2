// The ZIP container of a Word file, checked strictly: only "word/document.xml", "word/styles.xml" and
// "word/numbering.xml" are ever inflated, each into a buffer of its declared size; every other entry is validated from its
// headers alone. All numbers are little-endian.
//
//   local header   50 4B 03 04, 30 bytes + name + extra, then the data (and a descriptor when bit 3)
//   central record 50 4B 01 02, 46 bytes + name + extra + comment
//   end record     50 4B 05 06, 22 bytes + comment, ending the file
import { crc32 } from '../crc32';
import { IMPORT_BROWSER, IMPORT_CONTENT, IMPORT_FILE_LIMIT, IMPORT_SIZE, importFailure } from './codes';

export const ARCHIVE_ENTRY_LIMIT = 2048;
export const ARCHIVE_TOTAL_LIMIT = 33_554_432;
const END_RECORD = 22;
const END_SEARCH = END_RECORD + 0xffff;
const CENTRAL_RECORD = 46;
const LOCAL_HEADER = 30;
const ALLOWED_FLAGS = 0x080e;
const DATA_DESCRIPTOR = 0x0008;

const DOCUMENT_PART = 'word/document.xml';
const STYLES_PART = 'word/styles.xml';
// Read only to tell numbering that shows no number (as LibreOffice links to its headings) from real lists.
const NUMBERING_PART = 'word/numbering.xml';
const PARTS = new Set([DOCUMENT_PART, STYLES_PART, NUMBERING_PART]);

export interface WordParts {
  document: string;
  /** The empty text when the archive has no styles part. */
  styles: string;
  /** The empty text when the archive has no numbering part. */
  numbering: string;
}

interface PartEntry {
  dataStart: number;
  compressedSize: number;
  size: number;
  method: number;
  crc: number;
}

const refused = () => importFailure(IMPORT_CONTENT);

const strictUtf8 = () => new TextDecoder('utf-8', { fatal: true, ignoreBOM: true });

function decodeName(bytes: Uint8Array): string {
  try {
    return strictUtf8().decode(bytes);
  } catch {
    throw refused();
  }
}

/** Non-empty, not absolute, no NUL or backslash, and, less one trailing "/", no empty, "." or ".." segment. */
function acceptableName(name: string): boolean {
  if (name === '' || name.includes('\0') || name.includes('\\') || name.startsWith('/')) return false;
  const path = name.endsWith('/') ? name.slice(0, -1) : name;
  return path.split('/').every((segment) => segment !== '' && segment !== '.' && segment !== '..');
}

function sameBytes(a: Uint8Array, b: Uint8Array): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i += 1) if (a[i] !== b[i]) return false;
  return true;
}

/** The position of the end record whose comment ends the file exactly. */
function findEndRecord(bytes: Uint8Array, view: DataView): number {
  const lowest = Math.max(0, bytes.length - END_SEARCH);
  for (let at = bytes.length - END_RECORD; at >= lowest; at -= 1) {
    if (view.getUint32(at, true) === 0x06054b50 && at + END_RECORD + view.getUint16(at + 20, true) === bytes.length) return at;
  }
  throw refused();
}

/**
 * Inflates raw deflate data into exactly `size` bytes: refused as soon as the output would pass it
 * and at the end unless it is filled. The stream is cancelled however it ends.
 */
async function inflateExactly(data: Uint8Array, size: number): Promise<Uint8Array> {
  let inflater: DecompressionStream;
  try {
    inflater = new DecompressionStream('deflate-raw');
  } catch {
    throw importFailure(IMPORT_BROWSER);
  }
  const reader = new Blob([data as Uint8Array<ArrayBuffer>]).stream().pipeThrough(inflater).getReader();
  const output = new Uint8Array(size);
  let filled = 0;
  try {
    for (;;) {
      let step: ReadableStreamReadResult<Uint8Array>;
      try {
        step = await reader.read();
      } catch {
        throw refused();
      }
      if (step.done) break;
      if (filled + step.value.length > size) throw refused();
      output.set(step.value, filled);
      filled += step.value.length;
    }
  } finally {
    void reader.cancel().catch(() => undefined);
  }
  if (filled !== size) throw refused();
  return output;
}

async function extract(bytes: Uint8Array, entry: PartEntry): Promise<string> {
  const data = bytes.subarray(entry.dataStart, entry.dataStart + entry.compressedSize);
  const content = entry.method === 0 ? data : await inflateExactly(data, entry.size);
  if (content.length !== entry.size || crc32(content) !== entry.crc) throw refused();
  let text: string;
  try {
    text = strictUtf8().decode(content);
  } catch {
    throw refused();
  }
  if (text.length > IMPORT_FILE_LIMIT) throw importFailure(IMPORT_SIZE);
  return text;
}

/**
 * The document, styles and numbering parts of a Word file, as text. Raises `VELM_IMPORT_SIZE` past a limit,
 * `VELM_IMPORT_BROWSER` without raw-deflate decompression, and `VELM_IMPORT_CONTENT` for anything
 * damaged, foreign or ambiguous.
 */
export async function readWordArchive(bytes: Uint8Array): Promise<WordParts> {
  if (bytes.length > IMPORT_FILE_LIMIT) throw importFailure(IMPORT_SIZE);
  if (bytes.length < END_RECORD) throw refused();
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const u16 = (at: number) => view.getUint16(at, true);
  const u32 = (at: number) => view.getUint32(at, true);

  const end = findEndRecord(bytes, view);
  const count = u16(end + 10);
  if (u16(end + 4) !== 0 || u16(end + 6) !== 0 || u16(end + 8) !== count || count > ARCHIVE_ENTRY_LIMIT) throw refused();
  const directory = u32(end + 16);
  if (directory + u32(end + 12) !== end) throw refused();

  const names = new Set<string>();
  const spans: Array<[number, number]> = [];
  const parts = new Map<string, PartEntry>();
  let total = 0;
  let at = directory;
  for (let index = 0; index < count; index += 1) {
    if (at + CENTRAL_RECORD > end || u32(at) !== 0x02014b50) throw refused();
    const flags = u16(at + 8);
    const method = u16(at + 10);
    const crc = u32(at + 16);
    const compressedSize = u32(at + 20);
    const size = u32(at + 24);
    const nameLength = u16(at + 28);
    const recordEnd = at + CENTRAL_RECORD + nameLength + u16(at + 30) + u16(at + 32);
    if (recordEnd > end) throw refused();
    if ((flags & ~ALLOWED_FLAGS) !== 0 || (method !== 0 && method !== 8) || u16(at + 34) !== 0) throw refused();
    const nameBytes = bytes.subarray(at + CENTRAL_RECORD, at + CENTRAL_RECORD + nameLength);
    const name = decodeName(nameBytes);
    if (names.has(name) || !acceptableName(name)) throw refused();
    names.add(name);
    total += size;
    if (total > ARCHIVE_TOTAL_LIMIT) throw importFailure(IMPORT_SIZE);

    const local = u32(at + 42);
    if (local + LOCAL_HEADER > directory || u32(local) !== 0x04034b50) throw refused();
    if (u16(local + 6) !== flags || u16(local + 8) !== method) throw refused();
    const localName = u16(local + 26);
    const dataStart = local + LOCAL_HEADER + localName + u16(local + 28);
    const dataEnd = dataStart + compressedSize;
    if (dataEnd > directory) throw refused();
    if (!sameBytes(bytes.subarray(local + LOCAL_HEADER, local + LOCAL_HEADER + localName), nameBytes)) throw refused();
    if ((flags & DATA_DESCRIPTOR) === 0 && (u32(local + 14) !== crc || u32(local + 18) !== compressedSize || u32(local + 22) !== size)) {
      throw refused();
    }
    spans.push([local, dataEnd]);
    if (PARTS.has(name)) {
      if (size > IMPORT_FILE_LIMIT) throw importFailure(IMPORT_SIZE);
      parts.set(name, { dataStart, compressedSize, size, method, crc });
    }
    at = recordEnd;
  }
  if (at !== end) throw refused();
  const documentEntry = parts.get(DOCUMENT_PART);
  if (!documentEntry) throw refused();
  spans.sort((a, b) => a[0] - b[0]);
  for (let index = 1; index < spans.length; index += 1) if (spans[index][0] < spans[index - 1][1]) throw refused();

  const optional = (name: string) => {
    const entry = parts.get(name);
    return entry ? extract(bytes, entry) : Promise.resolve('');
  };
  const document = await extract(bytes, documentEntry);
  const styles = await optional(STYLES_PART);
  return { document, styles, numbering: await optional(NUMBERING_PART) };
}
