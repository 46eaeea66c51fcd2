// The keeper's states: a save dismissed is idle, not failed; a replaced or aborted action changes nothing.
import { describe, expect, it } from 'vitest';
import { ReaderKeeper, type KeeperServices, type KeeperState } from './readerKeeper';

const READER = new Uint8Array([60, 33]);

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((ok, fail) => ((resolve = ok), (reject = fail)));
  return { promise, resolve, reject };
}

function keeperWith(services: Partial<KeeperServices>) {
  const states: KeeperState[] = [];
  const saved: string[] = [];
  const keeper = new ReaderKeeper(
    {
      load: services.load ?? (async () => READER),
      save:
        services.save ??
        (async (_bytes, type, name) => {
          saved.push(`${type} ${name}`);
          return true;
        }),
    },
    (state) => states.push(state),
  );
  return { keeper, states, saved };
}

describe('ReaderKeeper', () => {
  const outcomes: [string, Partial<KeeperServices>, KeeperState[]][] = [
    ['saved', {}, ['loading', 'ready']],
    ['a dismissed save', { save: async () => false }, ['loading', 'idle']],
    ['a load refused', { load: async () => Promise.reject(new Error('VELM_RECOVERY_READER_UNAVAILABLE')) }, ['loading', 'failed']],
    ['a save that fails', { save: async () => Promise.reject(new Error('VELM_EXPORT_HOST')) }, ['loading', 'failed']],
  ];
  it.each(outcomes)('%s', async (_name, services, expected) => {
    const { keeper, states } = keeperWith(services);
    await keeper.keep('fr');
    expect(states).toEqual(expected);
  });

  it('saves under the interface language’s name as UTF-8 HTML', async () => {
    const { keeper, saved } = keeperWith({});
    await keeper.keep('fr');
    await keeper.keep('en');
    expect(saved).toEqual(['text/html;charset=utf-8 VELM-lecteur.html', 'text/html;charset=utf-8 VELM-reader.html']);
  });

  it('ignores clicks while loading or disabled, and a cancelled load saves nothing', async () => {
    const load = deferred<Uint8Array>();
    let loads = 0;
    let seen: AbortSignal | undefined;
    const { keeper, states, saved } = keeperWith({
      load: (signal) => {
        loads += 1;
        seen = signal;
        return load.promise;
      },
    });
    await keeper.keep('fr', true);
    expect(states).toEqual([]);
    const running = keeper.keep('fr');
    void keeper.keep('fr');
    expect(loads).toBe(1);
    keeper.cancel();
    expect(seen?.aborted).toBe(true);
    load.resolve(READER);
    await running;
    expect(states).toEqual(['loading', 'idle']);
    expect(saved).toEqual([]);
  });

  it('a failure of an action replaced meanwhile leaves the new one alone', async () => {
    const first = deferred<Uint8Array>();
    const second = deferred<Uint8Array>();
    const loads = [first, second];
    const { keeper, states } = keeperWith({ load: () => loads.shift()!.promise });
    const one = keeper.keep('fr');
    keeper.reset();
    const two = keeper.keep('fr');
    first.reject(new Error('VELM_RECOVERY_READER_UNAVAILABLE'));
    await one;
    expect(keeper.state).toBe('loading');
    second.resolve(READER);
    await two;
    expect(states).toEqual(['loading', 'idle', 'loading', 'ready']);
  });
});
