import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { pageApi, watchedPage } from './browser';
import { testPage } from './testBundle';

const setup = testPage('e2e/pages/library-entry.ts');

type State = {
  activeId: string;
  books: { id: string; title: string; legacy: boolean; ready: boolean; archived: boolean }[];
  work: { title: string; chapters: string[]; scenes: { title: string; text: string }[] };
};
type Api = {
  state(): State;
  create(title: string, chapter: string, scene: string): Promise<string>;
  inspect(needles: string[]): Promise<{
    books: { key: string; shape: string[]; version: unknown; iv: number; ciphertext: number }[];
    found: string[];
  }>;
  storePlain(text: string): Promise<void>;
};

const call = pageApi<Api>('velmLibraryTest');

/** Types into the scene like an author and waits until the Writer has saved on its own. */
async function typeAndWaitSaved(page: Page, text: string) {
  await page.locator('textarea[name="scene"]').click();
  await page.keyboard.type(text);
  // Each keystroke turns the state to "pending" at once, so "saved" now means the last one is written.
  await page.locator('body[data-save="saved"]').waitFor({ state: 'attached' });
}

describe('library in the browser', () => {
  it('makes the first work on an empty profile, keeps what was typed across reloads and stores no title in clear', async () => {
    const context = await setup.browser.newContext();
    const watched = await watchedPage(context);
    const { page } = watched;
    await page.goto(`${setup.bundle.url}/`);

    const first = await call(page, 'state');
    expect(first.books).toEqual([{ id: first.activeId, title: 'Nouvel ouvrage', legacy: true, ready: true, archived: false }]);
    expect(first.work).toEqual({
      title: 'Nouvel ouvrage',
      chapters: ['Chapitre I'],
      scenes: [{ title: 'Première scène', text: '' }],
    });

    await typeAndWaitSaved(page, 'La marée monte.');
    await page.reload();
    const reloaded = await call(page, 'state');
    expect(reloaded.activeId).toBe(first.activeId);
    expect(reloaded.books).toHaveLength(1);
    expect(reloaded.work.scenes[0].text).toBe('La marée monte.');

    const secondId = await call(page, 'create', 'Les Marées secrètes', 'Chapitre un', 'Scène une');
    await typeAndWaitSaved(page, 'Deuxième texte.');

    // A clear marker in a database of its own shows that the search does find clear text.
    await call(page, 'storePlain', 'marqueur-en-clair');
    const seen = await call(page, 'inspect', [
      'Nouvel ouvrage',
      'Les Marées secrètes',
      'Chapitre I',
      'Première scène',
      'Scène une',
      'La marée monte',
      'Deuxième texte',
      'marqueur-en-clair',
    ]);
    expect(seen.found).toEqual(['velm-test-plain/plain/note']);
    expect(seen.books.map((record) => record.key).sort()).toEqual([first.activeId, secondId].sort());
    for (const record of seen.books) {
      expect(record).toMatchObject({ shape: ['ciphertext', 'iv', 'version'], version: 1, iv: 12 });
      expect(record.ciphertext).toBeGreaterThan(16);
    }

    await page.reload();
    const last = await call(page, 'state');
    expect(last.activeId).toBe(secondId);
    expect(last.books.map((book) => book.title)).toEqual(['Nouvel ouvrage', 'Les Marées secrètes']);
    expect(last.work.scenes).toEqual([{ title: 'Scène une', text: 'Deuxième texte.' }]);
    expect(await page.evaluate(() => document.body.dataset.failure)).toBeUndefined();
    watched.assertClean();
    await context.close();
  });
});
