// Test page for the work journal: writes a journal as a Writer would, reads it back, and looks at every
// value IndexedDB holds, past the journal layer.
import * as Y from 'yjs';
import { encodeBase64Url } from '../../src/sync/encoding';
import { openJournal, replayUpdates } from '../../src/model/journal';

const encoder = new TextEncoder();

function request<T>(req: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
}

/** Types `words` into a scene, one saved update per word, then records a moment and the signing key. */
async function write(name: string, words: string[], label: string) {
  const journal = await openJournal(name);
  try {
    const doc = new Y.Doc();
    const updates: Uint8Array[] = [];
    doc.on('update', (update: Uint8Array) => updates.push(update));
    const text = doc.getText('scene');
    for (const word of words) text.insert(text.length, text.length ? ` ${word}` : word);
    for (const update of updates) await journal.append(update);
    const moment = await journal.history.mark('manual', label);
    await journal.identity();
    return { updates: updates.length, head: moment.head };
  } finally {
    journal.close();
  }
}

async function read(name: string) {
  const journal = await openJournal(name, { existingOnly: true });
  try {
    const doc = new Y.Doc();
    await replayUpdates(doc, await journal.load());
    const versions = await journal.history.list();
    const archive = await journal.archive.read();
    const signer = await journal.signingPublicKey();
    return {
      text: doc.getText('scene').toString(),
      versions: versions.map(({ head, kind, label }) => ({ head, kind, label })),
      heads: archive.updates.map((update) => update.head),
      signer: signer ? { type: signer.type, algorithm: signer.algorithm } : null,
    };
  } finally {
    journal.close();
  }
}

type Found = { database: string; store: string; key: string; path: string };

/** Every place in `value` where one of the needles shows as text, UTF-8 or UTF-16 bytes. */
function search(value: unknown, needles: string[], path: string, out: string[], seen = new Set<unknown>()) {
  if (value === null || value === undefined) return;
  if (typeof value === 'string') {
    if (needles.some((needle) => value.includes(needle))) out.push(path);
    return;
  }
  if (typeof value !== 'object' || seen.has(value)) return;
  seen.add(value);
  const view = ArrayBuffer.isView(value)
    ? new Uint8Array(value.buffer, value.byteOffset, value.byteLength)
    : value instanceof ArrayBuffer
      ? new Uint8Array(value)
      : null;
  if (view) {
    const forms = needles.flatMap((needle) => [encoder.encode(needle), utf16(needle)]);
    if (forms.some((form) => contains(view, form))) out.push(path);
    return;
  }
  if (value instanceof CryptoKey) return;
  for (const [key, inner] of Object.entries(value)) search(inner, needles, `${path}.${key}`, out, seen);
}

function utf16(text: string): Uint8Array {
  const out = new Uint8Array(text.length * 2);
  for (let i = 0; i < text.length; i += 1) {
    out[2 * i] = text.charCodeAt(i) & 0xff;
    out[2 * i + 1] = text.charCodeAt(i) >> 8;
  }
  return out;
}

function contains(haystack: Uint8Array, needle: Uint8Array): boolean {
  outer: for (let i = 0; i + needle.length <= haystack.length; i += 1) {
    for (let j = 0; j < needle.length; j += 1) if (haystack[i + j] !== needle[j]) continue outer;
    return true;
  }
  return false;
}

/** Reads every key and value of every store of every database of the origin. */
async function inspect(needles: string[]) {
  const found: Found[] = [];
  const records: { database: string; store: string; key: unknown; shape: string[]; version: unknown; iv: number; ciphertext: number }[] = [];
  const keys: { database: string; entry: string; type: string; extractable: boolean; algorithm: unknown; usages: string[] }[] = [];
  for (const info of await indexedDB.databases()) {
    const name = info.name!;
    const database = await request(indexedDB.open(name));
    try {
      for (const store of [...database.objectStoreNames]) {
        const tx = database.transaction(store);
        const [storeKeys, values] = await Promise.all([
          request(tx.objectStore(store).getAllKeys()),
          request(tx.objectStore(store).getAll()),
        ]);
        values.forEach((value, index) => {
          const key = storeKeys[index];
          const paths: string[] = [];
          search(key, needles, 'key', paths);
          search(value, needles, 'value', paths);
          for (const path of paths) found.push({ database: name, store, key: String(key), path });
          const describe = (entry: string, k: CryptoKey) =>
            keys.push({ database: name, entry, type: k.type, extractable: k.extractable, algorithm: k.algorithm, usages: [...k.usages] });
          if (value instanceof CryptoKey) describe(String(key), value);
          else if (value?.privateKey instanceof CryptoKey) describe(`${String(key)}.privateKey`, value.privateKey);
          else if (store === 'updates' || store === 'versions') {
            records.push({
              database: name,
              store,
              key,
              shape: Object.keys(value).sort(),
              version: value.version,
              iv: value.iv instanceof Uint8Array ? value.iv.length : -1,
              ciphertext: value.ciphertext instanceof Uint8Array ? value.ciphertext.length : -1,
            });
          }
        });
      }
    } finally {
      database.close();
    }
  }
  return { found, records, keys };
}

/** Tries an existing-only open of `name`; answers the refusal and the databases left afterwards. */
async function openMissing(name: string) {
  const error = await openJournal(name, { existingOnly: true }).then(
    (journal) => (journal.close(), 'opened'),
    (failure: Error) => failure.message,
  );
  return { error, names: (await indexedDB.databases()).map((info) => info.name) };
}

/** The raw public key of the journal's signing pair, created on first need. */
async function identityKey(name: string) {
  const journal = await openJournal(name);
  try {
    const pair = await journal.identity();
    return encodeBase64Url(new Uint8Array(await crypto.subtle.exportKey('raw', pair.publicKey)));
  } finally {
    journal.close();
  }
}

/** Stores `text` in clear in a database of its own, so the search can be shown to find clear text. */
async function storePlain(name: string, text: string) {
  const open = indexedDB.open(name, 1);
  open.onupgradeneeded = () => open.result.createObjectStore('plain');
  const database = await request(open);
  const tx = database.transaction('plain', 'readwrite');
  tx.objectStore('plain').put({ bytes: encoder.encode(text) }, 'note');
  await new Promise((resolve) => (tx.oncomplete = resolve));
  database.close();
}

Object.assign(globalThis, { velmJournalTest: { write, read, inspect, storePlain, openMissing, identityKey } });
document.body.dataset.ready = 'true';
