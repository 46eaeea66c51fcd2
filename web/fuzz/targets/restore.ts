// Restoring opened work copies into a real Library on fake-indexeddb. The copy comes from a recipe
// (a real work's journal, header fields replaced, bytes changed, sealed under a known code); what the
// decoder accepts is restored. A refused restore must leave every database byte-identical; an
// accepted one must open the restored work with the copy's manuscript.
import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import fc from 'fast-check';
import { Library } from '../../src/model';
import { copyManuscriptText, openWorkCopy } from '../../src/copies/workCopy';
import { restoreArchive } from '../../src/copies/libraryCopies';
import { manuscriptText } from '../../src/model/manuscript';
import { MAGIC, seal, workPlaintext } from '../../src/copies/fixtures/copyFiles.mjs';
import { workArchive } from '../../src/copies/fixtures/works';
import { baseFixture } from '../../src/model/fixtures/base';
import { isCleanRefusal, type FuzzTarget } from '../support-core';

const CODE = 'VELMR1.' + 'A'.repeat(42) + 'E';

/** Every record of every database, in order: what "nothing stored changed" is checked against. */
async function dump(factory: IDBFactory): Promise<string> {
  const out: unknown[] = [];
  for (const { name } of await factory.databases()) {
    const db = await new Promise<IDBDatabase>((ok, fail) => {
      const request = factory.open(name!);
      request.onsuccess = () => ok(request.result);
      request.onerror = () => fail(request.error);
    });
    for (const store of [...db.objectStoreNames].sort()) {
      const rows = await new Promise<unknown[]>((ok, fail) => {
        const request = db.transaction(store, 'readonly').objectStore(store).getAll();
        request.onsuccess = () => ok(request.result);
        request.onerror = () => fail(request.error);
      });
      out.push([name, store, rows.map((row) => (row instanceof Uint8Array || ArrayBuffer.isView(row) ? [...new Uint8Array((row as Uint8Array).buffer)] : row))]);
    }
    db.close();
  }
  return JSON.stringify(out, (_, value) => (value instanceof Uint8Array ? [...value] : value instanceof ArrayBuffer ? [...new Uint8Array(value)] : value));
}

export interface RestoreRecipe {
  words: string[];
  versions: [string, unknown][];
  mutations: { at: number; value: number }[];
}

export const restoreTarget: FuzzTarget<RestoreRecipe> = {
  name: 'copy_restore',
  recipe: fc.record({
    words: fc.array(fc.string({ maxLength: 6 }), { maxLength: 3 }),
    versions: fc.array(fc.tuple(fc.constantFrom('id', 'head', 'createdAt', 'kind', 'label'), fc.jsonValue({ maxDepth: 1 })), { maxLength: 1 }),
    mutations: fc.array(fc.record({ at: fc.nat(), value: fc.integer({ min: 0, max: 255 }) }), { maxLength: 2 }),
  }),
  async check(recipe) {
    const archive = workArchive(baseFixture(), recipe.words.filter((word) => word.trim() !== ''));
    const versions = archive.versions.map((version) => ({ ...version }));
    for (const [key, value] of recipe.versions) (versions[0] as Record<string, unknown>)[key] = value;
    const plain = new Uint8Array(workPlaintext({ header: { version: 2, createdAt: 1_700_000_000_000, versions }, updates: archive.updates }));
    for (const { at, value } of recipe.mutations) plain[at % plain.length] = value;
    let copy;
    try {
      copy = await openWorkCopy(seal(MAGIC.work, CODE, plain), CODE);
    } catch {
      return; // the decoder's own target checks its refusals
    }
    const factory = new IDBFactory();
    const saved = globalThis.indexedDB;
    globalThis.indexedDB = factory;
    const library = await Library.open({});
    try {
      await library.create('Déjà là', 'Chapitre I', 'Première scène');
      const before = await dump(factory);
      let id: string;
      try {
        id = await restoreArchive(library, copy);
      } catch (error) {
        if (!isCleanRefusal(error)) throw new Error(`an unclear refusal: ${String(error)}`);
        if ((await dump(factory)) !== before) throw new Error('a refused restore changed what was stored');
        return;
      }
      const entry = library.books.find((book) => book.id === id);
      if (!entry) throw new Error('the restored work is not in the library');
      await library.activate(entry);
      const writer = library.writer;
      if (!writer || manuscriptText(writer.work) !== copyManuscriptText(copy)) throw new Error('the restored work is not the copy');
    } finally {
      library.close();
      globalThis.indexedDB = saved;
    }
  },
};
