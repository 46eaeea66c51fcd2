// Benchmark page for automatic copies: one copy of a 32 MiB work made by the controller through the host
// adapter, beside its floor (sealing the same work, then the same host write). The stand-in host decodes
// and hashes the copy in a worker, off the page's thread, as the desktop host does in its own process.
// Also the longest main-thread task during the copy, beside the old one-task base64 encoding.
import { AutomaticCopies, encryptWorkCopy, nativeCopyFiles, type CopyDestination, type CopyDestinationStore } from '../src/copies';
import type { ArchiveData } from '../src/model';
import { encodeBase64Url } from '../src/shared/encoding';
import { journal } from './copyJournals';
import { responsiveness } from './responsiveness';

const worker = new Worker(new URL('./automatic-copies-host.worker.ts', import.meta.url), { type: 'module' });

function hostWrite(ciphertext: string): Promise<unknown> {
  return new Promise((resolve) => {
    worker.onmessage = (event) => resolve(event.data);
    worker.postMessage(ciphertext);
  });
}

const scope = {
  __VELM_INVOKE__: async (command: string, args?: { ciphertext?: string }) => {
    if (command === 'copy_permission') return true;
    if (command === 'copy_write') return hostWrite(args!.ciphertext!);
    return null;
  },
};

const BOOK = '11111111-1111-4111-8111-111111111111';

function memoryStore(destination: CopyDestination): CopyDestinationStore {
  let kept = destination;
  return {
    read: async () => kept,
    save: async (_, next) => void (kept = next),
    remove: async () => undefined,
    close: () => undefined,
  };
}

/** The floor: sealing the work, then the same host write; and the one task a whole-copy encoding takes. */
async function sealAndWrite(data: ArchiveData, code: string) {
  const watch = responsiveness();
  let start = performance.now();
  const written = await encryptWorkCopy(data, undefined, code);
  const sealed = performance.now() - start;
  // Chromium seals on the page's thread: let the watch see the task that held it.
  await new Promise((resolve) => setTimeout(resolve, 0));
  const sealLongest = watch();
  start = performance.now();
  const text = encodeBase64Url(written.bytes);
  const oneTask = performance.now() - start;
  start = performance.now();
  await hostWrite(text);
  return { took: sealed + performance.now() - start, sealLongest, oneTask, bytes: written.bytes.length };
}

async function copy(updates: number, runs: number) {
  const data: ArchiveData = journal(updates, Math.floor((33_554_432 - 1_000) / updates) - 12, 'Grand livre');
  const code = (await encryptWorkCopy({ ...data, updates: data.updates.slice(0, 1) })).code;
  const floors: number[] = [];
  const measured: number[] = [];
  let longest = 0;
  let sealLongest = 0;
  let oneTask = 0;
  let bytes = 0;
  for (let run = 0; run < runs; run += 1) {
    const floor = await sealAndWrite(data, code);
    floors.push(floor.took);
    sealLongest = Math.max(sealLongest, floor.sealLongest);
    oneTask = Math.max(oneTask, floor.oneTask);
    bytes = floor.bytes;

    const writer = { changeId: run, versions: [], archiveData: async () => data, subscribe: () => () => undefined };
    const library = { writer, activeId: BOOK, busy: false, closed: false, subscribe: () => () => undefined };
    const destination: CopyDestination = {
      directory: { kind: 'native-directory', id: 'ab'.repeat(32), name: 'Copies' },
      code,
      token: '0f0e0d0c-0b0a-4908-8706-050403020100',
      slot: 0,
      savedAt: 1,
    };
    const copies = new AutomaticCopies(library, nativeCopyFiles(scope), async () => memoryStore(destination));
    copies.start();
    while (copies.phase === 'loading') await new Promise((resolve) => setTimeout(resolve, 1));
    const stop = responsiveness();
    const start = performance.now();
    await copies.update();
    measured.push(performance.now() - start);
    await new Promise((resolve) => setTimeout(resolve, 0));
    longest = Math.max(longest, stop());
    if (copies.phase !== 'ready') throw new Error(`the copy ended ${copies.phase}`);
    copies.close();
  }
  const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
  return { bytes, floor: median(floors), copy: median(measured), longest, sealLongest, oneTask };
}

(globalThis as unknown as { velmAutomaticCopiesBench: unknown }).velmAutomaticCopiesBench = { copy };
document.body.dataset.ready = 'true';
