import { Zip, ZipDeflate, zipSync, type Zippable } from 'fflate';
import { describe, expect, it } from 'vitest';
import { crc32 } from '../crc32';
import { readWordArchive } from './wordArchive';

const encode = (text: string) => new TextEncoder().encode(text);
const DOCUMENT = '<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body/></w:document>';
const STYLES = '<w:styles xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"/>';

/** A Word-like archive: the two parts deflated unless `level` says otherwise, and any other entries. */
function archive(extra: Zippable = {}, level: 0 | 6 = 6): Uint8Array {
  return zipSync({ '[Content_Types].xml': encode('<Types/>'), 'word/document.xml': encode(DOCUMENT), 'word/styles.xml': encode(STYLES), ...extra }, { level });
}

/** Where an entry's central record and local header start (archives written without a comment). */
function locate(bytes: Uint8Array, name: string): { central: number; local: number } {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const end = bytes.length - 22;
  let at = view.getUint32(end + 16, true);
  while (at < end) {
    const nameLength = view.getUint16(at + 28, true);
    const entryName = new TextDecoder().decode(bytes.subarray(at + 46, at + 46 + nameLength));
    if (entryName === name) return { central: at, local: view.getUint32(at + 42, true) };
    at += 46 + nameLength + view.getUint16(at + 30, true) + view.getUint16(at + 32, true);
  }
  throw new Error(`no entry ${name}`);
}

// Offsets of a field in the central record and in the local header.
const FIELDS = { flags: [8, 6], crc: [16, 14], compressed: [20, 18], size: [24, 22] } as const;

/** Sets a field of an entry in its central record, its local header, or both. */
function patch(bytes: Uint8Array, name: string, field: keyof typeof FIELDS, value: (old: number) => number, where: 'both' | 'central' | 'local' = 'both') {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const { central, local } = locate(bytes, name);
  const wide = field !== 'flags';
  const targets = [where !== 'local' && central + FIELDS[field][0], where !== 'central' && local + FIELDS[field][1]].filter((at) => at !== false);
  for (const at of targets) {
    if (wide) view.setUint32(at, value(view.getUint32(at, true)) >>> 0, true);
    else view.setUint16(at, value(view.getUint16(at, true)), true);
  }
  return bytes;
}

/** Renames an entry in both headers; the new name has the same length. */
function rename(bytes: Uint8Array, from: string, to: string) {
  const { central, local } = locate(bytes, from);
  bytes.set(encode(to), central + 46);
  bytes.set(encode(to), local + 30);
  return bytes;
}

/** The archive with `comment` appended as its archive comment. */
function withComment(bytes: Uint8Array, comment: Uint8Array): Uint8Array {
  const out = new Uint8Array(bytes.length + comment.length);
  out.set(bytes);
  out.set(comment, bytes.length);
  new DataView(out.buffer).setUint16(bytes.length - 22 + 20, comment.length, true);
  return out;
}

/** The document part written by a streaming zipper: data-descriptor flag, zero sizes in its local header. */
function streamed(text: string): Uint8Array {
  const chunks: Uint8Array[] = [];
  const zip = new Zip((error, chunk) => {
    if (error) throw error;
    chunks.push(chunk);
  });
  const entry = new ZipDeflate('word/document.xml', { level: 6 });
  zip.add(entry);
  entry.push(encode(text), true);
  zip.end();
  const out = new Uint8Array(chunks.reduce((sum, chunk) => sum + chunk.length, 0));
  let at = 0;
  for (const chunk of chunks) {
    out.set(chunk, at);
    at += chunk.length;
  }
  // fflate leaves the flag out of the central record; writers that use descriptors set it in both.
  return patch(out, 'word/document.xml', 'flags', (v) => v | 8, 'central');
}

const read = async (bytes: Uint8Array) => {
  try {
    return await readWordArchive(bytes);
  } catch (error) {
    return (error as Error).message;
  }
};

describe('readWordArchive', () => {
  it.each<[string, () => Uint8Array]>([
    ['deflated parts', () => archive()],
    ['stored parts', () => archive({}, 0)],
    // The first signature met from the end is inside the comment, and its own comment length does not end the file.
    ['an end signature inside the archive comment', () => withComment(archive(), new Uint8Array([0x50, 0x4b, 0x05, 0x06, ...new Array(18).fill(7), 1, 2, 3]))],
    ['directory entries and other parts beside them', () => archive({ 'word/': new Uint8Array(), 'word/media/x.bin': new Uint8Array(500) })],
  ])('reads %s', async (_name, make) => {
    expect(await read(make())).toEqual({ document: DOCUMENT, styles: STYLES, numbering: '' });
  });

  it('reads an entry with a data descriptor whose local header holds zero sizes, and no styles part as the empty text', async () => {
    const bytes = streamed(DOCUMENT);
    expect(new DataView(bytes.buffer).getUint32(18, true)).toBe(0);
    expect(await read(bytes)).toEqual({ document: DOCUMENT, styles: '', numbering: '' });
  });

  it('reads the numbering part beside the others', async () => {
    expect(await read(archive({ 'word/numbering.xml': encode('<w:numbering/>') }))).toEqual({ document: DOCUMENT, styles: STYLES, numbering: '<w:numbering/>' });
  });

  it.each<[string, () => Uint8Array, string]>([
    ['fewer than 22 bytes', () => new Uint8Array(21), 'VELM_IMPORT_CONTENT'],
    ['more than 8 MiB', () => new Uint8Array(8_388_609), 'VELM_IMPORT_SIZE'],
    ['a truncated end record', () => archive().slice(0, -1), 'VELM_IMPORT_CONTENT'],
    ['no document part', () => zipSync({ 'word/styles.xml': encode(STYLES) }), 'VELM_IMPORT_CONTENT'],
    ['a duplicate name', () => rename(archive({ 'word/documenX.xml': encode(DOCUMENT) }), 'word/documenX.xml', 'word/document.xml'), 'VELM_IMPORT_CONTENT'],
    ['a ".." segment', () => archive({ 'word/../x.xml': encode('x') }), 'VELM_IMPORT_CONTENT'],
    ['a "." segment', () => archive({ 'word/./x.xml': encode('x') }), 'VELM_IMPORT_CONTENT'],
    ['an empty segment', () => archive({ 'word//x.xml': encode('x') }), 'VELM_IMPORT_CONTENT'],
    ['an absolute name', () => archive({ '/x.xml': encode('x') }), 'VELM_IMPORT_CONTENT'],
    ['a backslash', () => archive({ 'word\\x.xml': encode('x') }), 'VELM_IMPORT_CONTENT'],
    ['an encrypted entry', () => patch(archive(), 'word/styles.xml', 'flags', (v) => v | 1), 'VELM_IMPORT_CONTENT'],
    ['local flags other than the central ones', () => patch(archive(), 'word/styles.xml', 'flags', (v) => v | 0x800, 'local'), 'VELM_IMPORT_CONTENT'],
    ['a local size other than the central one', () => patch(archive(), 'word/styles.xml', 'size', (v) => v + 1, 'local'), 'VELM_IMPORT_CONTENT'],
    // The other entry's data now runs into the document's local header; only the span check sees it.
    ['overlapping spans', () => patch(zipSync({ 'a.bin': new Uint8Array(64), 'word/document.xml': encode(DOCUMENT) }, { level: 0 }), 'a.bin', 'compressed', (v) => v + 40), 'VELM_IMPORT_CONTENT'],
    ['a CRC mismatch', () => patch(archive(), 'word/document.xml', 'crc', (v) => v ^ 1), 'VELM_IMPORT_CONTENT'],
    ['a stored part shorter than declared', () => patch(archive({}, 0), 'word/document.xml', 'size', (v) => v + 1), 'VELM_IMPORT_CONTENT'],
    ['a deflate bomb declaring a small size', () => {
      const text = `${DOCUMENT}${' '.repeat(6_000_000)}`;
      const bytes = zipSync({ 'word/document.xml': encode(text) }, { level: 9 });
      return patch(patch(bytes, 'word/document.xml', 'size', () => 1000), 'word/document.xml', 'crc', () => crc32(encode(text).subarray(0, 1000)));
    }, 'VELM_IMPORT_CONTENT'],
    ['a part declared above 8 MiB', () => patch(archive(), 'word/styles.xml', 'size', () => 8_388_609), 'VELM_IMPORT_SIZE'],
    ['a damaged numbering part', () => patch(archive({ 'word/numbering.xml': encode('<n/>') }), 'word/numbering.xml', 'crc', (v) => v ^ 1), 'VELM_IMPORT_CONTENT'],
    ['sizes adding up past 32 MiB', () => patch(archive({ 'a.bin': new Uint8Array(8), 'b.bin': new Uint8Array(8) }), 'a.bin', 'size', () => 33_554_432), 'VELM_IMPORT_SIZE'],
    ['damaged deflate data', () => {
      const bytes = archive();
      const { local } = locate(bytes, 'word/document.xml');
      bytes.fill(0xff, local + 30 + 'word/document.xml'.length, local + 40 + 'word/document.xml'.length);
      return bytes;
    }, 'VELM_IMPORT_CONTENT'],
    ['a part that is not UTF-8', () => zipSync({ 'word/document.xml': new Uint8Array([0x3c, 0xff, 0x3e]) }), 'VELM_IMPORT_CONTENT'],
    ['a method other than stored or deflated', () => {
      const bytes = archive({}, 0);
      const { central, local } = locate(bytes, 'word/styles.xml');
      bytes[central + 10] = 12;
      bytes[local + 8] = 12;
      return bytes;
    }, 'VELM_IMPORT_CONTENT'],
  ])('refuses %s', async (_name, make, code) => {
    expect(await read(make())).toBe(code);
  });
});
