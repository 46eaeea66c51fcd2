import { afterEach, describe, expect, it, vi } from 'vitest';
import { answerDifference } from './difference';
import { compareTexts, type DifferenceWorkerLike } from './differenceClient';

/** A worker that answers with `reply(request)` on the next turn, or never when it gives undefined. */
class FakeWorker implements DifferenceWorkerLike {
  onmessage: ((event: MessageEvent) => void) | null = null;
  onmessageerror: ((event: MessageEvent) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  posted: unknown[] = [];
  terminated = false;
  constructor(private readonly reply: (request: unknown, worker: FakeWorker) => void) {}
  postMessage(message: unknown) {
    this.posted.push(message);
    queueMicrotask(() => this.reply(message, this));
  }
  terminate() {
    this.terminated = true;
  }
  answer(data: unknown) {
    this.onmessage?.({ data } as MessageEvent);
  }
}

const workers: FakeWorker[] = [];
const starting = (reply: (request: unknown, worker: FakeWorker) => void) => () => {
  const worker = new FakeWorker(reply);
  workers.push(worker);
  return worker;
};
const answering = (data: unknown) => starting((_request, worker) => worker.answer(data));
const silent = starting(() => undefined);

afterEach(() => {
  workers.length = 0;
  vi.useRealTimers();
});

const result = (parts: { kind: string; text?: string }[], detailed: unknown = true) => ({ version: 1, result: { detailed, parts } });

describe('the comparison client', () => {
  it('sends one request, returns a result that rebuilds both texts and ends the worker', async () => {
    const start = starting((request, worker) => worker.answer(answerDifference(request)));
    await expect(compareTexts('a b', 'a c', undefined, { start })).resolves.toEqual({
      detailed: true,
      parts: [
        { kind: 'equal', text: 'a ' },
        { kind: 'removed', text: 'b' },
        { kind: 'added', text: 'c' },
      ],
    });
    expect(workers).toHaveLength(1);
    expect(workers[0].posted).toEqual([{ version: 1, before: 'a b', after: 'a c' }]);
    expect(workers[0].terminated).toBe(true);
  });

  it.each<[string, unknown]>([
    ['a removed part that does not rebuild before', result([{ kind: 'equal', text: 'a ' }, { kind: 'removed', text: 'x' }, { kind: 'added', text: 'c' }])],
    ['an added part that does not rebuild after', result([{ kind: 'equal', text: 'a ' }, { kind: 'removed', text: 'b' }, { kind: 'added', text: 'cc' }])],
    ['261 parts', result([{ kind: 'equal', text: 'a ' }, { kind: 'removed', text: 'b' }, { kind: 'added', text: 'c' }, ...Array.from({ length: 258 }, () => ({ kind: 'equal', text: '' }))])],
    ['an unknown kind', result([{ kind: 'equal', text: 'a ' }, { kind: 'changed', text: 'b' }, { kind: 'added', text: 'c' }])],
    ['a part without text', result([{ kind: 'equal', text: 'a ' }, { kind: 'removed' }, { kind: 'added', text: 'c' }])],
    ['detailed that is not a boolean', result([{ kind: 'equal', text: 'a ' }, { kind: 'removed', text: 'b' }, { kind: 'added', text: 'c' }], 'yes')],
    ['another version', { version: 2, result: { detailed: true, parts: [] } }],
    ['the worker’s failure', { error: true }],
    ['no object', 'a c'],
  ])('refuses %s as unavailable', async (_name, answer) => {
    await expect(compareTexts('a b', 'a c', undefined, { start: answering(answer) })).rejects.toThrow('VELM_COMPARISON_UNAVAILABLE');
    expect(workers[0].terminated).toBe(true);
  });

  it('accepts exactly 260 parts', async () => {
    const parts = [{ kind: 'equal', text: 'a ' }, { kind: 'removed', text: 'b' }, { kind: 'added', text: 'c' }, ...Array.from({ length: 257 }, () => ({ kind: 'equal', text: '' }))];
    await expect(compareTexts('a b', 'a c', undefined, { start: answering(result(parts)) })).resolves.toMatchObject({ detailed: true });
  });

  it('fails as unavailable on a worker error, an undecodable message and a start that throws', async () => {
    const error = starting((_request, worker) => {
      const event = { preventDefault: vi.fn() } as unknown as ErrorEvent;
      worker.onerror?.(event);
      expect(event.preventDefault).toHaveBeenCalled();
    });
    await expect(compareTexts('a', 'b', undefined, { start: error })).rejects.toThrow('VELM_COMPARISON_UNAVAILABLE');
    const undecodable = starting((_request, worker) => worker.onmessageerror?.({} as MessageEvent));
    await expect(compareTexts('a', 'b', undefined, { start: undecodable })).rejects.toThrow('VELM_COMPARISON_UNAVAILABLE');
    const throwing = () => {
      throw new Error('no workers here');
    };
    await expect(compareTexts('a', 'b', undefined, { start: throwing })).rejects.toThrow('VELM_COMPARISON_UNAVAILABLE');
    expect(workers.every((worker) => worker.terminated)).toBe(true);
  });

  it('gives up after 15,000 ms and ends the worker', async () => {
    vi.useFakeTimers();
    const outcome = compareTexts('a', 'b', undefined, { start: silent });
    outcome.catch(() => undefined);
    await vi.advanceTimersByTimeAsync(14_999);
    expect(workers[0].terminated).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await expect(outcome).rejects.toThrow('VELM_COMPARISON_UNAVAILABLE');
    expect(workers[0].terminated).toBe(true);
    // A late answer changes nothing.
    workers[0].answer(answerDifference({ version: 1, before: 'a', after: 'b' }));
  });

  it('is cancelled before it starts without a worker, and ends the worker when aborted while running', async () => {
    const before = new AbortController();
    before.abort();
    await expect(compareTexts('a', 'b', before.signal, { start: silent })).rejects.toThrow('VELM_COMPARISON_CANCELLED');
    expect(workers).toHaveLength(0);

    const during = new AbortController();
    const outcome = compareTexts('a', 'b', during.signal, { start: silent });
    await Promise.resolve();
    during.abort();
    await expect(outcome).rejects.toThrow('VELM_COMPARISON_UNAVAILABLE');
    expect(workers[0].terminated).toBe(true);
    expect(workers[0].onmessage).toBeNull();
  });
});
