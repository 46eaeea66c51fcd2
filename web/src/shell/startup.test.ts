import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Library, LibraryOptions } from '../model/library';
import {
  CLOSE_EVENT,
  INPUT_QUIET,
  INPUT_WAIT_LIMIT,
  NO_WRITING_LOCK,
  PageStartup,
  WRITING_LOCK,
  afterQueuedInput,
  takeWritingLock,
  type FailureView,
  type StartupEnvironment,
} from './startup';

/** Web Locks of one origin: an exclusive lock asked only if available. */
class FakeLocks {
  held = new Set<string>();
  requests: unknown[] = [];
  request(name: string, options: LockOptions, callback: (lock: Lock | null) => unknown): Promise<unknown> {
    this.requests.push([name, options]);
    if (this.held.has(name)) return Promise.resolve(callback(null));
    this.held.add(name);
    return Promise.resolve(callback({ name, mode: 'exclusive' } as Lock)).finally(() => this.held.delete(name));
  }
}

const settle = () => new Promise((done) => setTimeout(done, 0));

interface Setup {
  env: StartupEnvironment;
  log: string[];
  locks: FakeLocks;
  global: EventTarget & { __VELM_CLOSE_HANDLER_READY__?: boolean };
  opened: LibraryOptions[];
  libraries: FakeLibrary[];
  failures: FailureView[];
}

class FakeLibrary {
  closed = false;
  flushed: string[] = [];
  writerName = 'first';
  settling: (() => unknown)[] = [];
  reloadResult: Promise<void> = Promise.resolve();
  constructor(private readonly log: string[]) {}
  get writer() {
    const name = this.writerName;
    return { flush: async () => void this.flushed.push(name) };
  }
  reloadAfterSaving(action: () => unknown): Promise<void> {
    this.settling.push(action);
    return this.reloadResult.then(async () => void (await action()));
  }
  close() {
    this.closed = true;
    this.log.push('library closed');
  }
}

function setup(overrides: Partial<StartupEnvironment> & { packaged?: boolean; update?: boolean; openFails?: unknown } = {}): Setup {
  const log: string[] = [];
  const locks = new FakeLocks();
  const global = new EventTarget() as Setup['global'];
  const opened: LibraryOptions[] = [];
  const libraries: FakeLibrary[] = [];
  const failures: FailureView[] = [];
  const { packaged = false, update = false, openFails, ...rest } = overrides;
  const env: StartupEnvironment = {
    runtime: {
      packaged,
      applyOpeningUpdate: async () => (log.push(`update checked, lock ${locks.held.has(WRITING_LOCK)}`), update),
      start: () => void log.push('runtime started'),
    },
    locks: {
      request: ((name: string, options: LockOptions, callback: (lock: Lock | null) => unknown) => {
        log.push('lock requested');
        return locks.request(name, options, (lock) => {
          const held = callback(lock);
          if (held instanceof Promise) void held.then(() => log.push('lock released'));
          return held;
        });
      }) as LockManager['request'],
    },
    global,
    texts: { opening: 'Ouverture de l’atelier…', newWork: 'Nouvel ouvrage', initialChapter: 'Chapitre I', initialScene: 'Première scène' },
    language: () => 'fr',
    openLibrary: async (options) => {
      opened.push(options);
      log.push('library opened');
      if (openFails !== undefined) throw openFails;
      const library = new FakeLibrary(log);
      libraries.push(library);
      return library as unknown as Library;
    },
    listBooks: async () => [{ id: 'b', title: 'B' }],
    inputHandled: async () => void log.push('input handled'),
    finishClose: async () => void log.push('finish_close'),
    reload: () => void log.push(`reload, lock ${locks.held.has(WRITING_LOCK)}`),
    showOpening: (text) => void log.push(`opening: ${text}`),
    showWorkspace: () => void log.push(`workspace, close handler ${global.__VELM_CLOSE_HANDLER_READY__ === true}`),
    showFailure: (view) => {
      failures.push(view);
      log.push(`failure, locked ${view.locked}, lock ${locks.held.has(WRITING_LOCK)}`);
    },
    ...rest,
  };
  return { env, log, locks, global, opened, libraries, failures };
}

describe('takeWritingLock', () => {
  it('holds the lock until released and refuses a second holder', async () => {
    const locks = new FakeLocks();
    const release = await takeWritingLock(locks as unknown as LockManager);
    expect(locks.requests).toEqual([[WRITING_LOCK, { mode: 'exclusive', ifAvailable: true }]]);
    await expect(takeWritingLock(locks as unknown as LockManager)).rejects.toThrow(new Error('VELM_ALREADY_OPEN'));
    release();
    await settle();
    const again = await takeWritingLock(locks as unknown as LockManager);
    again();
  });

  it.each([
    ['no Web Locks', undefined, NO_WRITING_LOCK],
    ['a refused request', { request: () => Promise.reject(new DOMException('denied', 'SecurityError')) }, 'VELM_ALREADY_OPEN'],
    [
      'a request that throws',
      {
        request: () => {
          throw new TypeError('bad');
        },
      },
      'VELM_ALREADY_OPEN',
    ],
  ])('fails with %s', async (_name, locks, message) => {
    await expect(takeWritingLock(locks as unknown as LockManager)).rejects.toThrow(new Error(message));
  });
});

describe('page start-up', () => {
  it.each([
    [
      'desktop build',
      true,
      [
        'opening: Ouverture de l’atelier…',
        'lock requested',
        'update checked, lock true',
        'library opened',
        'workspace, close handler true',
        'runtime started',
      ],
    ],
    [
      'web build',
      false,
      ['opening: Ouverture de l’atelier…', 'lock requested', 'update checked, lock true', 'library opened', 'workspace, close handler false', 'runtime started'],
    ],
  ])('opens in order in the %s', async (_name, packaged, expected) => {
    const { env, log, locks, global, opened } = setup({ packaged });
    const startup = new PageStartup(env);
    await startup.begin();
    await settle();
    expect(log).toEqual(expected);
    expect(opened).toEqual([{ initial: { title: 'Nouvel ouvrage', chapter: 'Chapitre I', scene: 'Première scène' } }]);
    expect(locks.held.has(WRITING_LOCK)).toBe(true);
    expect(global.__VELM_CLOSE_HANDLER_READY__).toBe(packaged ? true : undefined);
  });

  it('applies a waiting update: releases the lock and reloads before opening any work', async () => {
    const { env, log, opened } = setup({ update: true });
    await new PageStartup(env).begin();
    await settle();
    expect(log).toEqual(['opening: Ouverture de l’atelier…', 'lock requested', 'update checked, lock true', 'reload, lock true', 'lock released']);
    expect(opened).toEqual([]);
  });

  it('shows the locked screen when another page holds the lock, and opens nothing', async () => {
    const { env, log, locks, failures, opened } = setup();
    locks.held.add(WRITING_LOCK);
    await new PageStartup(env).begin();
    expect(failures.map((view) => [view.language, view.locked])).toEqual([['fr', true]]);
    expect(opened).toEqual([]);
    expect(log.at(-1)).toBe('failure, locked true, lock true');
  });

  it('shows the unlocked screen without Web Locks', async () => {
    const { env, failures } = setup({ locks: undefined });
    await new PageStartup(env).begin();
    expect(failures.map((view) => view.locked)).toEqual([false]);
  });

  it('releases the lock when the Library cannot open, so another work can be opened from the screen', async () => {
    let fails = true;
    const base = setup();
    const { env, locks, failures, opened, libraries } = base;
    const open = env.openLibrary;
    env.openLibrary = async (options) => {
      if (fails) {
        opened.push(options);
        throw new Error('VELM_WORK_JOURNAL_MISSING');
      }
      return open(options);
    };
    const startup = new PageStartup(env);
    await startup.begin();
    expect(failures.map((view) => view.locked)).toEqual([false]);
    expect(locks.held.has(WRITING_LOCK)).toBe(false);

    fails = false;
    await failures[0].openBook('b');
    expect(opened.at(-1)).toEqual({ initial: expect.any(Object), bookId: 'b' });
    expect(libraries).toHaveLength(1);
    expect(locks.held.has(WRITING_LOCK)).toBe(true);
    expect(startup.library).toBe(libraries[0]);
  });

  it('a listed work that fails again rejects to the screen and leaves the lock free', async () => {
    const { env, locks, failures } = setup({ openFails: new Error('VELM_LIBRARY_ACTIVE_MISSING') });
    await new PageStartup(env).begin();
    await expect(failures[0].openBook('b')).rejects.toThrow('VELM_LIBRARY_ACTIVE_MISSING');
    expect(locks.held.has(WRITING_LOCK)).toBe(false);
    expect(failures).toHaveLength(1);
  });

  it('when the workspace cannot be shown, closes the Library before the lock is free and lets a close request through', async () => {
    const { env, log, locks, global, libraries, failures } = setup({ packaged: true });
    env.showWorkspace = () => {
      log.push('workspace failed');
      throw new Error('render failed');
    };
    await new PageStartup(env).begin();
    await settle();
    expect(log.slice(3)).toEqual(['library opened', 'workspace failed', 'library closed', 'failure, locked false, lock true', 'lock released']);
    expect(locks.held.has(WRITING_LOCK)).toBe(false);
    expect(libraries[0].closed).toBe(true);
    expect(failures).toHaveLength(1);
    // The host's close script now calls finish_close itself instead of raising the event.
    expect(global.__VELM_CLOSE_HANDLER_READY__).toBe(false);
    global.dispatchEvent(new Event(CLOSE_EVENT));
    global.dispatchEvent(new Event('pagehide'));
    expect(libraries[0].settling).toEqual([]);
    expect(libraries[0].flushed).toEqual([]);
  });
});

describe('running page', () => {
  it('a close request settles the Library and then finishes the close; a failed settling is swallowed', async () => {
    const { env, log, global, libraries } = setup({ packaged: true });
    await new PageStartup(env).begin();
    const library = libraries[0];
    library.reloadResult = Promise.reject(new Error('VELM_WORK_NOT_SAVED'));
    library.reloadResult.catch(() => undefined);
    global.dispatchEvent(new Event(CLOSE_EVENT));
    await settle();
    expect(log).not.toContain('finish_close');
    library.reloadResult = Promise.resolve();
    global.dispatchEvent(new Event(CLOSE_EVENT));
    await settle();
    expect(library.settling).toHaveLength(2);
    expect(log.filter((line) => line === 'finish_close')).toHaveLength(1);
  });

  it('a close request lets queued input reach the editor before it settles the Library', async () => {
    let release!: () => void;
    const input = new Promise<void>((resolve) => (release = resolve));
    const { env, log, global, libraries } = setup({ packaged: true, inputHandled: () => input });
    await new PageStartup(env).begin();
    global.dispatchEvent(new Event(CLOSE_EVENT));
    await settle();
    expect(libraries[0].settling).toHaveLength(0);
    release();
    await settle();
    expect(libraries[0].settling).toHaveLength(1);
    expect(log.at(-1)).toBe('finish_close');
  });

  it('the web build installs no close listener', async () => {
    const { env, global, libraries } = setup({ packaged: false });
    await new PageStartup(env).begin();
    global.dispatchEvent(new Event(CLOSE_EVENT));
    expect(libraries[0].settling).toEqual([]);
  });

  it('hiding the page saves the current Writer at once, following work switches', async () => {
    const { env, global, libraries } = setup();
    await new PageStartup(env).begin();
    const library = libraries[0];
    global.dispatchEvent(new Event('pagehide'));
    library.writerName = 'second';
    global.dispatchEvent(new Event('pagehide'));
    await settle();
    expect(library.flushed).toEqual(['first', 'second']);
  });
});

describe('input before a close', () => {
  afterEach(() => void vi.useRealTimers());

  // Keys arrive at the given times (ms after the close request); the close may settle at `settles`.
  it.each([
    ['no key follows', [], INPUT_QUIET],
    ['the backlog arrives key by key', [5, 25, 45, 65, 85, 105, 125, 145], 145 + INPUT_QUIET],
    ['a key rests on the keyboard', Array.from({ length: 60 }, (_, index) => index * 30), INPUT_WAIT_LIMIT],
  ])('%s', async (_name, keys, settles) => {
    vi.useFakeTimers();
    const target = new EventTarget();
    let done = false;
    void afterQueuedInput(target).then(() => (done = true));
    for (const at of keys) setTimeout(() => target.dispatchEvent(new Event(at % 2 ? 'beforeinput' : 'keydown')), at);
    await vi.advanceTimersByTimeAsync(settles - 1);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(done).toBe(true);
  });
});

