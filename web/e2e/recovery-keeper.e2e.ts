// Keeping the recovery reader from the workshop in Chromium: the reader panel fetches the served reader,
// checks it against the built-in descriptor and saves it under its French name; a served file that
// differs by one byte, or a redirect, is refused with the panel's alert and nothing saved.
import { readFile } from 'node:fs/promises';
import { fileURLToPath } from 'node:url';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { baseUrl, launch, shotPath, watchedPage } from './browser';

const READER = fileURLToPath(new URL('../dist/recovery/index.html', import.meta.url));
let browser: Browser;

beforeAll(async () => {
  browser = await launch();
});
afterAll(async () => {
  await browser?.close();
});

async function openKeeper() {
  const context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1400, height: 900 } });
  await context.addInitScript(() => localStorage.setItem('velm.preferences.v1', JSON.stringify({ language: 'fr', theme: 'light' })));
  const watched = await watchedPage(context);
  const { page } = watched;
  await page.goto(`${baseUrl()}/`);
  await page.locator('.editor-host .cm-content').waitFor();
  await page.locator('.rail .scene-link').click();
  await page.locator('#work-panel-content button', { hasText: 'Garder une copie…' }).click();
  await page.locator('#work-panel-content summary', { hasText: 'En cas de besoin' }).click();
  await page.locator('#work-panel-content button', { hasText: 'Lecteur de secours…' }).click();
  await page.locator('.recovery-reader').waitFor();
  return { context, watched, page };
}

const keepButton = (page: Page) => page.locator('.recovery-reader button.add-chapter');

describe('keeping the recovery reader', () => {
  it('saves the served reader, byte for byte, as VELM-lecteur.html', async () => {
    const { context, watched, page } = await openKeeper();
    expect(await keepButton(page).textContent()).toBe('Enregistrer le lecteur de secours');
    const [download] = await Promise.all([page.waitForEvent('download'), keepButton(page).click()]);
    expect(download.suggestedFilename()).toBe('VELM-lecteur.html');
    expect((await readFile((await download.path())!)).equals(await readFile(READER))).toBe(true);
    await page.locator('.recovery-reader [role="status"]', { hasText: 'Lecteur de secours enregistré.' }).waitFor();
    await page.screenshot({ path: shotPath('recovery-keeper-ready.png') });
    watched.assertClean();
    await context.close();
  });

  it.each([
    ['a reader that differs by one byte', async (page: Page) => {
      const bytes = await readFile(READER);
      bytes[bytes.length - 2] ^= 1;
      await page.route('**/recovery/index.html', (route) => route.fulfill({ status: 200, contentType: 'text/html;charset=utf-8', body: bytes }));
    }],
    ['a redirect', async (page: Page) => {
      await page.route('**/recovery/index.html', (route) => route.fulfill({ status: 302, headers: { Location: '/index.html' } }));
    }],
  ])('refuses %s and saves nothing', async (_name, serve) => {
    const { context, watched, page } = await openKeeper();
    await serve(page);
    let downloads = 0;
    page.on('download', () => (downloads += 1));
    await keepButton(page).click();
    await page.locator('.recovery-reader [role="alert"]', { hasText: 'Le lecteur de secours n’a pas pu être fourni. Votre ouvrage n’est pas touché.' }).waitFor();
    expect(await keepButton(page).isEnabled()).toBe(true);
    expect(downloads).toBe(0);
    watched.assertClean();
    await context.close();
  });
});
