// The journal measurement, run the same in Node (fake IndexedDB) and on the bench page in Chromium:
// a journal of `records` one-keystroke records opened and replayed, beside its floor: the same records
// read from IndexedDB in one pass, their raw AES-GCM decryptions, and one apply of the merged state.
import * as Y from 'yjs';
import { openJournal, replayUpdates } from '../src/model/journal';

function request<T>(req: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
}

/** Best of `runs` for the floor and the opening; the longest batch and stretch between yields of them all. */
export async function measureJournal(records: number, runs: number) {
  const source = new Y.Doc();
  const updates: Uint8Array[] = [];
  source.on('update', (update: Uint8Array) => updates.push(update));
  const text = source.getText('t');
  for (let i = 0; i < records; i += 1) text.insert(i, String.fromCharCode(97 + (i % 26)));
  const name = 'velm-bench-journal';
  const setup = await openJournal(name);
  await setup.archive.restore({ updates: updates.map((bytes, i) => ({ head: i + 1, bytes })), versions: [] }, 'a'.repeat(64));
  setup.close();

  /** The records and the key, read in one pass. */
  const readRecords = async () => {
    const database = await request(indexedDB.open(name));
    try {
      const tx = database.transaction(['updates', 'metadata']);
      const [stored, key] = await Promise.all([
        request<{ iv: Uint8Array; ciphertext: Uint8Array }[]>(tx.objectStore('updates').getAll()),
        request<CryptoKey>(tx.objectStore('metadata').get('key')),
      ]);
      return { stored, key };
    } finally {
      database.close();
    }
  };
  const additionalData = new TextEncoder().encode('VELM/local-journal/v1');
  const merged = Y.encodeStateAsUpdate(source);
  const expected = text.toString();

  const floors: number[] = [];
  const opens: number[] = [];
  let batch = 0;
  let longest = 0;
  for (let i = 0; i < runs; i += 1) {
    let started = performance.now();
    const { stored, key } = await readRecords();
    if (stored.length !== records) throw new Error('floor read is wrong');
    await Promise.all(
      stored.map((record) =>
        crypto.subtle.decrypt({ name: 'AES-GCM', iv: record.iv as BufferSource, additionalData }, key, record.ciphertext as BufferSource),
      ),
    );
    const floorDoc = new Y.Doc();
    Y.applyUpdate(floorDoc, merged);
    floors.push(performance.now() - started);
    if (floorDoc.getText('t').length !== records) throw new Error('floor replay is wrong');
    floorDoc.destroy();

    // The paced replay's own clock, watched: the longest batch (between two readings of the clock) and
    // the longest stretch of work between two yields.
    let resumed = 0;
    let reading = 0;
    const pacing = {
      now: () => {
        const now = performance.now();
        batch = Math.max(batch, now - reading);
        reading = now;
        return now;
      },
      pause: async () => {
        longest = Math.max(longest, performance.now() - resumed);
        await new Promise((resolve) => setTimeout(resolve, 0));
        resumed = reading = performance.now();
      },
    };
    started = performance.now();
    const journal = await openJournal(name, { existingOnly: true });
    const loaded = await journal.load();
    const doc = new Y.Doc();
    resumed = reading = performance.now();
    await replayUpdates(doc, loaded, pacing);
    opens.push(performance.now() - started);
    journal.close();
    if (doc.getText('t').toString() !== expected) throw new Error('journal replay is wrong');
    doc.destroy();
  }
  // Best of the runs for both sides: the machine's other work only ever adds time.
  return { floor: Math.min(...floors), open: Math.min(...opens), batch, longest };
}
