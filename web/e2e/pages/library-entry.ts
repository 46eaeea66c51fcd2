// Test page for the Library: opens the workshop as page start-up will, binds a plain text area to the
// first scene of the open work so that real keystrokes reach the Writer, and looks at what IndexedDB holds.
import { Library } from '../../src/model/library';

const encoder = new TextEncoder();
let library: Library;

function request<T>(req: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
}

/** Binds the text area to the open work's first scene: typed text goes into the shared text. */
function bindScene(area: HTMLTextAreaElement) {
  const text = () => library.writer.work.scenes[0].text;
  area.value = text().toString();
  area.oninput = (event) => {
    const input = event as InputEvent;
    if (input.inputType === 'insertText' && input.data) {
      text().insert(area.selectionStart - input.data.length, input.data);
    }
  };
}

function showState() {
  document.body.dataset.save = library.writer.state;
}

async function start() {
  // The samples have a test of their own; here the catalog holds only the author's works.
  library = await Library.open({ installExample: async () => undefined });
  const area = document.createElement('textarea');
  area.name = 'scene';
  document.getElementById('app')!.append(area);
  bindScene(area);
  let unsubscribe = library.writer.subscribe(showState);
  library.subscribe(() => {
    unsubscribe();
    unsubscribe = library.writer.subscribe(showState);
    showState();
  });
  showState();
  document.body.dataset.ready = 'true';
}

function state() {
  const work = library.writer.work;
  return {
    activeId: library.activeId,
    books: library.books.map(({ id, title, legacy, ready, archived }) => ({ id, title, legacy, ready, archived })),
    work: {
      title: work.title,
      chapters: work.chapters.map((id) => work.chapterTitles[id] ?? id),
      scenes: work.scenes.map((scene) => ({ title: scene.title, text: scene.text.toString() })),
    },
  };
}

async function create(title: string, chapter: string, scene: string) {
  const id = await library.create(title, chapter, scene);
  bindScene(document.querySelector('textarea')!);
  return id;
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

/** Whether one of the needles shows in `value` as text, UTF-8 or UTF-16 bytes, at any depth. */
function shows(value: unknown, needles: string[], seen = new Set<unknown>()): boolean {
  if (typeof value === 'string') return needles.some((needle) => value.includes(needle));
  if (typeof value !== 'object' || value === null || seen.has(value) || value instanceof CryptoKey) return false;
  seen.add(value);
  if (ArrayBuffer.isView(value) || value instanceof ArrayBuffer) {
    const bytes = ArrayBuffer.isView(value)
      ? new Uint8Array(value.buffer, value.byteOffset, value.byteLength)
      : new Uint8Array(value);
    return needles.some((needle) => contains(bytes, encoder.encode(needle)) || contains(bytes, utf16(needle)));
  }
  return Object.values(value).some((inner) => shows(inner, needles, seen));
}

/** Every value of the catalog's "books" store, and the places in the origin's databases that show a needle. */
async function inspect(needles: string[]) {
  const books: { key: string; shape: string[]; version: unknown; iv: number; ciphertext: number }[] = [];
  const found: string[] = [];
  for (const info of await indexedDB.databases()) {
    const database = await request(indexedDB.open(info.name!));
    try {
      for (const store of [...database.objectStoreNames]) {
        const transaction = database.transaction(store);
        const [keys, values] = await Promise.all([
          request(transaction.objectStore(store).getAllKeys()),
          request(transaction.objectStore(store).getAll()),
        ]);
        values.forEach((value, index) => {
          if (shows(keys[index], needles) || shows(value, needles)) found.push(`${info.name}/${store}/${String(keys[index])}`);
          if (info.name === 'velm-library-local-v1' && store === 'books') {
            books.push({
              key: String(keys[index]),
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
  return { books, found };
}

/** Stores a marker in clear in a database of its own, to show that `inspect` finds clear text. */
async function storePlain(text: string) {
  const open = indexedDB.open('velm-test-plain', 1);
  open.onupgradeneeded = () => open.result.createObjectStore('plain');
  const database = await request(open);
  const transaction = database.transaction('plain', 'readwrite');
  transaction.objectStore('plain').put({ bytes: encoder.encode(text) }, 'note');
  await new Promise((resolve) => (transaction.oncomplete = resolve));
  database.close();
}

(globalThis as unknown as { velmLibraryTest: unknown }).velmLibraryTest = { state, create, inspect, storePlain };
void start().catch((error: unknown) => {
  document.body.dataset.failure = error instanceof Error ? error.message : String(error);
});
