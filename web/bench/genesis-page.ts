// Benchmark page for the genesis seal: sealing a work whose journal holds about 20 MB of updates, beside
// replaying the same updates into a fresh document plus a raw SHA-256 of the same bytes.
import * as Y from 'yjs';
import { encryptWorkCopy, openWorkCopy, restoreArchive } from '../src/copies';
import { Library, defaultPacing, replayUpdates } from '../src/model';
import { genesisCertificate, journalCommitment } from '../src/proofs';
import { journal, watched } from './copyJournals';

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function seal(bytes: number, updates: number, runs: number) {
  const data = journal(updates, Math.floor(bytes / updates), 'Grand livre');
  const library = await Library.open();
  try {
    const kept = await encryptWorkCopy(data);
    await restoreArchive(library, await openWorkCopy(kept.bytes, kept.code));
    const plain = journalCommitment(data);
    const floors: number[] = [];
    const seals: number[] = [];
    let longest = 0;
    for (let run = 0; run < runs; run += 1) {
      const document = new Y.Doc();
      const start = performance.now();
      await replayUpdates(document, data.updates.map((update) => update.bytes), defaultPacing);
      await crypto.subtle.digest('SHA-256', plain as BufferSource);
      floors.push(performance.now() - start);
      document.destroy();
      const sealed = await watched(() => genesisCertificate(library.writer));
      seals.push(sealed.took);
      longest = Math.max(longest, sealed.longest);
    }
    return { bytes: plain.length, floor: median(floors), seal: median(seals), longest };
  } finally {
    library.close();
  }
}

Object.assign(globalThis, { velmGenesisBench: { seal } });
document.body.dataset.ready = 'true';
