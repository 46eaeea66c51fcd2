// What the test pages share to look at every value IndexedDB holds, past the journal and catalog layers,
// and to show that the search does find clear text.
const encoder = new TextEncoder();

export function request<T>(req: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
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

/** Adds to `out` every place below `path` in `value` where one of the needles shows as text, UTF-8 or UTF-16 bytes. */
export function search(value: unknown, needles: string[], path: string, out: string[], seen = new Set<unknown>()) {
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

/** Whether one of the needles shows in `value` at any depth. */
export function shows(value: unknown, needles: string[]): boolean {
  const out: string[] = [];
  search(value, needles, '', out);
  return out.length > 0;
}

export interface StoredValue {
  database: string;
  store: string;
  key: IDBValidKey;
  /** As IndexedDB hands it back: any record of any store. */
  value: any;
}

/** Hands every key and value of every store of every database of the origin to `visit`. */
export async function eachStoredValue(visit: (entry: StoredValue) => void): Promise<void> {
  for (const info of await indexedDB.databases()) {
    const name = info.name!;
    const database = await request(indexedDB.open(name));
    try {
      for (const store of [...database.objectStoreNames]) {
        const tx = database.transaction(store);
        const [keys, values] = await Promise.all([request(tx.objectStore(store).getAllKeys()), request(tx.objectStore(store).getAll())]);
        values.forEach((value, index) => visit({ database: name, store, key: keys[index], value }));
      }
    } finally {
      database.close();
    }
  }
}

/** The outline of a sealed record: its field names, format version, and the lengths of its IV and ciphertext. */
export function sealedShape(value: any) {
  return {
    shape: Object.keys(value).sort(),
    version: value.version as unknown,
    iv: value.iv instanceof Uint8Array ? value.iv.length : -1,
    ciphertext: value.ciphertext instanceof Uint8Array ? value.ciphertext.length : -1,
  };
}

/** Stores `text` in clear in a database of its own, so the search can be shown to find clear text. */
export async function storePlain(name: string, text: string) {
  const open = indexedDB.open(name, 1);
  open.onupgradeneeded = () => open.result.createObjectStore('plain');
  const database = await request(open);
  const tx = database.transaction('plain', 'readwrite');
  tx.objectStore('plain').put({ bytes: encoder.encode(text) }, 'note');
  await new Promise((resolve) => (tx.oncomplete = resolve));
  database.close();
}
