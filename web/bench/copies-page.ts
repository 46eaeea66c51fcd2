// Benchmark page for the copy formats: sealing and opening a full work copy (32 MiB, 100,000 updates)
// and a library of 50 works, beside raw AES-GCM of the same plaintexts plus replayUpdates of the same
// updates. Also the longest main-thread task while opening, and the peak JS heap seen.
import * as Y from 'yjs';
import { encryptWorkCopy, encryptWorkshopCopy, openWorkCopy, openWorkshopCopy } from '../src/copies';
import { defaultPacing, replayUpdates, type ArchiveData } from '../src/model';
import { journal, watched } from './copyJournals';

const plaintextSize = (data: ArchiveData) => data.updates.reduce((sum, u) => sum + 12 + u.bytes.length, 60);

/** Raw AES-GCM sealing and opening of `size` bytes, and a replay of the updates into a fresh document. */
async function floor(sizes: number[], datas: ArchiveData[]) {
  const key = await crypto.subtle.generateKey({ name: 'AES-GCM', length: 256 }, false, ['encrypt', 'decrypt']);
  const iv = new Uint8Array(12);
  let seal = 0;
  let open = 0;
  for (const size of sizes) {
    const plain = new Uint8Array(size);
    let start = performance.now();
    const sealed = await crypto.subtle.encrypt({ name: 'AES-GCM', iv }, key, plain);
    seal += performance.now() - start;
    start = performance.now();
    await crypto.subtle.decrypt({ name: 'AES-GCM', iv }, key, sealed);
    open += performance.now() - start;
  }
  let replay = 0;
  let longest = 0;
  for (const data of datas) {
    const document = new Y.Doc();
    const run = await watched(() => replayUpdates(document, data.updates.map((u) => u.bytes), defaultPacing));
    replay += run.took;
    longest = Math.max(longest, run.longest);
    document.destroy();
  }
  return { seal: seal + replay, open: open + replay, longest };
}

async function work(updates: number, runs: number) {
  const data = journal(updates, Math.floor((33_554_432 - 100) / updates) - 12, 'Grand livre');
  const reference = await floor([plaintextSize(data)], [data]);
  const seals: number[] = [];
  const opens: number[] = [];
  let longest = 0;
  let peak = 0;
  let bytes = 0;
  for (let run = 0; run < runs; run += 1) {
    const start = performance.now();
    const written = await encryptWorkCopy(data);
    seals.push(performance.now() - start);
    bytes = written.bytes.length;
    const open = await watched(() => openWorkCopy(written.bytes, written.code));
    if (open.result.data.updates.length !== updates) throw new Error('the copy lost updates');
    opens.push(open.took);
    longest = Math.max(longest, open.longest);
    peak = Math.max(peak, open.peak);
  }
  const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
  return { bytes, seal: median(seals), open: median(opens), reference, longest, peak };
}

async function workshop(works: number, updatesPerWork: number) {
  const datas = Array.from({ length: works }, (_, i) => journal(updatesPerWork, 320, `Livre ${i + 1}`));
  const entries = datas.map((data, i) => ({ id: crypto.randomUUID(), createdAt: i, archived: false, data }));
  const inner = datas.map(plaintextSize);
  const outer = inner.reduce((sum, size) => sum + size + 44, 20_000);
  const reference = await floor([...inner, outer], datas);
  const start = performance.now();
  const written = await encryptWorkshopCopy(entries, entries[0].id);
  const seal = performance.now() - start;
  const open = await watched(() => openWorkshopCopy(written.bytes, written.code));
  if (open.result.books.length !== works) throw new Error('the library lost works');
  return { bytes: written.bytes.length, seal, open: open.took, reference, longest: open.longest, peak: open.peak };
}

Object.assign(globalThis, { velmCopiesBench: { work, workshop } });
document.body.dataset.ready = 'true';
