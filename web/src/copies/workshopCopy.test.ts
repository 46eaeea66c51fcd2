import { afterEach, describe, expect, it, vi } from 'vitest';
import { sha256Hex } from '../shared/encoding';
import { baseFixture } from '../model/fixtures/base';
import type { ArchiveData } from '../model';
import { newRecoveryCode, newWorkshopCode } from './codes';
import { encryptWorkCopy, type WrittenWorkCopy } from './workCopy';
import { encryptWorkshopCopy, openWorkshopCopy, validateWorkshopBooks, type WorkshopWork } from './workshopCopy';
import { MAGIC, seal, workshopPlaintext } from './fixtures/copyFiles.mjs';
import { refusal } from './fixtures/browserSafe';
import { archiveWith, workArchive } from './fixtures/works';

const NOW = 1_700_000_000_000;
const bookId = (n: number) => `${String(n).padStart(8, '0')}-aaaa-4bbb-8ccc-dddddddddddd`;


afterEach(() => {
  vi.restoreAllMocks();
});

const titled = (title: string) => archiveWith((fixture) => (fixture.work.title = title));

describe('sealing and opening a workshop copy', () => {
  it('reopens a library sealed under a new code, every work under its own code, the set-aside ones too', async () => {
    const works: WorkshopWork[] = [
      { id: bookId(1), createdAt: NOW - 3, archived: false, data: titled('Le phare') },
      { id: bookId(2), createdAt: NOW - 2, archived: true, data: titled('La baie') },
      { id: bookId(3), createdAt: NOW - 1, archived: false, data: workArchive() },
    ];
    const sealing = encryptWorkshopCopy(works, bookId(3));
    // What the caller holds may change once the call has begun.
    const original = works[0].data.updates[0].bytes.slice();
    works[0].data.updates[0].bytes.fill(0);
    const written = await sealing;
    expect(written).toMatchObject({ count: 3 });
    expect(written.code).toMatch(/^VELMW1\.[A-Za-z0-9_-]{43}$/);
    expect(Math.abs(written.createdAt - Date.now())).toBeLessThan(60_000);
    expect(new TextDecoder().decode(written.bytes.subarray(0, 8))).toBe('VELMWS1\n');

    const library = await openWorkshopCopy(written.bytes, written.code);
    expect(library.hash).toBe(await sha256Hex(written.bytes));
    expect(library).toMatchObject({ createdAt: written.createdAt, activeId: bookId(3) });
    expect(library.books.map(({ id, createdAt, archived, archive }) => ({ id, createdAt, archived, title: archive.title }))).toEqual([
      { id: bookId(1), createdAt: NOW - 3, archived: false, title: 'Le phare' },
      { id: bookId(2), createdAt: NOW - 2, archived: true, title: 'La baie' },
      { id: bookId(3), createdAt: NOW - 1, archived: false, title: 'Base' },
    ]);
    expect(library.books[0].archive.data.updates[0].bytes).toEqual(original);
    expect(new Set(library.books.map((book) => book.archive.hash)).size).toBe(3);
    // The reader takes the code as given: its callers trim it.
    expect(await refusal(openWorkshopCopy(written.bytes, ` ${written.code}`))).toBe('VELM_INVALID_WORKSHOP_CODE');
  });

  it('ends with the signal’s reason when aborted', async () => {
    const reason = new Error('stopped');
    const works = [{ id: bookId(1), createdAt: NOW, archived: false, data: workArchive() }];
    await expect(encryptWorkshopCopy(works, bookId(1), AbortSignal.abort(reason))).rejects.toBe(reason);
    const { bytes, code } = await encryptWorkshopCopy(works, bookId(1));
    await expect(openWorkshopCopy(bytes, code, AbortSignal.abort(reason))).rejects.toBe(reason);
  });
});

describe('the size of a workshop copy', () => {
  // Works whose copies are estimated at `sizes` bytes: the work itself, then an empty Yjs update as filler.
  // The fillers are views of one buffer, so the library costs no memory until it is sealed.
  const filler = new Uint8Array(33_554_432);
  function worksOfSizes(sizes: number[]): WorkshopWork[] {
    const [work] = workArchive(baseFixture(), []).updates;
    const header = JSON.stringify({ version: 2, createdAt: NOW, versions: [] }).length;
    return sizes.map((size, i) => ({
      id: bookId(i + 1),
      createdAt: NOW,
      archived: false,
      data: { updates: [work, { head: 2, bytes: filler.subarray(0, size - 44 - header - 24 - work.bytes.length) }], versions: [] },
    }));
  }

  it.each([
    ['a library estimated at 134,217,688 bytes gets past the estimate', [33_554_422, 33_554_422, 33_554_422, 33_554_422], 4],
    ['one byte more fails before anything is encrypted', [33_554_422, 33_554_422, 33_554_422, 33_554_423], 0],
  ])('%s', async (_, sizes, encryptions) => {
    vi.spyOn(Date, 'now').mockReturnValue(NOW);
    const encrypt = vi.spyOn(crypto.subtle, 'encrypt');
    // Past the estimate, the header of the list still does not fit: the bound leaves it no room.
    expect(await refusal(encryptWorkshopCopy(worksOfSizes(sizes), bookId(1)))).toBe('VELM_WORKSHOP_TOO_LARGE');
    expect(encrypt).toHaveBeenCalledTimes(encryptions);
  });

  it('refuses one work over 33,554,432 bytes before anything is encrypted', async () => {
    vi.spyOn(Date, 'now').mockReturnValue(NOW);
    const encrypt = vi.spyOn(crypto.subtle, 'encrypt');
    expect(await refusal(encryptWorkshopCopy(worksOfSizes([1000, 33_554_433]), bookId(1)))).toBe('VELM_ARCHIVE_TOO_LARGE');
    expect(encrypt).not.toHaveBeenCalled();
  });
});

describe('validateWorkshopBooks', () => {
  const book = (n: number, extra: object = {}) => ({ id: bookId(n), createdAt: NOW, archived: false, ...extra });
  it.each([
    ['no book', [], bookId(1)],
    ['10,001 books', Array.from({ length: 10_001 }, (_, i) => book(i)), bookId(1)],
    ['an id in capitals', [book(1, { id: bookId(1).toUpperCase() })], bookId(1).toUpperCase()],
    ['a time before 1970', [book(1, { createdAt: -1 })], bookId(1)],
    ['a time that is not an integer', [book(1, { createdAt: 1.5 })], bookId(1)],
    ['a set-aside flag that is not a boolean', [book(1), book(2, { archived: 'no' })], bookId(1)],
    ['a repeated id', [book(1), book(1, { createdAt: 2 })], bookId(1)],
    ['no active book', [book(1), book(2)], bookId(3)],
    ['the active book set aside', [book(1, { archived: true }), book(2)], bookId(1)],
    ['a book that is not an object', [book(1), [bookId(2), NOW, false]], bookId(1)],
  ])('refuses %s', (_, books, active) => {
    expect(() => validateWorkshopBooks(books, active)).toThrow('VELM_INVALID_WORKSHOP_ARCHIVE');
  });

  it('accepts set-aside books beside the active one', () => {
    expect(() => validateWorkshopBooks([book(1, { archived: true }), book(2)], bookId(2))).not.toThrow();
  });
});

describe('refusals of openWorkshopCopy', () => {
  const code = newWorkshopCode();
  let inner: WrittenWorkCopy[] = [];
  const ready = Promise.all([workArchive(), titled('Autre')].map((data: ArchiveData) => encryptWorkCopy(data))).then((sealed) => {
    inner = sealed;
  });
  const entry = (i: number, extra: object = {}) => ({ id: bookId(i + 1), createdAt: NOW, archived: false, code: inner[i].code, length: inner[i].bytes.length, ...extra });
  const header = (extra: object = {}, books: object[] = [entry(0), entry(1)]) => ({ version: 1, createdAt: NOW, activeId: bookId(1), books, ...extra });
  const build = (head: object | Uint8Array = header(), copies: Uint8Array[] = inner.map((c) => c.bytes)) =>
    seal(MAGIC.workshop, code, workshopPlaintext({ header: head, copies }));
  const padded = (length: number) => {
    const text = JSON.stringify(header());
    return new TextEncoder().encode(text + ' '.repeat(length - text.length));
  };
  const sized = (length: number) => {
    const file = new Uint8Array(length);
    file.set(new TextEncoder().encode('VELMWS1\n'));
    return file;
  };

  const cases: [string, () => Uint8Array, string][] = [
    ['39 bytes', () => sized(39), 'VELM_INVALID_WORKSHOP_ARCHIVE'],
    ['134,217,729 bytes', () => sized(134_217_729), 'VELM_INVALID_WORKSHOP_ARCHIVE'],
    ['a work copy', () => inner[0].bytes, 'VELM_INVALID_WORKSHOP_ARCHIVE'],
    ['a header length of 0', () => seal(MAGIC.workshop, code, new Uint8Array([0, 0, 0, 0, ...inner[0].bytes])), 'VELM_INVALID_WORKSHOP_ARCHIVE'],
    ['a header length of 4,194,305', () => build(padded(4_194_305)), 'VELM_INVALID_WORKSHOP_ARCHIVE'],
    ['a header length past the plaintext', () => seal(MAGIC.workshop, code, new Uint8Array([0, 0, 0, 9, 0x7b, 0x7d])), 'VELM_INVALID_WORKSHOP_ARCHIVE'],
    ['a header that is not UTF-8', () => build(new Uint8Array([0x7b, 0xc3, 0x7d])), 'TypeError'],
    ['a header that is not JSON', () => build(new TextEncoder().encode('{books}')), 'SyntaxError'],
    ['a header that is an array', () => build([1, NOW, bookId(1), []]), 'VELM_INVALID_WORKSHOP_ARCHIVE'],
    ['a fifth header key', () => build(header({ note: 1 })), 'VELM_INVALID_WORKSHOP_ARCHIVE'],
    ['version 2', () => build(header({ version: 2 })), 'VELM_INVALID_WORKSHOP_ARCHIVE'],
    ['an active id in capitals', () => build(header({ activeId: bookId(1).toUpperCase() })), 'VELM_INVALID_WORKSHOP_ARCHIVE'],
    ['a sixth book key', () => build(header({}, [entry(0, { title: 'x' }), entry(1)])), 'VELM_INVALID_WORKSHOP_ARCHIVE'],
    ['a book without its length', () => build(header({}, [entry(0, { length: undefined }), entry(1)])), 'VELM_INVALID_WORKSHOP_ARCHIVE'],
    ['a book code of the workshop kind', () => build(header({}, [entry(0, { code: newWorkshopCode() }), entry(1)])), 'VELM_INVALID_WORKSHOP_ARCHIVE'],
    ['the active book set aside', () => build(header({}, [entry(0, { archived: true }), entry(1)])), 'VELM_INVALID_WORKSHOP_ARCHIVE'],
    ['no active book', () => build(header({ activeId: bookId(9) })), 'VELM_INVALID_WORKSHOP_ARCHIVE'],
    ['lengths short of the plaintext', () => build(header(), [...inner.map((c) => c.bytes), new Uint8Array(1)]), 'VELM_INVALID_WORKSHOP_ARCHIVE'],
    ['a book length of 35', () => build(header({}, [entry(0), entry(1, { length: 35 })]), [inner[0].bytes, inner[1].bytes.subarray(0, 35)]), 'VELM_INVALID_WORKSHOP_ARCHIVE'],
    ['identical inner copies', () => build(header({}, [entry(0), entry(0, { id: bookId(2) })]), [inner[0].bytes, inner[0].bytes]), 'VELM_INVALID_WORKSHOP_ARCHIVE'],
    ['an inner copy under another code', () => build(header({}, [entry(0), entry(1, { code: newRecoveryCode() })])), 'OperationError'],
    ['an inner copy refused by its own reader', () => build(header({}, [entry(0), entry(1, { length: 40 })]), [inner[0].bytes, new Uint8Array(40)]), 'VELM_INVALID_ARCHIVE'],
  ];
  for (const length of [36, 37, 38, 39]) {
    cases.push([
      `a book length of ${length}, refused by the work copy's reader`,
      () => build(header({}, [entry(0), entry(1, { length })]), [inner[0].bytes, inner[1].bytes.subarray(0, length)]),
      'VELM_INVALID_ARCHIVE',
    ]);
  }

  it.each(cases)('refuses %s', async (_, file, expected) => {
    await ready;
    expect(await refusal(openWorkshopCopy(file(), code))).toBe(expected);
  });

  it('opens the same files when nothing is wrong', async () => {
    await ready;
    expect((await openWorkshopCopy(build(), code)).books.map((book) => book.archive.title)).toEqual(['Base', 'Autre']);
    expect((await openWorkshopCopy(build(padded(4_194_304)), code)).books).toHaveLength(2);
  });

  it('fails authentication on any one bit flipped, and refuses a file whose magic is flipped', async () => {
    await ready;
    const file = build();
    // Every bit of the magic, vector and tag; one bit of each ciphertext byte, its place turning.
    const bits = Array.from({ length: file.length }, (_, byte) =>
      byte < 20 || byte >= file.length - 16 ? Array.from({ length: 8 }, (_, bit) => 8 * byte + bit) : [8 * byte + (byte % 8)],
    ).flat();
    for (const bit of bits) {
      const damaged = file.slice();
      damaged[bit >> 3] ^= 1 << (bit & 7);
      expect(await refusal(openWorkshopCopy(damaged, code)), `bit ${bit}`).toBe(bit < 64 ? 'VELM_INVALID_WORKSHOP_ARCHIVE' : 'OperationError');
    }
  });

  it('refuses a recovery code given for a workshop code', async () => {
    await ready;
    expect(await refusal(openWorkshopCopy(build(), inner[0].code))).toBe('VELM_INVALID_WORKSHOP_CODE');
  });
});
