// QR images before any decoding: a PNG, JPEG or WebP header built with the sides it declares
// (sometimes followed by markers, sometimes damaged), read by `readQrImage` with a stand-in detector.
// The sides read must be the ones written; past the limits the image must be refused before
// `createImageBitmap` is ever called; every refusal is a VELM code.
import fc from 'fast-check';
import { QR_PIXEL_LIMIT, QR_SIDE_LIMIT, declaredSize, readQrImage } from '../../src/ui/panels/pairing/readQrImage';
import { isCleanRefusal, type FuzzTarget } from '../support';

export interface QrRecipe {
  kind: 'png' | 'jpeg' | 'webp-vp8x' | 'webp-vp8l';
  width: number;
  height: number;
  padding: number[];
  jpegMarkers: number;
  flips: { at: number; value: number }[];
}

function header({ kind, width, height, padding, jpegMarkers }: QrRecipe): Uint8Array {
  const bytes: number[] = [];
  const u32be = (v: number) => bytes.push((v >>> 24) & 255, (v >>> 16) & 255, (v >>> 8) & 255, v & 255);
  const u16be = (v: number) => bytes.push((v >>> 8) & 255, v & 255);
  const u24le = (v: number) => bytes.push(v & 255, (v >>> 8) & 255, (v >>> 16) & 255);
  const ascii = (s: string) => bytes.push(...[...s].map((c) => c.charCodeAt(0)));
  if (kind === 'png') {
    bytes.push(0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a);
    u32be(13);
    ascii('IHDR');
    u32be(width);
    u32be(height);
    bytes.push(8, 6, 0, 0, 0);
  } else if (kind === 'jpeg') {
    bytes.push(0xff, 0xd8);
    for (let i = 0; i < jpegMarkers; i += 1) {
      bytes.push(0xff, 0xe0 + (i % 16));
      u16be(6);
      bytes.push(1, 2, 3, 4);
    }
    bytes.push(0xff, 0xc0);
    u16be(17);
    bytes.push(8);
    u16be(height & 0xffff);
    u16be(width & 0xffff);
    bytes.push(3, 1, 0x11, 0, 2, 0x11, 1, 3, 0x11, 1);
  } else {
    ascii('RIFF');
    bytes.push(0, 0, 0, 0);
    ascii('WEBP');
    if (kind === 'webp-vp8x') {
      ascii('VP8X');
      bytes.push(10, 0, 0, 0, 0, 0, 0, 0);
      u24le(width - 1);
      u24le(height - 1);
    } else {
      ascii('VP8L');
      bytes.push(5, 0, 0, 0, 0x2f);
      const bits = ((width - 1) & 0x3fff) | (((height - 1) & 0x3fff) << 14);
      bytes.push(bits & 255, (bits >>> 8) & 255, (bits >>> 16) & 255, (bits >>> 24) & 255);
    }
    // A WebP file holds its picture after the header: never just the header.
    bytes.push(0, 0, 0, 0, 0, 0, 0, 0);
  }
  bytes.push(...padding);
  return Uint8Array.from(bytes);
}

const written = ({ kind, width, height }: QrRecipe) =>
  kind === 'jpeg' ? { width: width & 0xffff, height: height & 0xffff } : kind === 'webp-vp8l' ? { width: ((width - 1) & 0x3fff) + 1, height: ((height - 1) & 0x3fff) + 1 } : { width, height };

const TYPES = { png: 'image/png', jpeg: 'image/jpeg', 'webp-vp8x': 'image/webp', 'webp-vp8l': 'image/webp' } as const;

export const qrImageTarget: FuzzTarget<QrRecipe> = {
  name: 'qr_image',
  recipe: fc.record({
    kind: fc.constantFrom('png' as const, 'jpeg' as const, 'webp-vp8x' as const, 'webp-vp8l' as const),
    width: fc.oneof(fc.integer({ min: 1, max: 20_000 }), fc.constantFrom(1, 8192, 8193, 4000, 4001, 16_384)),
    height: fc.oneof(fc.integer({ min: 1, max: 20_000 }), fc.constantFrom(1, 8192, 8193, 4000, 4001, 16_384)),
    padding: fc.array(fc.integer({ min: 0, max: 255 }), { maxLength: 16 }),
    jpegMarkers: fc.nat(3),
    flips: fc.array(fc.record({ at: fc.nat(), value: fc.integer({ min: 0, max: 255 }) }), { maxLength: 2 }),
  }),
  async check(recipe) {
    const bytes = header(recipe);
    for (const { at, value } of recipe.flips) bytes[at % bytes.length] = value;
    const intact = recipe.flips.length === 0;
    const expected = written(recipe);
    const read = declaredSize(bytes);
    if (intact && (read?.width !== expected.width || read?.height !== expected.height)) {
      throw new Error(`read ${JSON.stringify(read)} from a header declaring ${JSON.stringify(expected)}`);
    }
    let decoded = 0;
    const scope = {
      BarcodeDetector: class {
        static async getSupportedFormats() {
          return ['qr_code'];
        }
        async detect() {
          return [];
        }
      },
    };
    const bitmap = globalThis.createImageBitmap;
    (globalThis as { createImageBitmap?: unknown }).createImageBitmap = async () => {
      decoded += 1;
      throw new Error('a stand-in decoder');
    };
    try {
      await readQrImage(new Blob([bytes as BlobPart], { type: TYPES[recipe.kind] }), scope);
      throw new Error('a header without a picture gave an invitation');
    } catch (error) {
      if (!isCleanRefusal(error)) throw new Error(`an unclear refusal: ${String(error)}`);
      const size = read ?? { width: 0, height: 0 };
      const large = size.width > QR_SIDE_LIMIT || size.height > QR_SIDE_LIMIT || size.width * size.height > QR_PIXEL_LIMIT;
      if (large && (decoded > 0 || (error as Error).message !== 'VELM_QR_IMAGE_TOO_LARGE')) throw new Error('a picture past the limits reached the decoder');
    } finally {
      (globalThis as { createImageBitmap?: unknown }).createImageBitmap = bitmap;
    }
  },
};
