import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { sha256Hex } from '../shared/encoding';
import { AutomaticCopies, type CopiesLibrary, type CopiesWriter, type CopyPhase } from './automaticCopies';
import { newRecoveryCode } from './codes';
import type { CopyDestination, CopyDestinationStore, CopyDirectory } from './copyDestinations';
import { browserCopyFiles, nativeCopyFiles, type CopyFiles } from './copyFiles';
import { readWorkCopy } from './fixtures/copyFiles.mjs';
import { workArchive } from './fixtures/works';

const START = Date.UTC(2026, 0, 5, 9, 0, 0);
const BOOK = '11111111-1111-4111-8111-111111111111';
const OTHER = '22222222-2222-4222-8222-222222222222';
const GRANT = 'ab'.repeat(32);
const TOKEN = '0f0e0d0c-0b0a-4908-8706-050403020100';
const CODE = newRecoveryCode();
const NATIVE: CopyDirectory = { kind: 'native-directory', id: GRANT, name: 'Copies' };

class FakeWriter implements CopiesWriter {
  changeId = 0;
  versions: { id: string }[] = [];
  readonly archiveData = vi.fn(async (signal?: AbortSignal) => {
    signal?.throwIfAborted();
    return workArchive();
  });
  private readonly listeners = new Set<() => void>();
  subscribe(listener: () => void) {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }
  touch() {
    for (const listener of this.listeners) listener();
  }
  edit() {
    this.changeId += 1;
    for (const listener of this.listeners) listener();
  }
  record(id: string) {
    this.versions.unshift({ id });
    for (const listener of this.listeners) listener();
  }
}

class FakeLibrary implements CopiesLibrary {
  busy = false;
  closed = false;
  private readonly listeners = new Set<() => void>();
  constructor(
    public writer: FakeWriter = new FakeWriter(),
    public activeId: string = BOOK,
  ) {}
  subscribe(listener: () => void) {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }
  open(writer: FakeWriter, id: string) {
    this.writer = writer;
    this.activeId = id;
    for (const listener of this.listeners) listener();
  }
}

function memoryStore(initial: Record<string, CopyDestination> = {}) {
  const records = new Map(Object.entries(initial).map(([id, destination]) => [id, structuredClone(destination)]));
  const store: CopyDestinationStore = {
    read: async (id) => (records.has(id) ? structuredClone(records.get(id)) : undefined),
    save: async (id, destination) => void records.set(id, structuredClone(destination)),
    remove: async (id) => void records.delete(id),
    close: () => undefined,
  };
  return { records, open: async () => store };
}

interface Written {
  slot: number;
  at: number;
  bytes: Uint8Array;
}

/** A folder adapter that records every write; `failures` are thrown by the next writes, in turn. */
function recordingFiles(directory: CopyDirectory = NATIVE) {
  const writes: Written[] = [];
  const failures: string[] = [];
  const state = { answer: 'granted' };
  const files: CopyFiles = {
    choose: vi.fn(async () => directory),
    permission: vi.fn(async () => state.answer),
    release: vi.fn(async () => undefined),
    write: vi.fn(async (destination: CopyDestination, bytes: Uint8Array, signal: AbortSignal) => {
      signal.throwIfAborted();
      const failure = failures.shift();
      if (failure) throw new Error(failure);
      writes.push({ slot: destination.slot, at: Date.now(), bytes });
    }),
  };
  return { files, writes, failures, state };
}

/** Waits, with a deadline, until `condition` holds; Web Crypto settles outside the fake clock. */
async function until(condition: () => boolean, what = 'the expected state') {
  const deadline = performance.now() + 5_000;
  while (!condition()) {
    if (performance.now() > deadline) throw new Error(`never reached ${what}`);
    await new Promise((resolve) => setImmediate(resolve));
  }
}

const stored = (savedAt: number | null = START - 1_000, slot: 0 | 1 = 0): CopyDestination => ({
  directory: NATIVE,
  code: CODE,
  token: TOKEN,
  slot,
  savedAt,
});

const controllers: AutomaticCopies[] = [];
function controller(library: CopiesLibrary, files: CopyFiles | undefined, open: () => Promise<CopyDestinationStore>) {
  const copies = new AutomaticCopies(library, files, open);
  controllers.push(copies);
  return copies;
}

/** Started on a work that has a destination, and its opening copy made. */
async function copying(options: { destination?: CopyDestination } = {}) {
  const library = new FakeLibrary();
  const adapter = recordingFiles();
  const store = memoryStore({ [BOOK]: options.destination ?? stored() });
  const copies = controller(library, adapter.files, store.open);
  copies.start();
  await until(() => copies.phase === 'pending', 'pending');
  await vi.advanceTimersByTimeAsync(15_000);
  await until(() => copies.phase === 'ready', 'the opening copy');
  return { library, writer: library.writer, adapter, store, copies };
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'], now: START });
});
afterEach(() => {
  for (const copies of controllers.splice(0)) copies.close();
  vi.useRealTimers();
});

describe('when a copy is made', () => {
  it('opens with a copy 15 s later, sealed with the destination code', async () => {
    const { adapter } = await copying();
    expect(adapter.writes.map((write) => write.at)).toEqual([START + 15_000]);
    const opened = readWorkCopy(adapter.writes[0].bytes, CODE);
    expect(opened.updates.length).toBe(workArchive().updates.length);
  });

  it('waits 15 s after a single change', async () => {
    const { writer, adapter, copies } = await copying();
    const changedAt = Date.now();
    writer.edit();
    expect(copies.phase).toBe('pending');
    await vi.advanceTimersByTimeAsync(14_999);
    expect(copies.phase).toBe('pending');
    await vi.advanceTimersByTimeAsync(1);
    await until(() => copies.phase === 'ready');
    expect(adapter.writes.map((write) => write.at)).toEqual([START + 15_000, changedAt + 15_000]);
  });

  it('makes one copy 60 s after the first of changes made every 5 s', async () => {
    const { writer, adapter, copies } = await copying();
    const firstAt = Date.now();
    for (let elapsed = 0; elapsed < 60_000; elapsed += 5_000) {
      writer.edit();
      await vi.advanceTimersByTimeAsync(5_000);
      if (elapsed + 5_000 < 60_000) expect(copies.phase).toBe('pending');
    }
    await until(() => copies.phase === 'ready' || adapter.writes.length > 1);
    writer.edit();
    expect(adapter.writes.map((write) => write.at)).toEqual([START + 15_000, firstAt + 60_000]);
  });

  it('makes a copy due for a new version alone', async () => {
    const { writer, adapter, copies } = await copying();
    writer.record('33333333-3333-4333-8333-333333333333');
    expect(copies.phase).toBe('pending');
    await vi.advanceTimersByTimeAsync(15_000);
    await until(() => copies.phase === 'ready');
    expect(adapter.writes).toHaveLength(2);
  });

  it('makes no copy for a notice that changed nothing (a save ending)', async () => {
    const { writer, adapter, copies } = await copying();
    writer.touch();
    await vi.advanceTimersByTimeAsync(60_000);
    expect([copies.phase, adapter.writes.length]).toEqual(['ready', 1]);
  });

  it('writes slots 0, 1, 0 and retries a failed write into the same slot', async () => {
    const library = new FakeLibrary();
    const adapter = recordingFiles();
    const store = memoryStore();
    const copies = controller(library, adapter.files, store.open);
    copies.start();
    await until(() => copies.phase === 'off');
    await copies.configure({ code: CODE });
    expect(copies.phase).toBe('ready');
    const first = store.records.get(BOOK)!;
    expect([first.slot, first.savedAt]).toEqual([0, START]);

    adapter.failures.push('VELM_COPY_BUSY');
    library.writer.edit();
    await vi.advanceTimersByTimeAsync(15_000);
    await until(() => copies.phase === 'failed');
    expect(store.records.get(BOOK)).toEqual(first);
    library.writer.edit();
    expect(copies.phase).toBe('failed');

    await copies.update();
    expect(copies.phase).toBe('ready');
    library.writer.edit();
    await vi.advanceTimersByTimeAsync(15_000);
    await until(() => copies.phase === 'ready' && adapter.writes.length === 3);
    expect(adapter.writes.map((write) => write.slot)).toEqual([0, 1, 0]);
    expect((adapter.files.write as ReturnType<typeof vi.fn>).mock.calls.map(([destination]) => destination.slot)).toEqual([0, 1, 1, 0]);
    expect(store.records.get(BOOK)!.slot).toBe(0);
  });

  it('tries again later while the Library is busy', async () => {
    const { library, writer, adapter, copies } = await copying();
    library.busy = true;
    writer.edit();
    await vi.advanceTimersByTimeAsync(15_000);
    await until(() => copies.phase === 'pending');
    expect(adapter.writes).toHaveLength(1);
    library.busy = false;
    await vi.advanceTimersByTimeAsync(15_000);
    await until(() => copies.phase === 'ready');
    expect(adapter.writes).toHaveLength(2);
  });

  it('makes a new copy when the work changed while it was read', async () => {
    const { writer, adapter, copies } = await copying();
    writer.archiveData.mockImplementationOnce(async () => {
      writer.edit();
      return workArchive();
    });
    writer.edit();
    await vi.advanceTimersByTimeAsync(15_000);
    await until(() => copies.phase === 'pending');
    expect(adapter.writes).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(15_000);
    await until(() => copies.phase === 'ready');
    expect(adapter.writes).toHaveLength(2);
  });
});

/** A host bridge that answers the copy commands; `write` decides the answer of copy_write. */
function host(write: (args: { ciphertext: string }) => Promise<unknown>, permission: unknown = true) {
  const calls: { command: string; args?: Record<string, unknown> }[] = [];
  const scope = {
    __VELM_INVOKE__: async (command: string, args?: Record<string, unknown>) => {
      calls.push({ command, args });
      if (command === 'copy_permission') return permission;
      if (command === 'copy_write') return write(args as { ciphertext: string });
      if (command === 'copy_choose') return null;
      return null;
    },
  };
  return { calls, files: nativeCopyFiles(scope) };
}

const digestOf = async ({ ciphertext }: { ciphertext: string }) => {
  const bytes = Uint8Array.from(atob(ciphertext.replace(/-/g, '+').replace(/_/g, '/')), (c) => c.charCodeAt(0));
  return { sha256: await sha256Hex(bytes), bytes: bytes.length };
};

async function hostCopying(files: CopyFiles) {
  const library = new FakeLibrary();
  const store = memoryStore({ [BOOK]: stored() });
  const copies = controller(library, files, store.open);
  copies.start();
  await until(() => copies.phase === 'pending');
  await vi.advanceTimersByTimeAsync(15_000);
  await until(() => copies.phase !== 'writing' && copies.phase !== 'pending');
  return { library, store, copies };
}

describe('through the host', () => {
  it('sends the copy and accepts the answer of its own digest and length', async () => {
    const bridge = host(digestOf);
    const { copies, store } = await hostCopying(bridge.files);
    expect(copies.phase).toBe('ready');
    const write = bridge.calls.find((call) => call.command === 'copy_write')!;
    expect(write.args).toMatchObject({ id: GRANT, slot: 1 });
    expect(String(write.args!.requestId)).toMatch(/^[0-9a-f-]{36}$/);
    expect(store.records.get(BOOK)).toMatchObject({ slot: 1, savedAt: START + 15_000 });
  });

  it.each([
    ['another digest', async (args: { ciphertext: string }) => ({ ...(await digestOf(args)), sha256: '0'.repeat(64) })],
    ['another length', async (args: { ciphertext: string }) => ({ ...(await digestOf(args)), bytes: 41 })],
  ])('fails on %s and keeps the record', async (_, answer) => {
    const { copies, store } = await hostCopying(host(answer).files);
    expect(copies.phase).toBe('failed');
    expect(store.records.get(BOOK)).toEqual(stored());
  });

  const folder = (queryPermission: () => Promise<PermissionState>): CopyDirectory => ({
    kind: 'directory',
    name: 'Copies',
    queryPermission,
    getFileHandle: () => Promise.reject(new Error('not reached')),
  });
  it.each([
    ['the host answers a write with VELM_COPY_PERMISSION', () => host(() => Promise.reject('VELM_COPY_PERMISSION')).files],
    ['the host refuses the grant', () => host(digestOf, false).files],
    [
      'the page finds the folder closed at the write',
      () => {
        const answers: PermissionState[] = ['granted', 'prompt'];
        const files = browserCopyFiles({ isSecureContext: true });
        const directory = folder(async () => answers.shift() ?? 'prompt');
        return { ...files, permission: (_: CopyDirectory, request: boolean) => files.permission(directory, request), write: (d: CopyDestination, b: Uint8Array, s: AbortSignal) => files.write({ ...d, directory }, b, s) };
      },
    ],
  ])('shows "permission" when %s', async (_, files) => {
    const { copies, store } = await hostCopying(files());
    expect(copies.phase).toBe('permission');
    expect(store.records.get(BOOK)).toEqual(stored());
  });

  it('cancels a running write once when another work opens, and never shows its end', async () => {
    let answer!: (value: unknown) => void;
    const bridge = host(() => new Promise((resolve) => (answer = resolve)));
    const library = new FakeLibrary();
    const store = memoryStore({ [BOOK]: stored() });
    const copies = controller(library, bridge.files, store.open);
    copies.start();
    await until(() => copies.phase === 'pending');
    await vi.advanceTimersByTimeAsync(15_000);
    await until(() => bridge.calls.some((call) => call.command === 'copy_write'));
    const write = bridge.calls.find((call) => call.command === 'copy_write')!;

    const seen: CopyPhase[] = [];
    copies.subscribe(() => seen.push(copies.phase));
    library.open(new FakeWriter(), OTHER);
    await until(() => copies.phase === 'off');
    answer(await digestOf(write.args as { ciphertext: string }));
    await until(() => bridge.calls.filter((call) => call.command === 'copy_cancel').length === 1);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(seen).toEqual(['loading', 'off']);
    expect(bridge.calls.filter((call) => call.command === 'copy_cancel')).toEqual([{ command: 'copy_cancel', args: { requestId: write.args!.requestId } }]);
    expect(store.records.get(BOOK)).toEqual(stored());
  });

  it('turns a dismissed chooser into an AbortError', async () => {
    await expect(host(digestOf).files.choose()).rejects.toMatchObject({ name: 'AbortError', message: 'Cancelled' });
  });
});

describe('the destination', () => {
  it('stays off when the author dismisses the picker', async () => {
    const library = new FakeLibrary();
    const adapter = recordingFiles();
    (adapter.files.choose as ReturnType<typeof vi.fn>).mockRejectedValueOnce(new DOMException('Cancelled', 'AbortError'));
    const store = memoryStore();
    const copies = controller(library, adapter.files, store.open);
    copies.start();
    await until(() => copies.phase === 'off');
    const seen: CopyPhase[] = [];
    copies.subscribe(() => seen.push(copies.phase));
    await copies.configure({ code: CODE });
    expect([copies.phase, seen, store.records.size, adapter.writes.length]).toEqual(['off', ['off'], 0, 0]);
  });

  it('keeps the previous folder until a new one is saved, then forgets it', async () => {
    const { adapter, store, copies } = await copying();
    const other: CopyDirectory = { kind: 'native-directory', id: 'cd'.repeat(32), name: 'Ailleurs' };
    (adapter.files.choose as ReturnType<typeof vi.fn>).mockResolvedValueOnce(other);
    await copies.replaceDestination();
    expect(copies.phase).toBe('ready');
    expect(adapter.files.release).toHaveBeenCalledWith(NATIVE);
    expect(store.records.get(BOOK)).toMatchObject({ directory: other, code: CODE, slot: 0 });
    expect(store.records.get(BOOK)!.token).not.toBe(TOKEN);
  });

  it('stops: the folder is forgotten, the record removed, no copy follows', async () => {
    const { writer, adapter, store, copies } = await copying();
    await copies.stop();
    expect([copies.phase, copies.destination, store.records.has(BOOK)]).toEqual(['off', undefined, false]);
    expect(adapter.files.release).toHaveBeenCalledWith(NATIVE);
    writer.edit();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(adapter.writes).toHaveLength(1);
  });

  it('asks again on allow and stays "permission" when refused', async () => {
    const { writer, adapter, copies } = await copying();
    adapter.state.answer = 'denied';
    writer.edit();
    await vi.advanceTimersByTimeAsync(15_000);
    await until(() => copies.phase === 'permission');
    await copies.allow();
    expect(copies.phase).toBe('permission');
    expect(adapter.files.permission).toHaveBeenLastCalledWith(NATIVE, true);
    adapter.state.answer = 'granted';
    await copies.allow();
    expect([copies.phase, adapter.writes.length]).toEqual(['ready', 2]);
  });

  it('offers nothing without an adapter', async () => {
    const copies = controller(new FakeLibrary(), undefined, memoryStore().open);
    copies.start();
    await copies.configure({ code: CODE });
    expect([copies.supported, copies.phase]).toEqual([false, 'off']);
  });
});
