// Reads an invitation from a QR image through the platform's barcode detector. The image's size is
// read from its header before anything is decoded, so a small file declaring a huge image is refused
// without being expanded.
import { parseInvitation } from '../../../shared/channel';

export const QR_FILE_LIMIT = 5_242_880;
export const QR_SIDE_LIMIT = 8192;
export const QR_PIXEL_LIMIT = 16_000_000;
export const QR_CODE_LIMIT = 64;
const TYPES = new Set(['image/png', 'image/jpeg', 'image/webp']);

interface Detected {
  rawValue: string;
}
interface Detector {
  detect(image: ImageBitmap): Promise<Detected[]>;
}
interface DetectorClass {
  new (options: { formats: string[] }): Detector;
  getSupportedFormats(): Promise<string[]>;
}

/** The platform's detector class when it reads QR codes; any failure of the test means none. */
export async function qrDetector(scope: object = globalThis): Promise<DetectorClass | undefined> {
  try {
    const detector = (scope as { BarcodeDetector?: DetectorClass }).BarcodeDetector;
    if (typeof detector !== 'function') return undefined;
    return (await detector.getSupportedFormats()).includes('qr_code') ? detector : undefined;
  } catch {
    return undefined;
  }
}

const u16be = (b: Uint8Array, at: number) => (b[at] << 8) | b[at + 1];
const u24le = (b: Uint8Array, at: number) => b[at] | (b[at + 1] << 8) | (b[at + 2] << 16);

/** Width and height as the file's header declares them, or undefined when the header cannot be read. */
export function declaredSize(bytes: Uint8Array): { width: number; height: number } | undefined {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (bytes.length >= 24 && bytes[0] === 0x89 && bytes[1] === 0x50 && bytes[2] === 0x4e && bytes[3] === 0x47) {
    return { width: view.getUint32(16), height: view.getUint32(20) };
  }
  if (bytes.length >= 4 && bytes[0] === 0xff && bytes[1] === 0xd8) {
    for (let at = 2; at + 9 < bytes.length; ) {
      if (bytes[at] !== 0xff) return undefined;
      const marker = bytes[at + 1];
      if (marker === 0xff) {
        at += 1;
        continue;
      }
      const isFrame = marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc;
      if (isFrame) return { height: u16be(bytes, at + 5), width: u16be(bytes, at + 7) };
      if (marker === 0xd8 || (marker >= 0xd0 && marker <= 0xd7)) {
        at += 2;
        continue;
      }
      at += 2 + u16be(bytes, at + 2);
    }
    return undefined;
  }
  const text = (from: number, to: number) => String.fromCharCode(...bytes.subarray(from, to));
  if (bytes.length >= 30 && text(0, 4) === 'RIFF' && text(8, 12) === 'WEBP') {
    const chunk = text(12, 16);
    if (chunk === 'VP8X') return { width: u24le(bytes, 24) + 1, height: u24le(bytes, 27) + 1 };
    if (chunk === 'VP8 ') return { width: view.getUint16(26, true) & 0x3fff, height: view.getUint16(28, true) & 0x3fff };
    if (chunk === 'VP8L') {
      const bits = view.getUint32(21, true);
      return { width: (bits & 0x3fff) + 1, height: ((bits >>> 14) & 0x3fff) + 1 };
    }
  }
  return undefined;
}

const tooLarge = ({ width, height }: { width: number; height: number }) =>
  width > QR_SIDE_LIMIT || height > QR_SIDE_LIMIT || width * height > QR_PIXEL_LIMIT;

/**
 * The one invitation a QR image holds. Fails with `VELM_QR_UNAVAILABLE` (no detector, an empty, too
 * large or foreign file), `VELM_QR_IMAGE_TOO_LARGE` or `VELM_INVALID_QR` (unreadable, no invitation,
 * several, or more than 64 codes).
 */
export async function readQrImage(file: Blob, scope: object = globalThis): Promise<string> {
  const Detector = await qrDetector(scope);
  if (!Detector || file.size === 0 || file.size > QR_FILE_LIMIT || !TYPES.has(file.type)) throw new Error('VELM_QR_UNAVAILABLE');
  const declared = declaredSize(new Uint8Array(await file.arrayBuffer()));
  if (!declared) throw new Error('VELM_INVALID_QR');
  if (tooLarge(declared)) throw new Error('VELM_QR_IMAGE_TOO_LARGE');
  let image: ImageBitmap;
  try {
    image = await createImageBitmap(file);
  } catch {
    throw new Error('VELM_INVALID_QR');
  }
  try {
    if (tooLarge(image)) throw new Error('VELM_QR_IMAGE_TOO_LARGE');
    const codes = await new Detector({ formats: ['qr_code'] }).detect(image);
    if (codes.length > QR_CODE_LIMIT) throw new Error('VELM_INVALID_QR');
    const found = new Set<string>();
    for (const code of codes) {
      try {
        parseInvitation(code.rawValue);
        found.add(code.rawValue.trim());
      } catch {
        // Other codes in the picture are not invitations.
      }
    }
    if (found.size !== 1) throw new Error('VELM_INVALID_QR');
    return [...found][0];
  } finally {
    image.close();
  }
}
