// Benchmark page for restoring a work copy into the Library: a full copy (32 MiB, 100,000 updates)
// opened and restored as the copies panel does it, beside opening it and filling a fresh journal alone.
// Also the longest main-thread task of each.
import { encryptWorkCopy, openWorkCopy, restoreArchive } from '../src/copies';
import { Library } from '../src/model';
import { openJournal } from '../src/model/journal';
import { journal, watched } from './copyJournals';

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function restore(updates: number, runs: number) {
  const data = journal(updates, Math.floor((33_554_432 - 100) / updates) - 12, 'Grand livre');
  const library = await Library.open();
  const floors: number[] = [];
  const restores: number[] = [];
  let floorLongest = 0;
  let longest = 0;
  let bytes = 0;
  try {
    for (let run = 0; run < runs; run += 1) {
      // Each run restores a copy of its own: the same copy twice would be found and not restored again.
      const plain = await encryptWorkCopy(data);
      bytes = plain.bytes.length;
      const floor = await watched(async () => {
        const copy = await openWorkCopy(plain.bytes, plain.code);
        const target = await openJournal(`velm-bench-restore-${crypto.randomUUID()}`);
        try {
          await target.archive.restore(copy.data, copy.hash);
        } finally {
          target.close();
        }
      });
      floors.push(floor.took);
      floorLongest = Math.max(floorLongest, floor.longest);

      const kept = await encryptWorkCopy(data);
      const full = await watched(async () => restoreArchive(library, await openWorkCopy(kept.bytes, kept.code)));
      if (library.writer.work.title !== 'Grand livre' || library.activeId !== full.result) throw new Error('the restored work is not open');
      restores.push(full.took);
      longest = Math.max(longest, full.longest);
    }
  } finally {
    library.close();
  }
  return { bytes, floor: median(floors), restore: median(restores), floorLongest, longest };
}

Object.assign(globalThis, { velmCopyRestoreBench: { restore } });
document.body.dataset.ready = 'true';
