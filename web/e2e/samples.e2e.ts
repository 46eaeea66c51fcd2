// The sample works in the real workshop page: installed at the first opening from their own chunks,
// under the page's content-security policy, and not loaded again once installed.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { baseUrl, launch, watchedPage } from './browser';

let browser: Browser;
beforeAll(async () => {
  browser = await launch();
});
afterAll(async () => {
  await browser?.close();
});

const LITERARY = 'Wren Okafor was drawing a window';
const SCREENPLAY = 'EXT. FENWICK ALLOTMENTS - DUSK';

/** The scripts the page loads, with their texts. */
function recordScripts(page: Page): Map<string, Promise<string>> {
  const scripts = new Map<string, Promise<string>>();
  page.on('response', (response) => {
    if (response.request().resourceType() === 'script') scripts.set(new URL(response.url()).pathname, response.text());
  });
  return scripts;
}

async function loadedHolding(scripts: Map<string, Promise<string>>, text: string): Promise<string[]> {
  const found: string[] = [];
  for (const [path, body] of scripts) if ((await body).includes(text)) found.push(path);
  return found;
}

/** What the catalog database holds, without decrypting anything: record count and sample reservations. */
function catalogShape(page: Page) {
  return page.evaluate(
    () =>
      new Promise<{ books: number; reservations: string[] }>((resolve, reject) => {
        const request = indexedDB.open('velm-library-local-v1');
        request.onerror = () => reject(request.error);
        request.onsuccess = () => {
          const database = request.result;
          const transaction = database.transaction(['books', 'metadata'], 'readonly');
          const books = transaction.objectStore('books').count();
          const keys = transaction.objectStore('metadata').getAllKeys();
          transaction.oncomplete = () => {
            database.close();
            resolve({
              books: books.result,
              reservations: (keys.result as string[]).filter((key) => key.startsWith('example/')).sort(),
            });
          };
        };
      }),
  );
}

describe('sample works', () => {
  it('are installed once from chunks of their own and not loaded again at the next opening', async () => {
    const context = await browser.newContext();
    const watched = await watchedPage(context);
    const { page } = watched;
    let scripts = recordScripts(page);
    await page.goto(`${baseUrl()}/`);
    await page.locator('.editor-host .cm-content').waitFor();
    await expect.poll(() => catalogShape(page)).toEqual({
      books: 3,
      reservations: ['example/literary-sample-v1', 'example/screenplay-sample-v1'],
    });
    const literary = await loadedHolding(scripts, LITERARY);
    const screenplay = await loadedHolding(scripts, SCREENPLAY);
    expect([literary.length, screenplay.length]).toEqual([1, 1]);
    // Each text sits alone in its chunk, apart from the main module.
    expect(literary[0]).not.toBe(screenplay[0]);
    expect(await loadedHolding(scripts, 'VELM_EXAMPLE_EDITION')).not.toContain(literary[0]);

    page.removeAllListeners('response');
    scripts = recordScripts(page);
    await page.reload();
    await page.locator('.editor-host .cm-content').waitFor();
    await page.locator('.save-state.saved').waitFor();
    expect(await loadedHolding(scripts, LITERARY)).toEqual([]);
    expect(await loadedHolding(scripts, SCREENPLAY)).toEqual([]);
    expect((await catalogShape(page)).books).toBe(3);
    watched.assertClean();
    await context.close();
  });
});
