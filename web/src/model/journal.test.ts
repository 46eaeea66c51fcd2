import 'fake-indexeddb/auto';
import { afterEach, describe, expect, it, vi } from 'vitest';
import * as Y from 'yjs';
import { requestResult } from './database';
import {
  ARCHIVE_UPDATES,
  INVALID_ARCHIVE_IDENTITY,
  INVALID_UPDATE,
  SAVE_BEFORE_VERSION,
  UNSUPPORTED_ARCHIVE_UPDATE,
  UNSUPPORTED_UPDATE,
  VERSION_UNAVAILABLE,
  type ArchiveData,
  type Journal,
  type SignedFields,
  copyArchiveData,
  eraseJournal,
  journalName,
  openJournal,
  replayUpdates,
  signStatement,
  validateArchiveData,
  validateVersionRecord,
  verifyStatement,
} from './journal';

let counter = 0;
const freshName = () => `velm-work-test-${(counter += 1)}`;
const bytes = (...values: number[]) => new Uint8Array(values);
const hashA = 'a'.repeat(64);
const hashB = 'b'.repeat(64);
const id = (n: number) => `00000000-0000-4000-8000-${String(n).padStart(12, '0')}`;
const version = (n: number, head: number, extra: object = {}) => ({
  id: id(n),
  head,
  createdAt: 1_700_000_000_000 + n,
  kind: 'manual',
  label: `moment ${n}`,
  ...extra,
});

const opened: Journal[] = [];
async function journal(name = freshName()) {
  const result = await openJournal(name);
  opened.push(result);
  return result;
}

afterEach(() => {
  vi.restoreAllMocks();
  for (const j of opened.splice(0)) j.close();
});

/** Every raw value of a journal's stores, keyed by store name, read past the journal layer. */
async function rawStores(name: string) {
  const database = await requestResult(indexedDB.open(name));
  const tx = database.transaction(['updates', 'versions', 'metadata']);
  const read = (store: string) =>
    Promise.all([requestResult(tx.objectStore(store).getAllKeys()), requestResult(tx.objectStore(store).getAll())]);
  const [updates, versions, metadata] = await Promise.all([read('updates'), read('versions'), read('metadata')]);
  database.close();
  return { updates, versions, metadata };
}

async function rawPut(name: string, store: string, key: IDBValidKey, change: (value: any) => unknown) {
  const database = await requestResult(indexedDB.open(name));
  const tx = database.transaction(store, 'readwrite');
  const value = await requestResult(tx.objectStore(store).get(key));
  await requestResult(tx.objectStore(store).put(change(value), key));
  database.close();
}

describe('journalName', () => {
  it.each([
    ['a work id', 'c0ffee00-0000-4000-8000-000000000001', 'velm-work-c0ffee00-0000-4000-8000-000000000001'],
    ['nothing', undefined, 'velm-writer-local-v1'],
    ['null', null, 'velm-writer-local-v1'],
  ])('names the journal of %s', (_label, workId, name) => {
    expect(journalName(workId)).toBe(name);
  });
});

describe('openJournal', () => {
  it('refuses a journal that was never created in existing-only mode and leaves none behind', async () => {
    const name = freshName();
    await expect(openJournal(name, { existingOnly: true })).rejects.toThrow('VELM_LOCAL_DATABASE_MISSING');
    expect((await indexedDB.databases()).map((info) => info.name)).not.toContain(name);
  });

  it('refuses a journal without a key in existing-only mode', async () => {
    const name = freshName();
    const database = await requestResult(
      Object.assign(indexedDB.open(name, 2), {
        onupgradeneeded(this: IDBOpenDBRequest) {
          this.result.createObjectStore('metadata');
          this.result.createObjectStore('updates', { autoIncrement: true });
          this.result.createObjectStore('versions');
        },
      }),
    );
    database.close();
    await expect(openJournal(name, { existingOnly: true })).rejects.toThrow('VELM_LOCAL_KEY_MISSING');
  });

  it('reopens a journal with its key and finds its updates', async () => {
    const name = freshName();
    const first = await journal(name);
    await first.append(bytes(1, 2, 3));
    first.close();
    const again = await openJournal(name, { existingOnly: true });
    opened.push(again);
    expect(await again.load()).toEqual([bytes(1, 2, 3)]);
  });
});

describe('updates and versions', () => {
  it('numbers appends from 1 and replays a version with exactly its own updates', async () => {
    const j = await journal();
    for (const n of [1, 2, 3]) await j.append(bytes(n));
    const moment = await j.history.mark('manual', 'three');
    expect(moment).toMatchObject({ head: 3, kind: 'manual', label: 'three' });
    await j.append(bytes(4));
    await j.append(bytes(5));
    expect(await j.history.replay(moment.id)).toEqual([bytes(1), bytes(2), bytes(3)]);
    expect((await j.archive.read()).updates.map((u) => u.head)).toEqual([1, 2, 3, 4, 5]);
    expect(await j.load(2)).toEqual([bytes(1), bytes(2)]);
    expect(await j.load()).toHaveLength(5);
  });

  it('stores every update and version as a version-1 envelope with nothing in clear', async () => {
    const name = freshName();
    const j = await journal(name);
    const secret = new TextEncoder().encode('Il était une fois');
    await j.append(secret);
    await j.history.mark('opening', 'Il était une fois');
    const raw = await rawStores(name);
    for (const record of [...raw.updates[1], ...raw.versions[1]]) {
      expect(Object.keys(record).sort()).toEqual(['ciphertext', 'iv', 'version']);
      expect(record.version).toBe(1);
      expect(record.iv).toHaveLength(12);
      expect(new TextDecoder().decode(record.ciphertext)).not.toContain('était');
    }
  });

  it('refuses an empty or non-byte update and stores nothing', async () => {
    const name = freshName();
    const j = await journal(name);
    await expect(j.append(new Uint8Array(0))).rejects.toThrow(INVALID_UPDATE);
    await expect(j.append([1, 2] as unknown as Uint8Array)).rejects.toThrow(INVALID_UPDATE);
    expect((await rawStores(name)).updates[0]).toEqual([]);
  });

  it('asks for a save before the first version', async () => {
    const j = await journal();
    await expect(j.history.mark('opening', '')).rejects.toThrow(SAVE_BEFORE_VERSION);
  });

  it('keeps the first 160 units of a label', async () => {
    const j = await journal();
    await j.append(bytes(1));
    const label = 'é'.repeat(200);
    const moment = await j.history.mark('manual', label);
    expect(moment.label).toBe(label.slice(0, 160));
    expect((await j.history.list())[0].label).toHaveLength(160);
  });

  it('refuses a version of an unknown kind and stores nothing', async () => {
    const j = await journal();
    await j.append(bytes(1));
    await expect(j.history.mark('someday' as never, '')).rejects.toThrow('VELM_INVALID_VERSION');
    expect(await j.history.list()).toEqual([]);
  });

  it('lists versions newest first: by head, then by time', async () => {
    const j = await journal();
    const now = vi.spyOn(Date, 'now');
    await j.append(bytes(1));
    now.mockReturnValue(3000);
    const late = await j.history.mark('manual', 'late at head 1');
    now.mockReturnValue(1000);
    const early = await j.history.mark('opening', 'early at head 1');
    await j.append(bytes(2));
    now.mockReturnValue(500);
    const second = await j.history.mark('automatic', 'head 2');
    expect((await j.history.list()).map((v) => v.id)).toEqual([second.id, late.id, early.id]);
  });

  it('refuses to replay a version that does not exist', async () => {
    const j = await journal();
    await j.append(bytes(1));
    await expect(j.history.replay(id(9))).rejects.toThrow(VERSION_UNAVAILABLE);
    await expect(j.history.replay(7 as unknown as string)).rejects.toThrow(VERSION_UNAVAILABLE);
  });
});

describe('durability', () => {
  it('asks for strict durability on every write but the storing of a new key', async () => {
    const spy = vi.spyOn(IDBDatabase.prototype, 'transaction');
    const j = await journal();
    await j.append(bytes(1));
    await j.history.mark('manual', '');
    await j.identity();
    const target = await journal();
    await target.archive.restore({ updates: [{ head: 1, bytes: bytes(1) }], versions: [] }, hashA);
    const name = freshName();
    await eraseJournal(name);
    const writes = spy.mock.calls
      .filter((call) => call[1] === 'readwrite')
      .map((call) => [[call[0]].flat().sort().join('+'), call[2]?.durability]);
    expect(writes).toEqual([
      ['metadata', 'default'],
      ['metadata+updates', 'strict'],
      ['metadata+versions', 'strict'],
      ['metadata', 'strict'],
      ['metadata', 'default'],
      ['metadata+updates+versions', 'strict'],
      ['metadata+updates+versions', 'strict'],
    ]);
  });
});

describe('large journals', () => {
  // Loading reads and decrypts in slices of a few thousand updates; order and bounds must hold across them.
  const many = (count: number) => ({
    updates: Array.from({ length: count }, (_, i) => ({ head: 2 * (i + 1), bytes: bytes(i & 0xff, i >> 8) })),
    versions: [],
  });

  it('loads every update in head order, and stops at a head inside a later slice', async () => {
    const j = await journal();
    await j.archive.restore(many(5000), hashA);
    const all = await j.load();
    expect(all).toHaveLength(5000);
    expect(all.every((data, i) => data[0] === (i & 0xff) && data[1] === i >> 8)).toBe(true);
    const part = await j.load(9_001);
    expect(part).toHaveLength(4500);
    expect(part[4499]).toEqual(bytes(4499 & 0xff, 4499 >> 8));
  });

  it('refuses a damaged update in a later slice', async () => {
    const name = freshName();
    const j = await journal(name);
    await j.archive.restore(many(5000), hashA);
    await rawPut(name, 'updates', 2 * 4500, (r) => ({ ...r, ciphertext: r.ciphertext.map((b: number) => b ^ 1) }));
    await expect(j.load()).rejects.toMatchObject({ name: 'OperationError' });
    expect(await j.load(2 * 4499)).toHaveLength(4499);
  });
});

describe('damaged records', () => {
  // Each case damages one stored record; the failing read must leave every stored value as it was.
  const flip = (data: Uint8Array) => data.map((b, i) => (i === 0 ? b ^ 1 : b));
  const cases: [string, 'updates' | 'versions', (r: any) => unknown, (j: Journal) => Promise<unknown>, string][] = [
    ['a flipped ciphertext bit, loading', 'updates', (r) => ({ ...r, ciphertext: flip(r.ciphertext) }), (j) => j.load(), 'OperationError'],
    ['a flipped ciphertext bit, reading the archive', 'updates', (r) => ({ ...r, ciphertext: flip(r.ciphertext) }), (j) => j.archive.read(), 'OperationError'],
    ['a flipped iv bit', 'updates', (r) => ({ ...r, iv: flip(r.iv) }), (j) => j.load(), 'OperationError'],
    ['a truncated iv, loading', 'updates', (r) => ({ ...r, iv: r.iv.slice(0, 8) }), (j) => j.load(), UNSUPPORTED_UPDATE],
    ['another format version, loading', 'updates', (r) => ({ ...r, version: 2 }), (j) => j.load(), UNSUPPORTED_UPDATE],
    ['another format version, reading the archive', 'updates', (r) => ({ ...r, version: 2 }), (j) => j.archive.read(), UNSUPPORTED_ARCHIVE_UPDATE],
    ['a flipped version bit, listing', 'versions', (r) => ({ ...r, ciphertext: flip(r.ciphertext) }), (j) => j.history.list(), 'OperationError'],
    ['a truncated version iv, listing', 'versions', (r) => ({ ...r, iv: r.iv.slice(0, 11) }), (j) => j.history.list(), VERSION_UNAVAILABLE],
    ['a version of another format, reading the archive', 'versions', (r) => ({ ...r, version: 0 }), (j) => j.archive.read(), VERSION_UNAVAILABLE],
  ];

  it.each(cases)('refuses %s', async (_label, store, damage, read, expected) => {
    const name = freshName();
    const j = await journal(name);
    for (const n of [1, 2, 3]) await j.append(bytes(n, n));
    const moment = await j.history.mark('manual', 'before damage');
    await rawPut(name, store, store === 'updates' ? 2 : moment.id, damage);
    const before = await rawStores(name);
    const attempt = read(j);
    if (expected === 'OperationError') await expect(attempt).rejects.toMatchObject({ name: 'OperationError' });
    else await expect(attempt).rejects.toThrow(expected);
    expect(await rawStores(name)).toEqual(before);
    if (store === 'versions') expect(await j.load()).toHaveLength(3);
    else expect(await j.load(1)).toEqual([bytes(1, 1)]);
  });

  it('refuses a version record moved under another id, because its additional data names the first', async () => {
    const name = freshName();
    const j = await journal(name);
    await j.append(bytes(1));
    const moment = await j.history.mark('manual', 'moved');
    const raw = await rawStores(name);
    const database = await requestResult(indexedDB.open(name));
    const tx = database.transaction('versions', 'readwrite');
    tx.objectStore('versions').delete(moment.id);
    tx.objectStore('versions').put(raw.versions[1][0], id(42));
    await new Promise((resolve) => (tx.oncomplete = resolve));
    database.close();
    await expect(j.history.replay(id(42))).rejects.toMatchObject({ name: 'OperationError' });
    await expect(j.history.list()).rejects.toMatchObject({ name: 'OperationError' });
  });
});

describe('identity', () => {
  it('creates one pair on first need, even for two pages asking at once', async () => {
    const name = freshName();
    const a = await journal(name);
    const b = await journal(name);
    expect(await a.signingPublicKey()).toBeNull();
    expect(await b.signingPublicKey()).toBeNull();
    const [pairA, pairB] = await Promise.all([a.identity(), b.identity()]);
    const raw = async (key: CryptoKey) => new Uint8Array(await crypto.subtle.exportKey('raw', key));
    expect(await raw(pairA.publicKey)).toEqual(await raw(pairB.publicKey));
    expect(pairA.privateKey.extractable).toBe(false);
    expect(await raw((await a.signingPublicKey())!)).toEqual(await raw(pairA.publicKey));
    // The pair kept signs for the pair the other page got.
    const statement = await signStatement<Signed>({ purpose: 'x' }, validate, purpose, pairA);
    expect(await verifyStatement({ ...statement }, validate, purpose)).toBe(true);
    expect(await raw((await b.identity()).publicKey)).toEqual(await raw(pairB.publicKey));
  });

  it('never leaves the journal through its archive', async () => {
    const source = await journal();
    await source.append(bytes(1));
    const pair = await source.identity();
    const target = await journal();
    await target.archive.restore(await source.archive.read(), hashA);
    expect(await target.signingPublicKey()).toBeNull();
    const fresh = await target.identity();
    const raw = async (key: CryptoKey) => new Uint8Array(await crypto.subtle.exportKey('raw', key));
    expect(await raw(fresh.publicKey)).not.toEqual(await raw(pair.publicKey));
  });
});

describe('archives', () => {
  const archive = (heads: number[], versions: object[] = []): ArchiveData =>
    ({ updates: heads.map((head) => ({ head, bytes: bytes(head, 0) })), versions }) as ArchiveData;

  it('reads back what it restored, and appends above the largest restored head', async () => {
    const j = await journal();
    const data = archive([1, 5, 9], [version(1, 5), version(2, 9)]);
    await j.archive.restore(data, hashA);
    await j.append(bytes(10, 0));
    const read = await j.archive.read();
    expect(read.updates.map((u) => u.head)).toEqual([1, 5, 9, 10]);
    expect(read.versions).toEqual([version(1, 5), version(2, 9)]);
    expect(await j.history.replay(id(1))).toEqual([bytes(1, 0), bytes(5, 0)]);
  });

  it('restores the same copy twice without change and refuses another copy', async () => {
    const name = freshName();
    const j = await journal(name);
    await j.archive.restore(archive([1, 2]), hashA);
    const before = await rawStores(name);
    await j.archive.restore(archive([1, 2, 3]), hashA);
    expect(await rawStores(name)).toEqual(before);
    await expect(j.archive.restore(archive([1]), hashB)).rejects.toThrow('VELM_ARCHIVE_REQUIRES_EMPTY_JOURNAL');
    expect(await rawStores(name)).toEqual(before);
  });

  it('refuses a restore into a journal that has its own updates', async () => {
    const j = await journal();
    await j.append(bytes(1));
    await expect(j.archive.restore(archive([1]), hashA)).rejects.toThrow('VELM_ARCHIVE_REQUIRES_EMPTY_JOURNAL');
  });

  it.each([
    ['upper-case digits', 'A'.repeat(64)],
    ['63 digits', 'a'.repeat(63)],
    ['no text', 42],
  ])('refuses an archive identity of %s', async (_label, hash) => {
    const j = await journal();
    await expect(j.archive.restore(archive([1]), hash as string)).rejects.toThrow(INVALID_ARCHIVE_IDENTITY);
  });

  it('leaves the journal empty when a restore fails midway', async () => {
    const name = freshName();
    const j = await journal(name);
    const add = IDBObjectStore.prototype.add;
    let calls = 0;
    vi.spyOn(IDBObjectStore.prototype, 'add').mockImplementation(function (this: IDBObjectStore, ...args) {
      calls += 1;
      if (calls === 3) throw new DOMException('disk full', 'QuotaExceededError');
      return add.apply(this, args);
    });
    await expect(j.archive.restore(archive([1, 2, 3, 4]), hashA)).rejects.toThrow('disk full');
    vi.restoreAllMocks();
    const raw = await rawStores(name);
    expect(raw.updates[0]).toEqual([]);
    expect(raw.metadata[0]).toEqual(['key']);
  });

  it('re-throws the first failed write of a restore, not the abort that follows it', async () => {
    const name = freshName();
    const j = await journal(name);
    const add = IDBObjectStore.prototype.add;
    let calls = 0;
    // The third update lands on the first one's head: the request fails later, with its own error.
    vi.spyOn(IDBObjectStore.prototype, 'add').mockImplementation(function (this: IDBObjectStore, value, key) {
      calls += 1;
      return add.call(this, value, calls === 3 ? 1 : key);
    });
    await expect(j.archive.restore(archive([1, 2, 3, 4]), hashA)).rejects.toMatchObject({ name: 'ConstraintError' });
    vi.restoreAllMocks();
    const raw = await rawStores(name);
    expect(raw.updates[0]).toEqual([]);
    expect(raw.metadata[0]).toEqual(['key']);
  });

  it('refuses to read an empty journal as an archive', async () => {
    const j = await journal();
    await expect(j.archive.read()).rejects.toThrow('VELM_INVALID_ARCHIVE');
  });

  it('stops reading when the signal is aborted', async () => {
    const j = await journal();
    await j.append(bytes(1));
    const controller = new AbortController();
    controller.abort();
    await expect(j.archive.read(controller.signal)).rejects.toMatchObject({ name: 'AbortError' });
  });
});

describe('validators', () => {
  it.each([
    ['a valid record', version(1, 3), undefined, true],
    ['a record with a further field', version(1, 3, { note: 'kept' }), undefined, true],
    ['a label of exactly 160 units', version(1, 3, { label: 'x'.repeat(160) }), undefined, true],
    ['createdAt at the last representable time', version(1, 3, { createdAt: 8_640_000_000_000_000 }), undefined, true],
    ['an id other than its key', version(1, 3), id(2), false],
    ['an id of 35 characters', version(1, 3, { id: id(1).slice(1) }), undefined, false],
    ['an upper-case id', version(1, 3, { id: id(1).toUpperCase().replace('0000-4000', 'ABCD-4000') }), undefined, false],
    ['head 0', version(1, 0), undefined, false],
    ['a fractional head', version(1, 1.5), undefined, false],
    ['a negative createdAt', version(1, 3, { createdAt: -1 }), undefined, false],
    ['createdAt beyond the last date', version(1, 3, { createdAt: 8_640_000_000_000_001 }), undefined, false],
    ['an unknown kind', version(1, 3, { kind: 'later' }), undefined, false],
    ['a label of 161 units', version(1, 3, { label: 'x'.repeat(161) }), undefined, false],
    ['a label that is not text', version(1, 3, { label: null }), undefined, false],
    ['an array', [id(1)], undefined, false],
  ])('version record: %s', (_label, value, key, valid) => {
    const check = () => (key === undefined ? validateVersionRecord(value) : validateVersionRecord(value, key));
    if (valid) expect(check()).toBe(value);
    else expect(check).toThrow('VELM_INVALID_VERSION');
  });

  const one = (head: number, data = bytes(1)) => ({ head, bytes: data });
  const manyVersions = Array.from({ length: 10_001 }, (_, n) => version(n, 1));
  it.each([
    ['one update', { updates: [one(1)], versions: [] }, null],
    ['heads 1, 5, 9 with versions on them', { updates: [one(1), one(5), one(9)], versions: [version(1, 5), version(2, 9)] }, null],
    ['updates of exactly the byte limit', { updates: [one(1, new Uint8Array(33_554_432 - 12))], versions: [] }, null],
    ['no updates', { updates: [], versions: [] }, 'VELM_INVALID_ARCHIVE'],
    ['heads out of order', { updates: [one(2), one(1)], versions: [] }, 'VELM_INVALID_ARCHIVE'],
    ['a repeated head', { updates: [one(1), one(1)], versions: [] }, 'VELM_INVALID_ARCHIVE'],
    ['a fractional head', { updates: [one(1.5)], versions: [] }, 'VELM_INVALID_ARCHIVE'],
    ['empty bytes', { updates: [one(1, bytes())], versions: [] }, 'VELM_INVALID_ARCHIVE'],
    ['bytes as a plain array', { updates: [{ head: 1, bytes: [1] }], versions: [] }, 'VELM_INVALID_ARCHIVE'],
    ['a version at a head no update has', { updates: [one(1), one(3)], versions: [version(1, 2)] }, 'VELM_INVALID_ARCHIVE'],
    ['two versions with one id', { updates: [one(1)], versions: [version(1, 1), version(1, 1)] }, 'VELM_INVALID_ARCHIVE'],
    ['an invalid version', { updates: [one(1)], versions: [version(1, 1, { kind: 'x' })] }, 'VELM_INVALID_ARCHIVE'],
    ['10,001 versions', { updates: [one(1)], versions: manyVersions }, 'VELM_INVALID_ARCHIVE'],
    ['too many updates', { updates: new Array(ARCHIVE_UPDATES + 1).fill(one(1)), versions: [] }, 'VELM_INVALID_ARCHIVE'],
    ['versions missing', { updates: [one(1)] }, 'VELM_INVALID_ARCHIVE'],
    ['one byte above the limit', { updates: [one(1, new Uint8Array(33_554_432 - 11))], versions: [] }, 'VELM_ARCHIVE_TOO_LARGE'],
    ['a sum above the limit', { updates: [one(1, new Uint8Array(20_000_000)), one(2, new Uint8Array(13_554_409))], versions: [] }, 'VELM_ARCHIVE_TOO_LARGE'],
  ])('archive: %s', (_label, value, code) => {
    if (code) expect(() => validateArchiveData(value)).toThrow(code);
    else expect(validateArchiveData(value)).toBe(value);
  });

  it('copies only the archive fields, into bytes of its own', () => {
    const source = { updates: [{ head: 1, bytes: bytes(7), note: 1 }], versions: [version(1, 1, { note: 'x' })], extra: true };
    const copy = copyArchiveData(source);
    source.updates[0].bytes[0] = 0;
    expect(copy).toEqual({ updates: [{ head: 1, bytes: bytes(7) }], versions: [version(1, 1)] });
  });
});

describe('erasure', () => {
  const operations: [string, (j: Journal) => Promise<unknown>][] = [
    ['load', (j) => j.load()],
    ['append', (j) => j.append(bytes(9))],
    ['identity', (j) => j.identity()],
    ['signingPublicKey', (j) => j.signingPublicKey()],
    ['history.list', (j) => j.history.list()],
    ['history.mark', (j) => j.history.mark('manual', '')],
    ['history.replay', (j) => j.history.replay(id(1))],
    ['archive.read', (j) => j.archive.read()],
    ['archive.restore', (j) => j.archive.restore({ updates: [{ head: 1, bytes: bytes(1) }], versions: [] }, hashA)],
  ];

  it.each(operations)('refuses %s on a journal erased while open', async (_label, operation) => {
    const name = freshName();
    const j = await journal(name);
    await j.append(bytes(1));
    await j.identity();
    await eraseJournal(name);
    await expect(operation(j)).rejects.toThrow('VELM_WORK_ERASED');
    const raw = await rawStores(name);
    expect(raw).toEqual({ updates: [[], []], versions: [[], []], metadata: [['erased'], [true]] });
  });

  it.each([[{}], [{ existingOnly: true }]])('refuses to open an erased journal (%o)', async (options) => {
    const name = freshName();
    (await journal(name)).close();
    await eraseJournal(name);
    await expect(openJournal(name, options)).rejects.toThrow('VELM_WORK_ERASED');
  });

  it('marks a journal that never existed as erased', async () => {
    const name = freshName();
    await eraseJournal(name);
    await expect(openJournal(name)).rejects.toThrow('VELM_WORK_ERASED');
  });
});

describe('replayUpdates', () => {
  /** n updates, each inserting one character; their merged replay spells the text. */
  function keystrokes(n: number, size = 1) {
    const source = new Y.Doc();
    const updates: Uint8Array[] = [];
    source.on('update', (update: Uint8Array) => updates.push(update));
    for (let i = 0; i < n; i += 1) source.getText('t').insert(i * size, String.fromCharCode(97 + (i % 26)).repeat(size));
    return { updates, text: source.getText('t').toString() };
  }

  /** Replays into a fresh document and reports the text length after each replay transaction. */
  async function replay(updates: Uint8Array[], clock: () => number, signal?: AbortSignal, onPause?: () => void) {
    const doc = new Y.Doc();
    const lengths: number[] = [];
    const origins = new Set<unknown>();
    doc.on('afterTransaction', (tx: Y.Transaction) => {
      origins.add(tx.origin);
      lengths.push(doc.getText('t').length);
    });
    let pauses = 0;
    const done = replayUpdates(
      doc,
      updates,
      {
        now: clock,
        pause: async () => {
          pauses += 1;
          onPause?.();
        },
      },
      signal,
    );
    return { doc, lengths, origins, done, pauses: () => pauses };
  }

  it('applies 200 small updates in batches of 64, 64, 64 and 8, yielding after 8 ms', async () => {
    const { updates, text } = keystrokes(200);
    let time = 0;
    const run = await replay(updates, () => (time += 10));
    await run.done;
    expect(run.lengths).toEqual([64, 128, 192, 200]);
    expect(run.pauses()).toBe(3);
    expect([...run.origins]).toEqual(['replay']);
    expect(run.doc.getText('t').toString()).toBe(text);
  });

  it.each([
    [0, 0],
    // Noted at 3; batches end at 6, 9 and 12: 9 ms, one pause before the last batch.
    [3, 1],
    [8, 3],
  ])('yields only once 8 ms have passed (clock step %i ms: %i pauses)', async (step, pauses) => {
    const { updates } = keystrokes(200);
    let time = 0;
    const run = await replay(updates, () => (time += step));
    await run.done;
    expect(run.lengths).toEqual([64, 128, 192, 200]);
    expect(run.pauses()).toBe(pauses);
  });

  it('gives an update above the byte limit a batch of its own and caps batches at 262,144 bytes', async () => {
    const small = keystrokes(2).updates;
    const big = keystrokes(1, 500_000).updates[0];
    expect(big.length).toBeGreaterThan(262_144);
    const doc = new Y.Doc();
    const sizes: number[] = [];
    let seen = 0;
    doc.on('afterTransaction', () => {
      const length = doc.getText('t').length;
      sizes.push(length - seen);
      seen = length;
    });
    const updates = [...small, big];
    await replayUpdates(doc, updates, { now: () => 0, pause: async () => undefined });
    expect(sizes).toHaveLength(2);
    const medium = keystrokes(3, 100_000).updates;
    const doc2 = new Y.Doc();
    let batches = 0;
    doc2.on('afterTransaction', () => (batches += 1));
    await replayUpdates(doc2, medium, { now: () => 0, pause: async () => undefined });
    // 100,000-byte updates: two fit under 262,144 bytes, the third starts a new batch.
    expect(batches).toBe(2);
    expect(doc2.getText('t').length).toBe(300_000);
  });

  it('stops between batches when the signal is aborted during a pause', async () => {
    const { updates } = keystrokes(200);
    const controller = new AbortController();
    let time = 0;
    const run = await replay(updates, () => (time += 10), controller.signal, () => controller.abort());
    await expect(run.done).rejects.toMatchObject({ name: 'AbortError' });
    expect(run.lengths).toEqual([64]);
  });

  it('applies nothing when the signal is already aborted', async () => {
    const { updates } = keystrokes(3);
    const controller = new AbortController();
    controller.abort();
    const run = await replay(updates, () => 0, controller.signal);
    await expect(run.done).rejects.toMatchObject({ name: 'AbortError' });
    expect(run.lengths).toEqual([]);
  });
});

interface Signed extends SignedFields {
  purpose: string;
}
const validate = (value: Signed) => {
  if (typeof value !== 'object' || value === null || typeof value.purpose !== 'string') throw new Error('VELM_INVALID_TEST');
  if (!/^[A-Za-z0-9_-]{87}$/.test(value.publicKey) || !/^[A-Za-z0-9_-]{86}$/.test(value.signature)) {
    throw new Error('VELM_INVALID_TEST');
  }
};
const purpose = (value: Signed) => ['VELM/test/v1', value.purpose, value.publicKey];

describe('signed statements', () => {
  const pair = () =>
    crypto.subtle.generateKey({ name: 'ECDSA', namedCurve: 'P-256' }, false, ['sign', 'verify']) as Promise<CryptoKeyPair>;

  it('signs with the raw public key and verifies the signature', async () => {
    const keys = await pair();
    const statement = await signStatement<Signed>({ purpose: 'opinion', publicKey: '', signature: '' }, validate, purpose, keys);
    expect(Object.keys(statement)).toEqual(['purpose', 'publicKey', 'signature']);
    expect(statement.publicKey).toHaveLength(87);
    expect(statement.signature).toHaveLength(86);
    expect(statement.signature).not.toBe('A'.repeat(86));
    expect(await verifyStatement(statement, validate, purpose)).toBe(true);
  });

  it('never signs a statement its validator refuses', async () => {
    const sign = vi.spyOn(crypto.subtle, 'sign');
    await expect(
      signStatement<Signed>({ purpose: 7 } as unknown as Signed, validate, purpose, await pair()),
    ).rejects.toThrow('VELM_INVALID_TEST');
    expect(sign).not.toHaveBeenCalled();
  });

  it('answers false, never throws, for anything that does not verify', async () => {
    const keys = await pair();
    const good = await signStatement<Signed>({ purpose: 'opinion' }, validate, purpose, keys);
    const other = await signStatement<Signed>({ purpose: 'opinion' }, validate, purpose, await pair());
    const flipLast = (text: string) => text.slice(0, -1) + (text.endsWith('A') ? 'Q' : 'A');
    const cases: [string, unknown][] = [
      ['a changed field', { ...good, purpose: 'opinion!' }],
      ['another key', { ...good, publicKey: other.publicKey }],
      ['a changed signature', { ...good, signature: flipLast(good.signature) }],
      ['a key that is no point of the curve', { ...good, publicKey: 'C' + good.publicKey.slice(1) }],
      ['a refused statement', { ...good, signature: good.signature.slice(1) }],
      ['a non-canonical signature text', { ...good, signature: good.signature.slice(0, -1) + '_' }],
      ['no object', null],
    ];
    for (const [label, value] of cases) {
      expect(await verifyStatement(value as Signed, validate, purpose), label).toBe(false);
    }
  });
});
