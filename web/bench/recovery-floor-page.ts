// The recovery bench's floor in Chromium: what opening a library copy cannot do without. Raw WebCrypto
// (every envelope opened, every file's SHA-256) and a replay of every work's updates into a fresh
// document, reading the layouts by hand.
import * as Y from 'yjs';
import { defaultPacing, replayUpdates } from '../src/model';

const text = new TextDecoder();

async function open(code: string, file: Uint8Array): Promise<Uint8Array> {
  const raw = Uint8Array.from(atob(code.slice(7).replace(/-/g, '+').replace(/_/g, '/') + '='), (c) => c.charCodeAt(0));
  const key = await crypto.subtle.importKey('raw', raw, { name: 'AES-GCM' }, false, ['decrypt']);
  const plain = await crypto.subtle.decrypt({ name: 'AES-GCM', iv: file.subarray(8, 20) as BufferSource, additionalData: file.subarray(0, 8) as BufferSource, tagLength: 128 }, key, file.subarray(20) as BufferSource);
  return new Uint8Array(plain);
}

const digest = (bytes: Uint8Array) => crypto.subtle.digest('SHA-256', bytes as BufferSource);

/** Opens the chosen file; answers the time of the crypto alone and of the crypto with the replays. */
async function floor(code: string): Promise<{ crypto: number; total: number }> {
  const chosen = (document.getElementById('file') as HTMLInputElement).files![0];
  let cryptoTime = 0;
  const start = performance.now();
  const file = new Uint8Array(await chosen.arrayBuffer());
  let mark = performance.now();
  const plain = await open(code, file);
  await digest(file);
  cryptoTime += performance.now() - mark;
  const view = new DataView(plain.buffer);
  const length = view.getUint32(0);
  const header = JSON.parse(text.decode(plain.subarray(4, 4 + length))) as { books: { code: string; length: number }[] };
  let at = 4 + length;
  for (const book of header.books) {
    const inner = plain.subarray(at, at + book.length);
    at += book.length;
    mark = performance.now();
    const work = await open(book.code, inner);
    await digest(inner);
    cryptoTime += performance.now() - mark;
    const bytes = new DataView(work.buffer);
    const headerLength = bytes.getUint32(0);
    const count = bytes.getUint32(4 + headerLength);
    const index = 8 + headerLength;
    let position = index + 12 * count;
    const updates: Uint8Array[] = [];
    for (let i = 0; i < count; i += 1) {
      const size = bytes.getUint32(index + 12 * i + 8);
      updates.push(work.subarray(position, position + size));
      position += size;
    }
    const doc = new Y.Doc();
    await replayUpdates(doc, updates, defaultPacing);
    doc.destroy();
  }
  return { crypto: cryptoTime, total: performance.now() - start };
}

Object.assign(globalThis, { velmRecoveryFloor: floor });
document.body.dataset.ready = 'true';
