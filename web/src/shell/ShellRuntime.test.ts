import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ShellRuntime, type OfflineState, type ShellHost } from './ShellRuntime';

/** Puts the runtime in a state of its own that the test starts from (its fields are read-only outside). */
interface RuntimeState {
  offlineState: OfflineState;
  activating: boolean;
  currentRegistration: ServiceWorkerRegistration | null;
}
const arrange = (runtime: ShellRuntime, state: Partial<RuntimeState>) => Object.assign(runtime, state);

const ID = 'e'.repeat(64);

class FakeWorker extends EventTarget {
  state: ServiceWorkerState = 'installing';
  readonly messages: unknown[] = [];
  /** How the worker answers a posted message. */
  answer: (message: unknown, transfer: MessagePort[]) => void = () => undefined;
  postMessage(message: unknown, transfer: MessagePort[] = []) {
    this.messages.push(message);
    this.answer(message, transfer);
  }
  become(state: ServiceWorkerState) {
    this.state = state;
    this.dispatchEvent(new Event('statechange'));
  }
}

class FakeRegistration extends EventTarget {
  installing: FakeWorker | null = null;
  waiting: FakeWorker | null = null;
  active: FakeWorker | null = null;
  updates = 0;
  async update() {
    this.updates += 1;
  }
}

class FakeContainer extends EventTarget {
  controller: FakeWorker | null = null;
  registration = new FakeRegistration();
  failRegister = false;
  readonly registered: unknown[] = [];
  async register(...args: unknown[]) {
    this.registered.push(args);
    if (this.failRegister) throw new TypeError('refused');
    return this.registration;
  }
  async getRegistration() {
    return this.registration;
  }
}

function fakeHost(options: { packaged?: unknown; secure?: boolean; container?: FakeContainer | null } = {}) {
  const container = options.container === undefined ? new FakeContainer() : options.container;
  const page = new EventTarget();
  const document = Object.assign(new EventTarget(), { visibilityState: 'visible' as DocumentVisibilityState });
  const navigator = { serviceWorker: container ?? undefined, onLine: true };
  const host = {
    isSecureContext: options.secure ?? true,
    navigator,
    document,
    addEventListener: (type: string, listener: (event: Event) => void) => page.addEventListener(type, listener),
    ...('packaged' in options ? { __VELM_PACKAGED_RELEASE__: options.packaged } : {}),
  };
  return { host: host as unknown as ShellHost, container: container!, page, document, navigator };
}

/** A worker that answers "CHECK_SHELL" on the transferred port. */
function answering(answer: unknown): FakeWorker {
  const worker = new FakeWorker();
  worker.state = 'activated';
  worker.answer = (message, [port]) => {
    if (message === 'CHECK_SHELL' && answer !== undefined) port.postMessage(answer);
  };
  return worker;
}

const flush = () => new Promise<void>((done) => setImmediate(done));

describe('packaged test', () => {
  it.each([
    ['64 lower-case digits', ID, true],
    ['63 digits', ID.slice(1), false],
    ['65 digits', ID + 'e', false],
    ['an upper-case digit', 'E' + ID.slice(1), false],
    ['a number', 1234, false],
    ['an array holding the id', [ID], false],
    ['a text object', new String(ID), false],
    ['an empty text', '', false],
  ])('%s', (_name, value, packaged) => {
    expect(new ShellRuntime(fakeHost({ packaged: value }).host).packaged).toBe(packaged);
  });

  it('is false when the global is absent', () => {
    expect(new ShellRuntime(fakeHost().host).packaged).toBe(false);
  });

  it('in the packaged build, start reports ready and registers nothing, even when the browser offers an install', async () => {
    const { host, container, page } = fakeHost({ packaged: ID });
    const runtime = new ShellRuntime(host);
    const calls = vi.fn();
    runtime.subscribe(calls);
    await runtime.start();
    page.dispatchEvent(new Event('beforeinstallprompt', { cancelable: true }));
    expect([runtime.offline, runtime.canInstall, container.registered, calls.mock.calls.length]).toEqual(['ready', false, [], 1]);
    expect(await runtime.applyOpeningUpdate()).toBe(false);
  });
});

describe('start', () => {
  it.each([
    ['without service-worker support', { container: null }],
    ['outside a secure context', { secure: false }],
  ])('%s: offline is unavailable and nothing registers', async (_name, options) => {
    const { host, container } = fakeHost(options);
    const runtime = new ShellRuntime(host);
    await runtime.start();
    expect(runtime.offline).toBe('unavailable');
    expect(container?.registered ?? []).toEqual([]);
    expect(await runtime.applyOpeningUpdate()).toBe(false);
  });

  it('registers the module worker at the root without the HTTP cache; a refused registration makes offline unavailable', async () => {
    const { host, container } = fakeHost();
    container.failRegister = true;
    const runtime = new ShellRuntime(host);
    await runtime.start();
    expect(container.registered).toEqual([['/sw.js', { scope: '/', type: 'module', updateViaCache: 'none' }]]);
    expect([runtime.offline, runtime.registration]).toEqual(['unavailable', null]);
  });

  it('follows a first install: installed and activated, then ready through the controller', async () => {
    const { host, container } = fakeHost();
    const registration = container.registration;
    const worker = answering({ type: 'SHELL_READY', ready: true, id: ID });
    worker.state = 'installing';
    registration.installing = worker;
    const runtime = new ShellRuntime(host);
    await runtime.start();
    expect([runtime.offline, runtime.updateAvailable]).toEqual(['preparing', false]);

    // First install: nothing waits, the worker activates and claims the page.
    registration.installing = null;
    registration.active = worker;
    worker.become('installed');
    expect(runtime.updateAvailable).toBe(false);
    container.controller = worker;
    worker.become('activated');
    await vi.waitFor(() => expect(runtime.offline).toBe('ready'));
    expect(worker.messages).toEqual(['CHECK_SHELL']);
  });

  it('a first worker that becomes redundant makes offline unavailable, even before it could be followed', async () => {
    const { host, container } = fakeHost();
    const worker = new FakeWorker();
    container.registration.installing = worker;
    const runtime = new ShellRuntime(host);
    await runtime.start();
    expect(runtime.offline).toBe('preparing');
    worker.become('redundant');
    expect(runtime.offline).toBe('unavailable');

    const { host: quick } = fakeHost();
    const early = new ShellRuntime(quick);
    await early.start();
    expect(early.offline).toBe('unavailable');
  });

  it('a newer worker found later is waiting, then gone after the controller changes', async () => {
    const { host, container } = fakeHost();
    const registration = container.registration;
    const old = answering({ type: 'SHELL_READY', ready: true, id: ID });
    registration.active = old;
    container.controller = old;
    const runtime = new ShellRuntime(host);
    await runtime.start();
    expect(runtime.offline).toBe('ready');

    const next = answering({ type: 'SHELL_READY', ready: true, id: 'f'.repeat(64) });
    next.state = 'installing';
    registration.installing = next;
    registration.dispatchEvent(new Event('updatefound'));
    registration.installing = null;
    registration.waiting = next;
    next.become('installed');
    expect(runtime.updateAvailable).toBe(true);
    // A redundant newer worker while the old one is active changes nothing.
    const failed = new FakeWorker();
    registration.installing = failed;
    registration.dispatchEvent(new Event('updatefound'));
    failed.become('redundant');
    expect(runtime.offline).toBe('ready');

    registration.waiting = null;
    registration.active = next;
    container.controller = next;
    container.dispatchEvent(new Event('controllerchange'));
    expect(runtime.updateAvailable).toBe(false);
    await vi.waitFor(() => expect(next.messages).toEqual(['CHECK_SHELL']));
  });
});

describe('readiness check', () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] }));
  afterEach(() => vi.useRealTimers());

  it.each([
    ['a ready answer', { type: 'SHELL_READY', ready: true, id: ID }, 'ready'],
    ['ready false', { type: 'SHELL_READY', ready: false, id: ID }, 'unavailable'],
    ['ready as text', { type: 'SHELL_READY', ready: 'true', id: ID }, 'unavailable'],
    ['an upper-case id', { type: 'SHELL_READY', ready: true, id: ID.toUpperCase() }, 'unavailable'],
    ['another type', { type: 'READY', ready: true, id: ID }, 'unavailable'],
    ['a bare string', 'SHELL_READY', 'unavailable'],
  ])('%s gives %s', async (_name, answer, state) => {
    const { host, container } = fakeHost();
    const worker = answering(answer);
    container.registration.active = worker;
    container.controller = worker;
    const runtime = new ShellRuntime(host);
    await runtime.start();
    expect(runtime.offline).toBe(state);
  });

  it('gives unavailable when no answer comes within 3 seconds, and when posting fails', async () => {
    const { host, container } = fakeHost();
    const silent = answering(undefined);
    container.registration.active = silent;
    container.controller = silent;
    const runtime = new ShellRuntime(host);
    const started = runtime.start();
    await flush();
    await vi.advanceTimersByTimeAsync(2_999);
    expect(runtime.offline).toBe('preparing');
    await vi.advanceTimersByTimeAsync(1);
    await started;
    expect(runtime.offline).toBe('unavailable');

    silent.answer = () => {
      throw new DOMException('gone', 'InvalidStateError');
    };
    arrange(runtime, { offlineState: 'preparing' });
    await runtime.checkReady();
    expect(runtime.offline).toBe('unavailable');
  });

  it('does nothing while the page has no controller', async () => {
    const { host, container } = fakeHost();
    const worker = answering({ type: 'SHELL_READY', ready: true, id: ID });
    container.registration.active = worker;
    const runtime = new ShellRuntime(host);
    await runtime.start();
    expect([runtime.offline, worker.messages]).toEqual(['preparing', []]);
  });
});

describe('update checks', () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] }));
  afterEach(() => vi.useRealTimers());

  async function started() {
    const fake = fakeHost();
    const runtime = new ShellRuntime(fake.host);
    await runtime.start();
    return { ...fake, runtime, registration: fake.container.registration };
  }
  const show = (document: { visibilityState: DocumentVisibilityState } & EventTarget, state: DocumentVisibilityState) => {
    document.visibilityState = state;
    document.dispatchEvent(new Event('visibilitychange'));
  };

  it('checks every 60 seconds, never sooner after the registration', async () => {
    const { registration, document, page } = await started();
    await vi.advanceTimersByTimeAsync(30_000);
    show(document, 'visible');
    page.dispatchEvent(new Event('online'));
    expect(registration.updates).toBe(0);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(registration.updates).toBe(1);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(registration.updates).toBe(2);
  });

  it('returning to a tab hidden for more than a minute checks once; returning within a minute does not', async () => {
    const { registration, document } = await started();
    show(document, 'hidden');
    await vi.advanceTimersByTimeAsync(61_000);
    expect(registration.updates).toBe(0);
    show(document, 'visible');
    show(document, 'visible');
    expect(registration.updates).toBe(1);
    show(document, 'hidden');
    await vi.advanceTimersByTimeAsync(30_000);
    show(document, 'visible');
    expect(registration.updates).toBe(1);
  });

  it.each([
    ['the browser is offline', (f: Awaited<ReturnType<typeof started>>) => (f.navigator.onLine = false)],
    ['an update is waiting', (f: Awaited<ReturnType<typeof started>>) => (f.registration.waiting = new FakeWorker())],
    ['an activation runs', (f: Awaited<ReturnType<typeof started>>) => arrange(f.runtime, { activating: true })],
  ])('does not check while %s', async (_name, arrange) => {
    const fake = await started();
    arrange(fake);
    await vi.advanceTimersByTimeAsync(120_000);
    expect(fake.registration.updates).toBe(0);
  });

  it('runs one check at a time and ignores its failure', async () => {
    const { registration, runtime, page } = await started();
    let settle: (value?: unknown) => void = () => undefined;
    registration.update = () => {
      registration.updates += 1;
      return new Promise((_ok, fail) => (settle = fail));
    };
    await vi.advanceTimersByTimeAsync(60_000);
    expect(runtime.checkingUpdates).toBe(true);
    await vi.advanceTimersByTimeAsync(60_000);
    page.dispatchEvent(new Event('online'));
    expect(registration.updates).toBe(1);
    settle(new TypeError('offline'));
    await flush();
    expect(runtime.checkingUpdates).toBe(false);
  });
});

describe('activateUpdate and applyOpeningUpdate', () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] }));
  afterEach(() => vi.useRealTimers());

  function withWaiting() {
    const fake = fakeHost();
    const waiting = new FakeWorker();
    waiting.state = 'installed';
    fake.container.registration.waiting = waiting;
    const runtime = new ShellRuntime(fake.host);
    arrange(runtime, { currentRegistration: fake.container.registration as unknown as ServiceWorkerRegistration });
    return { ...fake, runtime, waiting };
  }

  it('fails without a waiting worker', async () => {
    const runtime = new ShellRuntime(fakeHost().host);
    await expect(runtime.activateUpdate()).rejects.toThrow('VELM_NO_WAITING_UPDATE');
    expect(runtime.applying).toBe(false);
  });

  it('asks the waiting worker, refuses a second call meanwhile, and resolves on the controller change', async () => {
    const { runtime, waiting, container } = withWaiting();
    const first = runtime.activateUpdate();
    expect(runtime.applying).toBe(true);
    await expect(runtime.activateUpdate()).rejects.toThrow('VELM_NO_WAITING_UPDATE');
    expect(waiting.messages).toEqual(['ACTIVATE_UPDATE']);
    container.dispatchEvent(new Event('controllerchange'));
    await first;
    expect(runtime.applying).toBe(true);
  });

  it('an ignored request ends after 8 seconds with VELM_UPDATE_TIMEOUT and applying cleared', async () => {
    const { runtime } = withWaiting();
    const changes: boolean[] = [];
    runtime.subscribe(() => changes.push(runtime.applying));
    const attempt = runtime.activateUpdate();
    const failure = expect(attempt).rejects.toThrow('VELM_UPDATE_TIMEOUT');
    await vi.advanceTimersByTimeAsync(7_999);
    expect(runtime.applying).toBe(true);
    await vi.advanceTimersByTimeAsync(1);
    await failure;
    expect(changes).toEqual([true, false]);
    // The update still waits: it can be asked again.
    expect(runtime.updateAvailable || runtime.registration?.waiting).toBeTruthy();
    const again = runtime.activateUpdate();
    expect(runtime.applying).toBe(true);
    const second = expect(again).rejects.toThrow('VELM_UPDATE_TIMEOUT');
    await vi.advanceTimersByTimeAsync(8_000);
    await second;
  });

  it('passes on a failure to post and clears applying', async () => {
    const { runtime, waiting } = withWaiting();
    waiting.answer = () => {
      throw new DOMException('gone', 'InvalidStateError');
    };
    await expect(runtime.activateUpdate()).rejects.toThrow('gone');
    expect(runtime.applying).toBe(false);
  });

  it('at opening, activates a waiting update and answers true; answers false without one or on a time-out', async () => {
    const { host, container, waiting } = withWaiting();
    const opening = new ShellRuntime(host);
    const answer = opening.applyOpeningUpdate();
    await vi.waitFor(() => expect(waiting.messages).toEqual(['ACTIVATE_UPDATE']));
    container.dispatchEvent(new Event('controllerchange'));
    expect(await answer).toBe(true);

    const late = new ShellRuntime(host);
    const lateAnswer = late.applyOpeningUpdate();
    await vi.waitFor(() => expect(waiting.messages).toHaveLength(2));
    await vi.advanceTimersByTimeAsync(8_000);
    expect(await lateAnswer).toBe(false);

    container.registration.waiting = null;
    expect(await new ShellRuntime(host).applyOpeningUpdate()).toBe(false);
  });
});

describe('install', () => {
  it('keeps the browser prompt, shows it once, and drops it when the application is installed', async () => {
    const { host, page } = fakeHost();
    const runtime = new ShellRuntime(host);
    await runtime.start();
    const offer = () => {
      const event = Object.assign(new Event('beforeinstallprompt', { cancelable: true }), {
        prompt: vi.fn(async () => undefined),
        userChoice: Promise.resolve({ outcome: 'accepted' }),
      });
      page.dispatchEvent(event);
      return event;
    };
    const first = offer();
    expect([first.defaultPrevented, runtime.canInstall]).toEqual([true, true]);
    await runtime.install();
    expect(first.prompt).toHaveBeenCalledTimes(1);
    expect(runtime.canInstall).toBe(false);
    await expect(runtime.install()).rejects.toThrow('VELM_INSTALL_PROMPT_UNAVAILABLE');

    const second = offer();
    page.dispatchEvent(new Event('appinstalled'));
    expect(runtime.canInstall).toBe(false);
    await expect(runtime.install()).rejects.toThrow('VELM_INSTALL_PROMPT_UNAVAILABLE');
    expect(second.prompt).not.toHaveBeenCalled();
  });

  it('drops the prompt before showing it, so a failed prompt cannot be shown again', async () => {
    const { host, page } = fakeHost();
    const runtime = new ShellRuntime(host);
    await runtime.start();
    page.dispatchEvent(Object.assign(new Event('beforeinstallprompt'), { prompt: () => Promise.reject(new Error('refused')) }));
    await expect(runtime.install()).rejects.toThrow('refused');
    await expect(runtime.install()).rejects.toThrow('VELM_INSTALL_PROMPT_UNAVAILABLE');
  });
});
