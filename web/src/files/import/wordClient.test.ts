import { describe, expect, it } from 'vitest';
import { readWordParts, type ImportWorkerLike } from './wordClient';

/** A worker that records what it was sent and answers only when the test says so. */
function fakeWorker() {
  const worker = {
    onmessage: null as ImportWorkerLike['onmessage'],
    onmessageerror: null as ImportWorkerLike['onmessageerror'],
    onerror: null as ImportWorkerLike['onerror'],
    posted: [] as Array<{ message: unknown; transfer: Transferable[] }>,
    terminated: 0,
    postMessage(message: unknown, transfer: Transferable[]) {
      worker.posted.push({ message, transfer });
    },
    terminate() {
      worker.terminated += 1;
    },
    answer(data: unknown) {
      worker.onmessage?.({ data } as MessageEvent);
    },
  };
  return worker;
}

const outcome = (promise: Promise<unknown>) =>
  promise.then(
    (value) => value,
    (error: Error) => (error.name === 'AbortError' ? 'abort' : error.message),
  );

describe('readWordParts', () => {
  it.each<[string, unknown, unknown]>([
    ['the parts', { parts: { document: '<d/>', styles: '', numbering: '<n/>' } }, { document: '<d/>', styles: '', numbering: '<n/>' }],
    ['a size failure', { error: 'VELM_IMPORT_SIZE' }, 'VELM_IMPORT_SIZE'],
    ['no raw deflate', { error: 'VELM_IMPORT_BROWSER' }, 'VELM_IMPORT_BROWSER'],
    ['another failure text', { error: 'VELM_IMPORT_UNSUPPORTED' }, 'VELM_IMPORT_CONTENT'],
    ['parts without styles', { parts: { document: '<d/>' } }, 'VELM_IMPORT_CONTENT'],
    ['a part past 8388608 units', { parts: { document: 'x'.repeat(8_388_609), styles: '', numbering: '' } }, 'VELM_IMPORT_CONTENT'],
    ['no object', 'VELM_IMPORT_SIZE', 'VELM_IMPORT_CONTENT'],
  ])('settles on %s, once, and ends the worker', async (_name, answer, expected) => {
    const worker = fakeWorker();
    const bytes = new ArrayBuffer(4);
    const read = outcome(readWordParts(bytes, undefined, { start: () => worker }));
    // The request carries the bytes, handed over rather than copied.
    expect(worker.posted).toEqual([{ message: { bytes }, transfer: [bytes] }]);
    worker.answer(answer);
    worker.answer({ parts: { document: 'later', styles: '', numbering: '' } });
    expect(await read).toEqual(expected);
    expect(worker.terminated).toBe(1);
  });

  it.each<[string, (worker: ReturnType<typeof fakeWorker>, controller: AbortController) => void, string]>([
    ['an abort while it reads', (_worker, controller) => controller.abort(), 'abort'],
    ['an error event', (worker) => worker.onerror?.({ preventDefault() {} } as ErrorEvent), 'VELM_IMPORT_CONTENT'],
    ['an undeserialisable message', (worker) => worker.onmessageerror?.({} as MessageEvent), 'VELM_IMPORT_CONTENT'],
  ])('settles on %s', async (_name, act, expected) => {
    const worker = fakeWorker();
    const controller = new AbortController();
    const read = outcome(readWordParts(new ArrayBuffer(1), controller.signal, { start: () => worker }));
    act(worker, controller);
    expect(await read).toBe(expected);
    expect(worker.terminated).toBe(1);
  });

  it('gives up after its time limit', async () => {
    const worker = fakeWorker();
    expect(await outcome(readWordParts(new ArrayBuffer(1), undefined, { start: () => worker, timeout: 5 }))).toBe('VELM_IMPORT_CONTENT');
    expect(worker.terminated).toBe(1);
  });

  it('starts no worker for a signal already aborted, and posts nothing when starting aborts it', async () => {
    const aborted = new AbortController();
    aborted.abort();
    let started = 0;
    expect(await outcome(readWordParts(new ArrayBuffer(1), aborted.signal, { start: () => (started++, fakeWorker()) }))).toBe('abort');
    expect(started).toBe(0);

    const controller = new AbortController();
    const worker = fakeWorker();
    const read = outcome(readWordParts(new ArrayBuffer(1), controller.signal, { start: () => (controller.abort(), worker) }));
    expect(await read).toBe('abort');
    expect(worker.posted).toEqual([]);
  });

  it('fails with VELM_IMPORT_CONTENT when the worker cannot start or take the request', async () => {
    const refusing = { ...fakeWorker(), postMessage: () => { throw new DOMException('no', 'DataCloneError'); } };
    expect(await outcome(readWordParts(new ArrayBuffer(1), undefined, { start: () => { throw new Error('no worker'); } }))).toBe('VELM_IMPORT_CONTENT');
    expect(await outcome(readWordParts(new ArrayBuffer(1), undefined, { start: () => refusing }))).toBe('VELM_IMPORT_CONTENT');
  });
});
