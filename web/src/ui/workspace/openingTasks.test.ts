import { describe, expect, it } from 'vitest';
import { OpeningTaskRunner } from './openingTasks';

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

function recorder() {
  const events: unknown[] = [];
  return {
    events,
    success: (value: unknown) => void events.push(['success', value]),
    failure: (error: unknown) => void events.push(['failure', (error as Error).message]),
    busy: (value: boolean) => void events.push(['busy', value]),
  };
}

describe('OpeningTaskRunner', () => {
  it('runs one task at a time and refuses another meanwhile', async () => {
    const runner = new OpeningTaskRunner();
    const log = recorder();
    const first = deferred<string>();
    const running = runner.run(() => first.promise, log.success, log.failure, log.busy);
    expect(runner.busy).toBe(true);
    expect(await runner.run(async () => 'second', log.success, log.failure, log.busy)).toBe(false);
    first.resolve('first');
    expect(await running).toBe(true);
    expect(runner.busy).toBe(false);
    expect(log.events).toEqual([
      ['busy', true],
      ['success', 'first'],
      ['busy', false],
    ]);
  });

  it('hands a failure to the failure callback only, and stays usable after it', async () => {
    const runner = new OpeningTaskRunner();
    const log = recorder();
    await runner.run(() => Promise.reject(new Error('VELM_LIBRARY_ACTIVE_MISSING')), log.success, log.failure, log.busy);
    await runner.run(async () => 'again', log.success, log.failure, log.busy);
    expect(log.events).toEqual([
      ['busy', true],
      ['failure', 'VELM_LIBRARY_ACTIVE_MISSING'],
      ['busy', false],
      ['busy', true],
      ['success', 'again'],
      ['busy', false],
    ]);
  });

  it.each([
    ['a success', (task: ReturnType<typeof deferred<string>>) => task.resolve('late')],
    ['a failure', (task: ReturnType<typeof deferred<string>>) => task.reject(new Error('late'))],
  ])('after close, %s arriving late changes nothing', async (_name, settle) => {
    const runner = new OpeningTaskRunner();
    const log = recorder();
    const task = deferred<string>();
    const running = runner.run(() => task.promise, log.success, log.failure, log.busy);
    runner.close();
    settle(task);
    expect(await running).toBe(true);
    expect(log.events).toEqual([['busy', true]]);
    expect(await runner.run(async () => 'after', log.success, log.failure, log.busy)).toBe(false);
  });
});
