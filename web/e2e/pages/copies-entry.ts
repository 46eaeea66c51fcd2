// Test page for the copy formats: seals works built with bare Yjs calls and opens copies made elsewhere,
// with the browser's own Web Crypto. Bytes cross the page boundary as base64url.
import * as Y from 'yjs';
import { decodeBase64Url, encodeBase64Url } from '../../src/shared/encoding';
import { copyManuscriptText, encryptWorkCopy, encryptWorkshopCopy, openWorkCopy, openWorkshopCopy } from '../../src/copies';
import type { ArchiveData } from '../../src/model';
import { oneSceneWork, refusal } from '../../src/copies/fixtures/browserSafe';

const LIMIT = 1 << 26;
const toText = (bytes: Uint8Array) => encodeBase64Url(bytes);
const toBytes = (text: string) => decodeBase64Url(text, LIMIT);

/** The journal of a one-chapter work titled `title`: the work, then one update per word typed. */
function journal(title: string, words: string[]): ArchiveData {
  const { document, text } = oneSceneWork(title);
  const updates: Uint8Array[] = [Y.encodeStateAsUpdate(document)];
  document.on('update', (update: Uint8Array) => updates.push(update));
  for (const word of words) text.insert(text.length, `${word} `);
  document.destroy();
  const heads = updates.map((_, i) => 2 * i + 1);
  return {
    updates: updates.map((bytes, i) => ({ head: heads[i], bytes })),
    versions: [{ id: crypto.randomUUID(), head: heads[0], createdAt: Date.now(), kind: 'opening', label: 'Ouverture' }],
  };
}

const plain = (data: ArchiveData) => data.updates.map(({ head, bytes }) => ({ head, bytes: toText(bytes) }));

const api = {
  /** Seals a work, and a library of two works, and answers the files, codes and updates as sealed. */
  async seal() {
    const work = journal('Le phare', ['Il', 'pleuvait']);
    const written = await encryptWorkCopy(work);
    const ids = [crypto.randomUUID(), crypto.randomUUID()];
    const works = [
      { id: ids[0], createdAt: 1, archived: false, data: journal('Première', ['Aube']) },
      { id: ids[1], createdAt: 2, archived: true, data: journal('Seconde', ['Soir', 'tombant']) },
    ];
    const library = await encryptWorkshopCopy(works, ids[0]);
    return {
      work: { file: toText(written.bytes), code: written.code, updates: plain(work) },
      library: { file: toText(library.bytes), code: library.code, activeId: ids[0], works: works.map((w) => ({ id: w.id, updates: plain(w.data) })) },
    };
  },
  /** Opens a work copy; answers its title, manuscript and updates. */
  async openWork(file: string, code: string) {
    const copy = await openWorkCopy(toBytes(file), code);
    return { title: copy.title, createdAt: copy.createdAt, manuscript: copyManuscriptText(copy), updates: plain(copy.data) };
  },
  /** Opens a library copy; answers each work's id and title. */
  async openLibrary(file: string, code: string) {
    const library = await openWorkshopCopy(toBytes(file), code);
    return { activeId: library.activeId, books: library.books.map((book) => ({ id: book.id, archived: book.archived, title: book.archive.title })) };
  },
  /** The code or error name with which a work copy is refused. */
  refuseWork: (file: string, code: string) => refusal(Promise.resolve().then(() => openWorkCopy(toBytes(file), code))),
};

(globalThis as unknown as { velmCopiesTest: typeof api }).velmCopiesTest = api;
document.body.dataset.ready = 'true';
