import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { readFile } from 'node:fs/promises';
import type { Browser, Page } from 'playwright-core';
import { launch, watchedPage } from './browser';
import { serveTestBundle, type TestBundle } from './testBundle';

let browser: Browser;
let bundle: TestBundle;
beforeAll(async () => {
  [browser, bundle] = await Promise.all([launch(), serveTestBundle('e2e/pages/save-entry.ts')]);
});
afterAll(async () => {
  await browser?.close();
  await bundle?.close();
});

async function ready(page: Page) {
  await page.goto(`${bundle.url}/`);
  await page.locator('body[data-ready="true"]').waitFor({ state: 'attached' });
}

describe('saveFile in the browser', () => {
  it('lands a download with the default name and the exact bytes', async () => {
    const context = await browser.newContext({ acceptDownloads: true });
    const watched = await watchedPage(context);
    const { page } = watched;
    await ready(page);

    const bytes = Array.from({ length: 70_000 }, (_, i) => (i * 31 + 7) & 255);
    const title = `Les Nuits d’été: ${'é'.repeat(100)}`;
    const cases = [
      { data: { bytes }, type: 'application/octet-stream', title: 'Copie', extension: 'velm', expect: Buffer.from(bytes) },
      { data: { text: '# Titre\n\nLà-bas.\n' }, type: 'text/markdown;charset=utf-8', title, extension: 'md',
        expect: Buffer.from('# Titre\n\nLà-bas.\n', 'utf8') },
    ];
    for (const c of cases) {
      const [download, answer] = await Promise.all([
        page.waitForEvent('download'),
        page.evaluate(
          ([data, type, t, ext]) =>
            (globalThis as unknown as { velmSaveTest: { save(...a: unknown[]): Promise<{ saved: boolean; name: string }> } })
              .velmSaveTest.save(data, type, t, ext),
          [c.data, c.type, c.title, c.extension] as const,
        ),
      ]);
      expect(answer.saved).toBe(true);
      expect(Buffer.byteLength(answer.name)).toBeLessThanOrEqual(160);
      expect(download.suggestedFilename()).toBe(answer.name);
      expect(await readFile(await download.path())).toEqual(c.expect);
    }
    expect(cases[1].title.length).toBeGreaterThan(100);

    const [fixed] = await Promise.all([
      page.waitForEvent('download'),
      page.evaluate(() =>
        (globalThis as unknown as { velmSaveTest: { saveNamed(...a: string[]): Promise<boolean> } }).velmSaveTest.saveNamed(
          '[]', 'application/json', 'references.json'),
      ),
    ]);
    expect(fixed.suggestedFilename()).toBe('references.json');
    expect(await readFile(await fixed.path(), 'utf8')).toBe('[]');
    watched.assertClean();
    await context.close();
  });
});
