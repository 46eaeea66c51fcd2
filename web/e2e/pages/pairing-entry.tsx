// Test page for reading invitations from QR images: a barcode detector stand-in over jsQR that reads a
// row of square tiles, and images made here from invitations and other codes.
import jsQR from 'jsqr';
import { generate } from 'lean-qr';
import { drawInvitation } from '../../src/ui/panels/pairing/InvitationQr';
import { readQrImage } from '../../src/ui/panels/pairing/readQrImage';

const TILE = 64;
let decodes = 0;

/** Reads one code per tile of TILE pixels, left to right, as a detector that finds several would. */
class TiledDetector {
  static async getSupportedFormats() {
    return ['qr_code'];
  }
  constructor(readonly options: { formats: string[] }) {}
  async detect(image: ImageBitmap) {
    decodes += 1;
    const canvas = new OffscreenCanvas(image.width, image.height);
    const context = canvas.getContext('2d')!;
    context.drawImage(image, 0, 0);
    const found: Array<{ rawValue: string }> = [];
    for (let x = 0; x + TILE <= image.width; x += TILE) {
      const tile = context.getImageData(x, 0, TILE, Math.min(TILE, image.height));
      const code = jsQR(tile.data, tile.width, tile.height);
      if (code) found.push({ rawValue: code.data });
    }
    return found;
  }
}

/** A PNG of tiles: each invitation drawn as the workshop draws it, each other text as a plain code. */
async function tiles(items: Array<{ invitation?: string; text?: string }>): Promise<Blob> {
  const canvas = document.createElement('canvas');
  canvas.width = TILE * items.length;
  canvas.height = TILE;
  const context = canvas.getContext('2d')!;
  context.fillStyle = '#fff';
  context.fillRect(0, 0, canvas.width, canvas.height);
  items.forEach((item, index) => {
    const tile = document.createElement('canvas');
    if (item.invitation) drawInvitation(tile, item.invitation);
    else generate(item.text ?? '').toCanvas(tile, { pad: 4 });
    context.drawImage(tile, index * TILE, 0);
  });
  return new Promise((done) => canvas.toBlob((blob) => done(blob!), 'image/png'));
}

async function blank(width: number, height: number): Promise<Blob> {
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  return new Promise((done) => canvas.toBlob((blob) => done(blob!), 'image/png'));
}

/** A PNG signature and header declaring 30,000 × 30,000 pixels, and nothing after it. */
function bomb(): Blob {
  const bytes = new Uint8Array(33);
  bytes.set([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 0x49, 0x48, 0x44, 0x52]);
  const view = new DataView(bytes.buffer);
  view.setUint32(16, 30_000);
  view.setUint32(20, 30_000);
  bytes.set([8, 6, 0, 0, 0], 24);
  return new Blob([bytes], { type: 'image/png' });
}

type Case = { kind: 'tiles'; items: Array<{ invitation?: string; text?: string }> } | { kind: 'blank'; width: number; height: number } | { kind: 'big' } | { kind: 'bomb' };

async function read(item: Case, detector = true): Promise<{ result: string; decodes: number }> {
  decodes = 0;
  const file =
    item.kind === 'tiles'
      ? await tiles(item.items)
      : item.kind === 'blank'
        ? await blank(item.width, item.height)
        : item.kind === 'big'
          ? new Blob([new Uint8Array(6_000_000)], { type: 'image/png' })
          : bomb();
  const scope = detector ? { BarcodeDetector: TiledDetector } : {};
  const result = await readQrImage(file, scope).catch((error: Error) => error.message);
  return { result, decodes };
}

Object.assign(globalThis, { velmQrTest: { read } });
document.body.dataset.ready = 'true';
