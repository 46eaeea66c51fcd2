// A stored (uncompressed) ZIP archive, written by hand. Every number is little-endian.
//
//   local header, per part (30 bytes, then the name and the data)
//     0  u32 0x04034b50   4  u16 version needed 20   6  u16 flags 0x0800 (UTF-8 names)
//     8  u16 method 0    10  u16 time 0             12  u16 date 33 (1 January 1980)
//    14  u32 CRC-32      18  u32 compressed size    22  u32 size   26  u16 name length   28  u16 extra 0
//   central record, per part (46 bytes, then the name)
//     0  u32 0x02014b50   4  u16 made by 20   6  u16 needed 20   8  u16 flags 0x0800   10 u16 method 0
//    12  u16 time 0      14  u16 date 33     16  u32 CRC-32     20  u32 compressed    24  u32 size
//    28  u16 name length 30..41 extra, comment, disk, internal and external attributes 0
//    42  u32 offset of the local header
//   end record (22 bytes)
//     0  u32 0x06054b50   4  u16 disk 0   6  u16 disk of the directory 0   8  u16 entries here
//    10  u16 entries     12  u32 directory size   16  u32 directory offset   20  u16 comment length 0

/** One file of the archive, its name and data already in UTF-8. */
export interface ZipPart {
  name: Uint8Array;
  data: Uint8Array;
}

const LOCAL = 30;
const CENTRAL = 46;
const END = 22;
const VERSION = 20;
const UTF8_NAMES = 0x0800;
const DATE_1980 = 33;

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

/** CRC-32 (ISO-HDLC: reflected polynomial EDB88320, initial value all ones, final inversion). */
export function crc32(bytes: Uint8Array): number {
  let crc = 0xffffffff;
  for (let i = 0; i < bytes.length; i++) crc = CRC_TABLE[(crc ^ bytes[i]) & 0xff] ^ (crc >>> 8);
  return (crc ^ 0xffffffff) >>> 0;
}

/** Bytes of the archive holding `parts`, counted before anything is written. */
export function storedZipSize(parts: readonly ZipPart[]): number {
  let size = END;
  for (const part of parts) size += LOCAL + CENTRAL + 2 * part.name.length + part.data.length;
  return size;
}

/**
 * The stored archive of `parts` in their order, in one buffer allocated once. Fails with
 * `VELM_EXPORT_LIMIT` when it would pass `limit` bytes.
 */
export function writeStoredZip(parts: readonly ZipPart[], limit: number): Uint8Array {
  const total = storedZipSize(parts);
  if (total > limit) throw new Error('VELM_EXPORT_LIMIT');
  const out = new Uint8Array(total);
  const view = new DataView(out.buffer);
  const offsets: number[] = [];
  const crcs: number[] = [];
  let at = 0;
  for (const { name, data } of parts) {
    const crc = crc32(data);
    offsets.push(at);
    crcs.push(crc);
    view.setUint32(at, 0x04034b50, true);
    view.setUint16(at + 4, VERSION, true);
    view.setUint16(at + 6, UTF8_NAMES, true);
    view.setUint16(at + 8, 0, true);
    view.setUint16(at + 10, 0, true);
    view.setUint16(at + 12, DATE_1980, true);
    view.setUint32(at + 14, crc, true);
    view.setUint32(at + 18, data.length, true);
    view.setUint32(at + 22, data.length, true);
    view.setUint16(at + 26, name.length, true);
    view.setUint16(at + 28, 0, true);
    out.set(name, at + LOCAL);
    out.set(data, at + LOCAL + name.length);
    at += LOCAL + name.length + data.length;
  }
  const directory = at;
  parts.forEach(({ name, data }, index) => {
    view.setUint32(at, 0x02014b50, true);
    view.setUint16(at + 4, VERSION, true);
    view.setUint16(at + 6, VERSION, true);
    view.setUint16(at + 8, UTF8_NAMES, true);
    view.setUint16(at + 10, 0, true);
    view.setUint16(at + 12, 0, true);
    view.setUint16(at + 14, DATE_1980, true);
    view.setUint32(at + 16, crcs[index], true);
    view.setUint32(at + 20, data.length, true);
    view.setUint32(at + 24, data.length, true);
    view.setUint16(at + 28, name.length, true);
    // Extra, comment, disk number and both attributes stay 0 from the allocation.
    view.setUint32(at + 42, offsets[index], true);
    out.set(name, at + CENTRAL);
    at += CENTRAL + name.length;
  });
  view.setUint32(at, 0x06054b50, true);
  view.setUint16(at + 8, parts.length, true);
  view.setUint16(at + 10, parts.length, true);
  view.setUint32(at + 12, at - directory, true);
  view.setUint32(at + 16, directory, true);
  return out;
}
