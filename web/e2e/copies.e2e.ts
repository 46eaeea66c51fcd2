// The copy formats in Chromium: copies sealed with the page's Web Crypto are read by the independent
// reader (node:crypto and the byte layout alone), and copies it makes open in the page.
import { describe, expect, it } from 'vitest';
import { pageApi, watchedPage } from './browser';
import { testPage } from './testBundle';
import { MAGIC, legacyPlaintext, newCode, readWorkCopy, readWorkshopCopy, seal, workPlaintext, workshopPlaintext } from '../src/copies/fixtures/copyFiles.mjs';

const setup = testPage('e2e/pages/copies-entry.ts');

type Updates = { head: number; bytes: string }[];
type Api = {
  seal(): Promise<{
    work: { file: string; code: string; updates: Updates };
    library: { file: string; code: string; activeId: string; works: { id: string; updates: Updates }[] };
  }>;
  openWork(file: string, code: string): Promise<{ title: string; createdAt: number; manuscript: string; updates: Updates }>;
  openLibrary(file: string, code: string): Promise<{ activeId: string; books: { id: string; archived: boolean; title: string }[] }>;
  refuseWork(file: string, code: string): Promise<string>;
};
const call = pageApi<Api>('velmCopiesTest');

const bytesOf = (text: string) => new Uint8Array(Buffer.from(text, 'base64url'));
const textOf = (bytes: Uint8Array) => Buffer.from(bytes).toString('base64url');
const plain = (updates: { head: number; bytes: Uint8Array }[]): Updates => updates.map(({ head, bytes }) => ({ head, bytes: textOf(bytes) }));

describe('copies in the browser', () => {
  it('seals copies the independent reader opens, and opens the copies it makes', async () => {
    const context = await setup.browser.newContext();
    const watched = await watchedPage(context);
    const { page } = watched;
    await page.goto(`${setup.bundle.url}/`);

    const sealed = await call(page, 'seal');
    const work = readWorkCopy(bytesOf(sealed.work.file), sealed.work.code);
    expect(work.generation).toBe(2);
    expect(plain(work.updates)).toEqual(sealed.work.updates);
    const library = readWorkshopCopy(bytesOf(sealed.library.file), sealed.library.code);
    expect(library.header.activeId).toBe(sealed.library.activeId);
    expect(library.books.map((book: { id: string; copy: { updates: { head: number; bytes: Uint8Array }[] } }) => ({ id: book.id, updates: plain(book.copy.updates) }))).toEqual(
      sealed.library.works,
    );

    // Copies of both generations and a library copy, made from the same updates by the reader.
    const updates = work.updates;
    const code = newCode('VELMR1.');
    const current = seal(MAGIC.work, code, workPlaintext({ header: { version: 2, createdAt: 42, versions: work.header.versions }, updates }));
    const legacy = seal(MAGIC.legacy, code, legacyPlaintext({ header: { version: 1, createdAt: 43, versions: [] }, updates }));
    for (const [file, createdAt] of [[current, 42], [legacy, 43]] as const) {
      const opened = await call(page, 'openWork', textOf(file), ` ${code}\n`);
      expect(opened).toMatchObject({ title: 'Le phare', createdAt, updates: sealed.work.updates });
      expect(opened.manuscript).toContain('### Scène\n\nIl pleuvait \n');
    }
    const ids = ['11111111-2222-4333-8444-555555555555', '66666666-7777-4888-9999-aaaaaaaaaaaa'];
    const books = [
      { id: ids[0], createdAt: 1, archived: true, code, length: legacy.length },
      { id: ids[1], createdAt: 2, archived: false, code, length: current.length },
    ];
    const libraryCode = newCode('VELMW1.');
    const made = seal(MAGIC.workshop, libraryCode, workshopPlaintext({ header: { version: 1, createdAt: 3, activeId: ids[1], books }, copies: [legacy, current] }));
    expect(await call(page, 'openLibrary', textOf(made), libraryCode)).toEqual({
      activeId: ids[1],
      books: [
        { id: ids[0], archived: true, title: 'Le phare' },
        { id: ids[1], archived: false, title: 'Le phare' },
      ],
    });

    // The page's own authentication failure passes through; so does a wrong magic's refusal.
    expect(await call(page, 'refuseWork', textOf(current), newCode('VELMR1.'))).toBe('OperationError');
    const relabelled = current.slice();
    relabelled.set(Buffer.from('VELMPK1\n'));
    expect(await call(page, 'refuseWork', textOf(relabelled), code)).toBe('OperationError');
    watched.assertClean();
    await context.close();
  });
});
