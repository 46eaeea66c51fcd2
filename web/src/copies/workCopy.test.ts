import { afterEach, describe, expect, it, vi } from 'vitest';
import * as Y from 'yjs';
import { sha256Hex } from '../shared/encoding';
import { baseFixture } from '../model/fixtures/base';
import { documentFromFixture, type WorkFixture } from '../model/fixtures/documents';
import type { ArchiveData, Pacing } from '../model';
import { newRecoveryCode, newWorkshopCode, recoveryCodeKey, workshopCodeKey } from './codes';
import {
  checkCopiedWork,
  copyManuscriptText,
  copySummary,
  decodeWorkCopy,
  encryptWorkCopy,
  openWorkCopy,
  replayCopy,
} from './workCopy';
import { MAGIC, legacyPlaintext, seal, workPlaintext } from './fixtures/copyFiles.mjs';
import { refusal } from './fixtures/browserSafe';
import { archiveWith, version, versionId, workArchive } from './fixtures/works';

const NOW = 1_700_000_000_000;


const refusalOf = (run: () => unknown) => refusal(Promise.resolve().then(run));

afterEach(() => {
  vi.restoreAllMocks();
});

/** A code whose last character carries spare bits: 43 characters hold 258 bits for 256. */
function withSpareBits(code: string): string {
  const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_';
  const last = alphabet.indexOf(code[code.length - 1]);
  return code.slice(0, -1) + alphabet[last | 1];
}

describe('recovery and workshop codes', () => {
  const recovery = newRecoveryCode();
  const workshop = newWorkshopCode();

  it('draw 32 random bytes as a key the page cannot export', async () => {
    expect(recovery).toMatch(/^VELMR1\.[A-Za-z0-9_-]{43}$/);
    expect(workshop).toMatch(/^VELMW1\.[A-Za-z0-9_-]{43}$/);
    expect(newRecoveryCode()).not.toBe(recovery);
    for (const key of [await recoveryCodeKey(recovery), await workshopCodeKey(workshop)]) {
      expect(key).toMatchObject({ type: 'secret', extractable: false, algorithm: { name: 'AES-GCM', length: 256 } });
      expect([...key.usages].sort()).toEqual(['decrypt', 'encrypt']);
    }
  });

  it.each([
    ['spare bits in the last character', withSpareBits(recovery), withSpareBits(workshop)],
    ['42 characters', recovery.slice(0, -1), workshop.slice(0, -1)],
    ['44 characters', `${recovery}A`, `${workshop}A`],
    ['the other kind of code', workshop, recovery],
    ['a foreign character', `${recovery.slice(0, -2)}+A`, `${workshop.slice(0, -2)}+A`],
    ['surrounding spaces', ` ${recovery}`, `${workshop} `],
    ['no text', 42, null],
  ])('refuse %s', async (_, asRecovery, asWorkshop) => {
    expect(await refusal(recoveryCodeKey(asRecovery))).toBe('VELM_INVALID_RECOVERY_CODE');
    expect(await refusal(workshopCodeKey(asWorkshop))).toBe('VELM_INVALID_WORKSHOP_CODE');
  });
});

describe('sealing and opening a work copy', () => {
  it('reopens a work sealed under a new code as it was, its updates views into one plaintext', async () => {
    const data = workArchive();
    const { bytes, code } = await encryptWorkCopy(data);
    expect(code).toMatch(/^VELMR1\.[A-Za-z0-9_-]{43}$/);
    expect(new TextDecoder().decode(bytes.subarray(0, 8))).toBe('VELMPK2\n');

    // The code is typed with spaces and a line break around it; the caller's buffer changes meanwhile.
    const opening = openWorkCopy(bytes, `  ${code}\n`);
    const hash = await sha256Hex(bytes);
    bytes.fill(0);
    const copy = await opening;
    expect(copy.title).toBe('Base');
    expect(copy.hash).toBe(hash);
    expect(copy.data.versions).toEqual(data.versions);
    expect(copy.data.updates.map(({ head }) => head)).toEqual(data.updates.map(({ head }) => head));
    copy.data.updates.forEach((update, i) => expect(update.bytes).toEqual(data.updates[i].bytes));
    const buffers = new Set(copy.data.updates.map((update) => update.bytes.buffer));
    expect(buffers.size).toBe(1);
    expect(copy.data.updates[0].bytes.byteOffset).toBeGreaterThan(0);
  });

  it('uses a given code unchanged and takes the time of sealing', async () => {
    vi.spyOn(Date, 'now').mockReturnValue(NOW);
    const given = newRecoveryCode();
    const written = await encryptWorkCopy(workArchive(), undefined, given);
    expect(written.code).toBe(given);
    expect((await openWorkCopy(written.bytes, given)).createdAt).toBe(NOW);
    // The writer's code is not trimmed.
    expect(await refusal(encryptWorkCopy(workArchive(), undefined, ` ${given}`))).toBe('VELM_INVALID_RECOVERY_CODE');
  });

  it('never seals a work that would not open', async () => {
    const encrypt = vi.spyOn(crypto.subtle, 'encrypt');
    const blank = archiveWith((fixture) => (fixture.work.title = '  '));
    expect(await refusal(encryptWorkCopy(blank))).toBe('VELM_INVALID_ARCHIVE');
    expect(await refusal(encryptWorkCopy({ updates: [], versions: [] }))).toBe('VELM_INVALID_ARCHIVE');
    expect(encrypt).not.toHaveBeenCalled();
  });

  it('writes and opens a file of exactly 33,554,432 bytes and refuses one byte more', async () => {
    vi.spyOn(Date, 'now').mockReturnValue(NOW);
    const [work] = workArchive(baseFixture(), []).updates;
    const headerLength = JSON.stringify({ version: 2, createdAt: NOW, versions: [] }).length;
    // An empty Yjs update of any length: its first bytes say it holds nothing.
    const fill = 33_554_432 - 36 - 8 - headerLength - 24 - work.bytes.length;
    const archive = (extra: number): ArchiveData => ({
      updates: [work, { head: work.head + 1, bytes: new Uint8Array(fill + extra) }],
      versions: [],
    });
    const { bytes, code } = await encryptWorkCopy(archive(0));
    expect(bytes.length).toBe(33_554_432);
    const copy = await openWorkCopy(bytes, code);
    expect(copy.data.updates[1].bytes.length).toBe(fill);
    expect(await refusal(encryptWorkCopy(archive(1)))).toBe('VELM_ARCHIVE_TOO_LARGE');
  });
});

describe('refusals of openWorkCopy', () => {
  const code = newRecoveryCode();
  const data = workArchive();
  const { updates, versions } = data;
  const header = (extra: object = {}) => ({ version: 2, createdAt: NOW, versions, ...extra });
  const current = (parts: object = {}) => seal(MAGIC.work, code, workPlaintext({ header: header(), updates, ...parts }));
  const legacy = (parts: object = {}) =>
    seal(MAGIC.legacy, code, legacyPlaintext({ header: { version: 1, createdAt: NOW, versions }, updates, ...parts }));
  const entries = updates.map(({ head, bytes }) => ({ head, length: bytes.length }));
  const withMagic = (file: Uint8Array, magic: string) => {
    const out = file.slice();
    out.set(new TextEncoder().encode(magic));
    return out;
  };
  const between = updates[0].head + 1;
  const sized = (length: number) => {
    const file = new Uint8Array(length);
    file.set(new TextEncoder().encode('VELMPK2\n'));
    return file;
  };
  // The JSON of the first-generation header, padded with spaces to `length` bytes.
  const padded = (length: number) => {
    const text = JSON.stringify({ version: 1, createdAt: NOW, versions, updates: entries });
    return new TextEncoder().encode(text + ' '.repeat(length - text.length));
  };
  const tooManyIndexed = () => {
    const plain = workPlaintext({ header: header(), updates });
    const room = plain.length - 8 - JSON.stringify(header()).length;
    return seal(MAGIC.work, code, workPlaintext({ header: header(), updates, count: Math.floor(room / 13) + 1 }));
  };

  const cases: [string, () => Uint8Array, string][] = [
    ['39 bytes', () => sized(39), 'VELM_INVALID_ARCHIVE'],
    ['33,554,433 bytes', () => sized(33_554_433), 'VELM_INVALID_ARCHIVE'],
    ['a foreign magic', () => withMagic(current(), 'VELMWS1\n'), 'VELM_INVALID_ARCHIVE'],
    ['second-generation bytes under the first magic', () => withMagic(current(), 'VELMPK1\n'), 'OperationError'],
    ['another code', () => seal(MAGIC.work, newRecoveryCode(), workPlaintext({ header: header(), updates })), 'OperationError'],
    ['a header length past the plaintext', () => seal(MAGIC.work, code, new Uint8Array([0, 0, 1, 0, 0x7b, 0x7d])), 'VELM_INVALID_ARCHIVE'],
    ['a header that is not UTF-8', () => current({ header: new Uint8Array([0x7b, 0xff, 0x7d]) }), 'TypeError'],
    ['a header that is not JSON', () => current({ header: new TextEncoder().encode('{version:2}') }), 'SyntaxError'],
    ['a header that is an array', () => current({ header: [2, NOW, versions] }), 'VELM_INVALID_ARCHIVE'],
    ['a fourth header key', () => current({ header: header({ note: 'x' }) }), 'VELM_INVALID_ARCHIVE'],
    ['the key updates', () => current({ header: header({ updates: entries }) }), 'VELM_INVALID_ARCHIVE'],
    ['version 1 under the second magic', () => current({ header: header({ version: 1 }) }), 'VELM_INVALID_ARCHIVE'],
    ['a time before 1970', () => current({ header: header({ createdAt: -1 }) }), 'VELM_INVALID_ARCHIVE'],
    ['a time past the last date', () => current({ header: header({ createdAt: 8.64e15 + 1 }) }), 'VELM_INVALID_ARCHIVE'],
    ['a malformed version', () => current({ header: header({ versions: [{ ...versions[0], kind: 'x' }] }) }), 'VELM_INVALID_VERSION'],
    ['a repeated version id', () => current({ header: header({ versions: [versions[0], { ...versions[1], id: versions[0].id }] }) }), 'VELM_INVALID_ARCHIVE'],
    ['a version head between update heads', () => current({ header: header({ versions: [version(1, between)] }) }), 'VELM_INVALID_ARCHIVE'],
    ['head 0', () => current({ index: entries.map((entry, i) => (i === 0 ? { ...entry, head: 0 } : entry)) }), 'VELM_INVALID_ARCHIVE'],
    ['equal heads', () => current({ index: entries.map((entry, i) => (i === 1 ? { ...entry, head: entries[0].head } : entry)) }), 'VELM_INVALID_ARCHIVE'],
    ['a head past the safe integers', () => current({ index: entries.map((entry, i) => (i === 2 ? { ...entry, head: 2 ** 53 } : entry)) }), 'VELM_INVALID_ARCHIVE'],
    ['a length of 0', () => current({ index: entries.map((entry, i) => (i === 1 ? { ...entry, length: 0 } : entry)) }), 'VELM_INVALID_ARCHIVE'],
    ['a length past the plaintext', () => current({ index: entries.map((entry, i) => (i === 2 ? { ...entry, length: entry.length + 1 } : entry)) }), 'VELM_INVALID_ARCHIVE'],
    ['a byte after the payloads', () => current({ updates: [...updates.slice(0, 2), { ...updates[2], bytes: new Uint8Array([...updates[2].bytes, 0]) }], index: entries }), 'VELM_INVALID_ARCHIVE'],
    ['N = 0', () => current({ count: 0 }), 'VELM_INVALID_ARCHIVE'],
    ['N over its 13-byte bound', tooManyIndexed, 'VELM_INVALID_ARCHIVE'],
    ['a first-generation header of 1,048,577 bytes', () => legacy({ header: padded(1_048_577) }), 'VELM_INVALID_ARCHIVE'],
    ['a first-generation copy without updates', () => legacy({ header: { version: 1, createdAt: NOW, versions: [], updates: [] }, updates: [] }), 'VELM_INVALID_ARCHIVE'],
    ['a first-generation index entry that is not an object', () => legacy({ header: { version: 1, createdAt: NOW, versions: [], updates: [7] } }), 'VELM_INVALID_ARCHIVE'],
    ['a work without a title', () => current({ header: header({ versions: [] }), updates: archiveWith((f) => (f.work.title = ' ')).updates, index: undefined }), 'VELM_INVALID_ARCHIVE'],
  ];

  it.each(cases)('refuses %s', async (_, file, expected) => {
    expect(await refusal(openWorkCopy(file(), code))).toBe(expected);
  });

  it('opens a first-generation header of exactly 1,048,576 bytes', async () => {
    expect((await openWorkCopy(legacy({ header: padded(1_048_576) }), code)).title).toBe('Base');
  });

  it('refuses a rebuilt work over capacity', async () => {
    const fixture = baseFixture();
    fixture.chapters = Array.from({ length: 2001 }, (_, i) => `Chapitre ${i}`);
    fixture.scenes = [{ ...fixture.scenes[0], chapter: 'Chapitre 0' }];
    const over = workArchive(fixture, []);
    expect(await refusal(openWorkCopy(current({ header: header({ versions: [] }), updates: over.updates, index: undefined }), code))).toBe(
      'VELM_WORK_CAPACITY',
    );
  });

  it('fails authentication on any one bit flipped, and on a flipped magic refuses the file', async () => {
    const file = current();
    const outcomes = new Set<string>();
    for (let bit = 0; bit < file.length * 8; bit += 1) {
      const damaged = file.slice();
      damaged[bit >> 3] ^= 1 << (bit & 7);
      const outcome = await refusal(openWorkCopy(damaged, code));
      expect(outcome, `bit ${bit}`).toBe(bit < 64 ? 'VELM_INVALID_ARCHIVE' : 'OperationError');
      outcomes.add(outcome);
    }
    expect(outcomes.size).toBe(2);
  });

  it('refuses a bad file before the code is looked at', async () => {
    expect(await refusal(openWorkCopy(sized(39), 'not a code'))).toBe('VELM_INVALID_ARCHIVE');
    expect(await refusal(openWorkCopy(current(), newWorkshopCode()))).toBe('VELM_INVALID_RECOVERY_CODE');
  });
});

describe('pacing of the decoder', () => {
  const code = newRecoveryCode();
  const words = (count: number) => Array.from({ length: count - 1 }, (_, i) => `mot${i}`);
  const files = new Map<number, Promise<Uint8Array>>();
  const fileOf = (count: number) => {
    if (!files.has(count)) files.set(count, encryptWorkCopy(workArchive(baseFixture(), words(count)), undefined, code).then((w) => w.bytes));
    return files.get(count)!;
  };
  const clock = (step: number, onPause: () => void = () => {}): Pacing & { pauses: number } => {
    let time = 0;
    const pacing = {
      pauses: 0,
      now: () => (time += step) - step,
      pause: async () => {
        pacing.pauses += 1;
        onPause();
      },
    };
    return pacing;
  };

  // Two passes over the index; a pause comes after a 64th entry when entries remain and 8 ms have gone.
  it.each([
    [200, 10, 6],
    [192, 10, 4],
    [63, 10, 0],
    [200, 0, 0],
    [200, 4, 3],
  ])('over %i updates with a clock of %i ms per reading, pauses %i times', async (count, step, pauses) => {
    const pacing = clock(step);
    const copy = await decodeWorkCopy(await fileOf(count), code, undefined, pacing);
    expect(copy.data.updates).toHaveLength(count);
    expect(pacing.pauses).toBe(pauses);
  });

  it('ends an abort during the decoding with the signal’s reason', async () => {
    const controller = new AbortController();
    const reason = new Error('stopped by the author');
    const pacing = clock(10, () => controller.abort(reason));
    await expect(decodeWorkCopy(await fileOf(200), code, controller.signal, pacing)).rejects.toBe(reason);
    expect(pacing.pauses).toBe(1);
    const aborted = AbortSignal.abort(reason);
    await expect(openWorkCopy(await fileOf(63), code, aborted)).rejects.toBe(reason);
    await expect(encryptWorkCopy(workArchive(), aborted)).rejects.toBe(reason);
  });
});

describe('reading an opened copy', () => {
  const data = workArchive(baseFixture(), ['Il', 'pleuvait']);
  const opened = encryptWorkCopy(data).then(({ bytes, code }) => openWorkCopy(bytes, code));

  it('renders the manuscript at a version or in its last state', async () => {
    const copy = await opened;
    expect(copyManuscriptText(copy, versionId(1))).toContain('### A\n\nPremier texte.\n');
    expect(copyManuscriptText(copy)).toContain('### A\n\nIl pleuvait Premier texte.\n');
    expect(copyManuscriptText(copy, versionId(2))).toBe(copyManuscriptText(copy));
    expect(() => copyManuscriptText(copy, versionId(9))).toThrow('VELM_VERSION_NOT_FOUND');
  });

  it('summarises the work with a copy of its details, and without details when it has none', async () => {
    const copy = await opened;
    expect(copySummary(copy)).toEqual({ title: 'Base', details: { author: 'Anne' } });
    const bare = archiveWith((fixture) => delete fixture.work['details/author']);
    const sealed = await encryptWorkCopy(bare);
    expect(copySummary(await openWorkCopy(sealed.bytes, sealed.code))).toEqual({ title: 'Base' });
  });

  it('replays up to a head and destroys the document after the reader', async () => {
    let seen: Y.Doc | undefined;
    const text = await replayCopy(data, data.updates[0].head, (document) => {
      seen = document;
      return checkCopiedWork(document).scenes[0].text.toString();
    });
    expect(text).toBe('Premier texte.');
    expect(seen?.isDestroyed).toBe(true);
    expect(await refusalOf(() => replayCopy({ updates: [], versions: [] }, undefined, () => 1))).toBe('VELM_INVALID_ARCHIVE');
  });
});

describe('checkCopiedWork', () => {
  const ids = ['aaaaaaaa-0000-4000-8000-000000000001', 'bbbbbbbb-0000-4000-8000-000000000002'];
  const scenes = (count: number) =>
    Array.from({ length: count }, (_, i) => ({ id: `${String(i).padStart(8, '0')}-0000-4000-8000-000000000000`, chapter: 'Un', title: `S${i}`, trashed: false, text: '' }));
  const cases: [string, (fixture: WorkFixture) => void, string][] = [
    ['a blank title', (f) => (f.work.title = ' \n'), 'VELM_INVALID_ARCHIVE'],
    ['a title of 161 units', (f) => (f.work.title = 'x'.repeat(161)), 'VELM_INVALID_ARCHIVE'],
    ['no chapter', (f) => ((f.chapters = []), (f.scenes = f.scenes.map((s) => ({ ...s, trashed: true })))), 'VELM_INVALID_ARCHIVE'],
    ['a chapter of 161 units', (f) => (f.chapters = ['Un', 'Deux', 'x'.repeat(161)]), 'VELM_INVALID_ARCHIVE'],
    ['no scene', (f) => (f.scenes = []), 'VELM_INVALID_ARCHIVE'],
    ['a scene id of another form', (f) => (f.scenes[0].id = 'scene-1'), 'VELM_INVALID_ARCHIVE'],
    ['a scene id that is not a text', (f) => (f.scenes[0].id = 7), 'VELM_INVALID_ARCHIVE'],
    ['a repeated scene id', (f) => (f.scenes[1].id = ids[0]), 'VELM_INVALID_ARCHIVE'],
    ['a scene outside the chapters', (f) => (f.scenes[0].chapter = 'Trois'), 'VELM_INVALID_ARCHIVE'],
    ['a scene chapter that is not a text', (f) => ((f.chapters = ['Un', 'Deux', '5']), (f.scenes[0].chapter = 5)), 'VELM_INVALID_ARCHIVE'],
    ['a blank scene title', (f) => (f.scenes[0].title = '  '), 'VELM_INVALID_ARCHIVE'],
    ['a scene title of 161 units', (f) => (f.scenes[0].title = 'é'.repeat(161)), 'VELM_INVALID_ARCHIVE'],
    ['2,001 chapters', (f) => (f.chapters = Array.from({ length: 2001 }, (_, i) => (i === 0 ? 'Un' : i === 1 ? 'Deux' : `C${i}`))), 'VELM_WORK_CAPACITY'],
    ['10,001 scenes', (f) => (f.scenes = scenes(10_001)), 'VELM_WORK_CAPACITY'],
    ['a trashed scene outside the chapters', (f) => ((f.scenes[2].chapter = 'Ancien'), void 0), 'accepted'],
    ['a document the read model refuses', (f) => (f.work.version = 2), 'Error'],
  ];

  it.each(cases)('answers %s', async (_, change, expected) => {
    const fixture = baseFixture();
    change(fixture);
    const document = documentFromFixture(fixture);
    const outcome = await refusalOf(() => checkCopiedWork(document));
    expect(outcome === 'opened' ? 'accepted' : outcome).toBe(expected);
  });
});
