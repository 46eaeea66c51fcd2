// The page's copies against a reader and writer that knows only the byte layout (./fixtures/copyFiles.mjs).
import { describe, expect, it } from 'vitest';
import type { ArchiveData } from '../model';
import { copyManuscriptText, encryptWorkCopy, openWorkCopy } from './workCopy';
import { encryptWorkshopCopy, openWorkshopCopy } from './workshopCopy';
import { MAGIC, legacyPlaintext, newCode, readWorkCopy, readWorkshopCopy, seal, workPlaintext, workshopPlaintext } from './fixtures/copyFiles.mjs';
import { archiveWith, workArchive } from './fixtures/works';

const ids = ['11111111-2222-4333-8444-555555555555', '66666666-7777-4888-9999-aaaaaaaaaaaa'];
const plainUpdates = (data: Pick<ArchiveData, 'updates'>) => data.updates.map(({ head, bytes }) => ({ head, bytes: [...bytes] }));

describe('an independent reader of copies', () => {
  it('finds every update and version of a page-made work copy, byte for byte', async () => {
    const data = workArchive(undefined, ['Un', 'soir', 'de', 'pluie']);
    const { bytes, code } = await encryptWorkCopy(data);
    const read = readWorkCopy(bytes, code);
    expect(read.generation).toBe(2);
    expect(Object.keys(read.header)).toEqual(['version', 'createdAt', 'versions']);
    expect(read.header.version).toBe(2);
    for (const version of read.header.versions) expect(Object.keys(version)).toEqual(['id', 'head', 'createdAt', 'kind', 'label']);
    expect(read.header.versions).toEqual(data.versions);
    // The last head lies past 2^32, in the high word of its 8 bytes.
    expect(read.updates.at(-1)?.head).toBeGreaterThan(2 ** 32);
    expect(plainUpdates(read)).toEqual(plainUpdates(data));
  });

  it('finds every work of a page-made workshop copy and opens each with its own code', async () => {
    const works = [
      { id: ids[0], createdAt: 1, archived: true, data: archiveWith((fixture) => (fixture.work.title = 'Mise de côté')) },
      { id: ids[1], createdAt: 2, archived: false, data: workArchive() },
    ];
    const written = await encryptWorkshopCopy(works, ids[1]);
    const read = readWorkshopCopy(written.bytes, written.code);
    expect(Object.keys(read.header)).toEqual(['version', 'createdAt', 'activeId', 'books']);
    expect(read.header).toMatchObject({ version: 1, createdAt: written.createdAt, activeId: ids[1] });
    read.books.forEach((book: { copy: Pick<ArchiveData, 'updates'> } & Record<string, unknown>, i: number) => {
      expect(Object.keys(book).slice(0, 5)).toEqual(['id', 'createdAt', 'archived', 'code', 'length']);
      expect(book).toMatchObject({ id: works[i].id, createdAt: works[i].createdAt, archived: works[i].archived });
      expect(plainUpdates(book.copy)).toEqual(plainUpdates(works[i].data));
    });
  });

  it('makes copies of both generations and a library copy that the page opens', async () => {
    const data = workArchive(undefined, ['Aube']);
    const header = { createdAt: 1_600_000_000_000, versions: data.versions };
    const workCode = newCode('VELMR1.');
    const current = seal(MAGIC.work, workCode, workPlaintext({ header: { version: 2, ...header }, updates: data.updates }));
    // The first generation let other header keys through.
    const legacy = seal(MAGIC.legacy, workCode, legacyPlaintext({ header: { version: 1, ...header, app: 'velm' }, updates: data.updates }));
    for (const file of [current, legacy]) {
      const copy = await openWorkCopy(file, workCode);
      expect(copy).toMatchObject({ title: 'Base', createdAt: 1_600_000_000_000 });
      expect(plainUpdates(copy.data)).toEqual(plainUpdates(data));
      expect(copyManuscriptText(copy)).toContain('Aube Premier texte.');
    }

    const otherCode = newCode('VELMR1.');
    const other = seal(MAGIC.work, otherCode, workPlaintext({ header: { version: 2, createdAt: 5, versions: [] }, updates: archiveWith((f) => (f.work.title = 'Seconde')).updates }));
    const books = [
      { id: ids[0], createdAt: 10, archived: false, code: workCode, length: legacy.length },
      { id: ids[1], createdAt: 20, archived: true, code: otherCode, length: other.length },
    ];
    const libraryCode = newCode('VELMW1.');
    const library = seal(MAGIC.workshop, libraryCode, workshopPlaintext({ header: { version: 1, createdAt: 30, activeId: ids[0], books }, copies: [legacy, other] }));
    const opened = await openWorkshopCopy(library, libraryCode);
    expect(opened).toMatchObject({ createdAt: 30, activeId: ids[0] });
    expect(opened.books.map(({ id, createdAt, archived, archive }) => [id, createdAt, archived, archive.title])).toEqual([
      [ids[0], 10, false, 'Base'],
      [ids[1], 20, true, 'Seconde'],
    ]);
  });
});
