// Same-origin helper of the start-up browser tests: adds a work to the catalog the real app opens,
// and breaks a work's journal, while no workshop page is open.
import { Library } from '../../src/model/library';
import { journalName } from '../../src/model/journal';

async function addWork(title: string): Promise<string> {
  const library = await Library.open({ installExample: async () => undefined });
  try {
    const id = await library.create(title, 'Chapitre I', 'Première scène');
    await library.settled();
    return id;
  } finally {
    library.close();
  }
}

/** Replaces a work's journal by an empty database: its entry says ready, so it can no longer open. */
function emptyJournal(id: string): Promise<void> {
  return new Promise((resolve, reject) => {
    const request = indexedDB.deleteDatabase(journalName(id));
    request.onsuccess = () => resolve();
    request.onerror = () => reject(request.error);
    request.onblocked = () => reject(new Error('journal still open'));
  });
}

Object.assign(globalThis, { velmStartupSetup: { addWork, emptyJournal } });
document.body.dataset.ready = 'true';
