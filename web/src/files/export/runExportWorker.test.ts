import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ExportManuscript } from '../../shared/exportManuscript';
import { EXPORT_TIMEOUT, runExportWorker, type ExportWorkerLike } from './runExportWorker';
import type { ExportFormat } from './messages';

const MANUSCRIPT: ExportManuscript = { title: 'T', chapters: [] };

/** A worker that records what it was sent and answers when the test says so. */
class FakeWorker implements ExportWorkerLike {
  onmessage: ((event: MessageEvent) => void) | null = null;
  onmessageerror: ((event: MessageEvent) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  posted: unknown[] = [];
  terminated = 0;
  failPost = false;
  postMessage(message: unknown) {
    if (this.failPost) throw new DataCloneError();
    this.posted.push(message);
  }
  terminate() {
    this.terminated += 1;
  }
  answer(data: unknown) {
    this.onmessage?.({ data } as MessageEvent);
  }
}
class DataCloneError extends Error {}

function start(format: ExportFormat = 'docx', signal?: AbortSignal) {
  const worker = new FakeWorker();
  const result = runExportWorker(MANUSCRIPT, 'en', signal, format, 'reading', { start: () => worker });
  const outcome = result.then(
    (bytes) => ({ bytes }),
    (error: Error) => ({ error: error.name === 'AbortError' ? 'abort' : error.message }),
  );
  return { worker, outcome };
}

afterEach(() => vi.useRealTimers());

describe('runExportWorker', () => {
  it('posts one request and resolves with the bytes of a well-formed answer, ending the worker once', async () => {
    const { worker, outcome } = start('docx');
    expect(worker.posted).toEqual([{ manuscript: MANUSCRIPT, language: 'en', format: 'docx', layout: 'reading' }]);
    const bytes = new Uint8Array(22);
    worker.answer({ bytes });
    worker.answer({ bytes: new Uint8Array(30) });
    expect(await outcome).toEqual({ bytes });
    expect(worker.terminated).toBe(1);
    expect(worker.onmessage).toBeNull();
  });

  it('takes the defaults "docx" and "review"', () => {
    const worker = new FakeWorker();
    void runExportWorker(MANUSCRIPT, 'fr', undefined, undefined, undefined, { start: () => worker });
    expect(worker.posted).toEqual([{ manuscript: MANUSCRIPT, language: 'fr', format: 'docx', layout: 'review' }]);
  });

  it.each([
    ['21 bytes for docx', 'docx', { bytes: new Uint8Array(21) }, 'VELM_EXPORT_FAILED'],
    ['1 byte for fountain', 'fountain', { bytes: new Uint8Array(1) }, 1],
    ['1 byte for screenplay', 'screenplay', { bytes: new Uint8Array(1) }, 1],
    ['no byte for fountain', 'fountain', { bytes: new Uint8Array(0) }, 'VELM_EXPORT_FAILED'],
    ['64 MiB', 'fountain', { bytes: new Uint8Array(67_108_864) }, 67_108_864],
    ['one byte past 64 MiB', 'fountain', { bytes: new Uint8Array(67_108_865) }, 'VELM_EXPORT_FAILED'],
    ['an array of numbers', 'fountain', { bytes: [1, 2, 3] }, 'VELM_EXPORT_FAILED'],
    ['another typed array', 'fountain', { bytes: new Uint16Array(4) }, 'VELM_EXPORT_FAILED'],
    ['a shared buffer', 'fountain', { bytes: new Uint8Array(new SharedArrayBuffer(4)) }, 'VELM_EXPORT_FAILED'],
    ['nothing', 'docx', undefined, 'VELM_EXPORT_FAILED'],
    ['VELM_EXPORT_CHARACTERS', 'docx', { error: 'VELM_EXPORT_CHARACTERS' }, 'VELM_EXPORT_CHARACTERS'],
    ['VELM_EXPORT_LIMIT', 'docx', { error: 'VELM_EXPORT_LIMIT' }, 'VELM_EXPORT_LIMIT'],
    ['VELM_SCREENPLAY_SYNTAX', 'screenplay', { error: 'VELM_SCREENPLAY_SYNTAX' }, 'VELM_SCREENPLAY_SYNTAX'],
    ['VELM_EXPORT_LANGUAGE', 'docx', { error: 'VELM_EXPORT_LANGUAGE' }, 'VELM_EXPORT_FAILED'],
    ['VELM_EXPORT_LAYOUT', 'docx', { error: 'VELM_EXPORT_LAYOUT' }, 'VELM_EXPORT_FAILED'],
    ['VELM_INVALID_SERIES', 'docx', { error: 'VELM_INVALID_SERIES' }, 'VELM_EXPORT_FAILED'],
    ['a passed code beside short bytes', 'docx', { bytes: new Uint8Array(3), error: 'VELM_EXPORT_LIMIT' }, 'VELM_EXPORT_LIMIT'],
  ] as const)('settles an answer of %s', async (_, format, answer, expected) => {
    const { worker, outcome } = start(format);
    worker.answer(answer);
    const result = await outcome;
    if (typeof expected === 'number') expect('bytes' in result && result.bytes.length).toBe(expected);
    else expect(result).toEqual({ error: expected });
    expect(worker.terminated).toBe(1);
  });

  it('fails with VELM_EXPORT_FAILED on a worker error, preventing its default handling, and on an unreadable message', async () => {
    const errored = start();
    const event = { preventDefault: vi.fn() } as unknown as ErrorEvent;
    errored.worker.onerror!(event);
    expect(await errored.outcome).toEqual({ error: 'VELM_EXPORT_FAILED' });
    expect(event.preventDefault).toHaveBeenCalled();
    const unreadable = start();
    unreadable.worker.onmessageerror!({} as MessageEvent);
    expect(await unreadable.outcome).toEqual({ error: 'VELM_EXPORT_FAILED' });
    expect([errored.worker.terminated, unreadable.worker.terminated]).toEqual([1, 1]);
  });

  it('fails with VELM_EXPORT_FAILED when the request cannot be posted', async () => {
    const worker = new FakeWorker();
    worker.failPost = true;
    await expect(runExportWorker(MANUSCRIPT, 'fr', undefined, 'docx', 'review', { start: () => worker })).rejects.toThrow('VELM_EXPORT_FAILED');
    expect(worker.terminated).toBe(1);
  });

  it('ends a worker that never answers after 30 s', async () => {
    vi.useFakeTimers();
    const { worker, outcome } = start();
    await vi.advanceTimersByTimeAsync(EXPORT_TIMEOUT - 1);
    expect(worker.terminated).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(await outcome).toEqual({ error: 'VELM_EXPORT_FAILED' });
    expect(worker.terminated).toBe(1);
  });

  it('fails with an abort error when aborted before or during the export', async () => {
    const before = new AbortController();
    before.abort();
    const started = vi.fn();
    await expect(runExportWorker(MANUSCRIPT, 'fr', before.signal, 'docx', 'review', { start: started })).rejects.toMatchObject({ name: 'AbortError' });
    expect(started).not.toHaveBeenCalled();

    const during = new AbortController();
    const { worker, outcome } = start('docx', during.signal);
    during.abort();
    worker.answer({ bytes: new Uint8Array(30) });
    expect(await outcome).toEqual({ error: 'abort' });
    expect(worker.terminated).toBe(1);
  });
});
