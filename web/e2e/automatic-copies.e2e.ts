// Automatic copies in Chromium: slot files written and read back in an origin-private folder, and the
// copies panel setting up a folder from a prepared copy, whose code opens the file it writes.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { pageApi, shotPath, watchedPage } from './browser';
import { testPage } from './testBundle';
import { readWorkCopy } from '../src/copies/fixtures/copyFiles.mjs';

const setup = testPage('e2e/pages/automatic-copies-entry.tsx');

type Outcome = { ok: true; sent: string } | { ok: false; failure: string };
type Api = {
  write(name: string, size: number, fields?: Record<string, unknown>, aborted?: boolean): Promise<Outcome>;
  files(name: string): Promise<Record<string, string>>;
};
const call = pageApi<Api>('velmAutomaticCopiesTest');
const TOKEN = '0f0e0d0c-0b0a-4908-8706-050403020100';

async function newPage(): Promise<{ page: Page; assertClean(): void; close(): Promise<void> }> {
  const context = await setup.browser.newContext({ viewport: { width: 1400, height: 900 } });
  await context.addInitScript(() => {
    localStorage.setItem('velm.preferences.v1', JSON.stringify({ language: 'fr', theme: 'light' }));
    // The real picker needs a person; this one answers a folder of the origin-private file system.
    (window as unknown as { showDirectoryPicker(options: unknown): Promise<unknown> }).showDirectoryPicker = async (options) => {
      (window as unknown as { pickerOptions: unknown }).pickerOptions = options;
      const root = await navigator.storage.getDirectory();
      return root.getDirectoryHandle('Copies de Velm', { create: true });
    };
  });
  const watched = await watchedPage(context);
  await watched.page.goto(`${setup.bundle.url}/`);
  return { page: watched.page, assertClean: () => watched.assertClean(), close: () => context.close() };
}

describe('automatic copies in the browser', () => {
  it('writes each slot into its own file of a private folder and refuses what it must', async () => {
    const { page, assertClean, close } = await newPage();
    const a = await call(page, 'write', 'slots', 5000);
    const b = await call(page, 'write', 'slots', 40, { slot: 1 });
    const again = await call(page, 'write', 'slots', 64);
    expect([a.ok, b.ok, again.ok]).toEqual([true, true, true]);
    const files = await call(page, 'files', 'slots');
    expect(Object.keys(files).sort()).toEqual([`Velm-${TOKEN}-A.velm`, `Velm-${TOKEN}-B.velm`]);
    // A rewrite of a slot replaces the whole file, even with fewer bytes.
    expect(files[`Velm-${TOKEN}-A.velm`]).toBe((again as { sent: string }).sent);
    expect(files[`Velm-${TOKEN}-B.velm`]).toBe((b as { sent: string }).sent);

    const refusals: [string, number, Record<string, unknown>, boolean, string][] = [
      ['too small', 39, {}, false, 'Error:VELM_COPY_FILE_INVALID'],
      ['too large', 33_554_433, {}, false, 'Error:VELM_COPY_FILE_INVALID'],
      ['an uppercase token', 100, { token: TOKEN.toUpperCase() }, false, 'Error:VELM_COPY_FILE_INVALID'],
      ['a host folder', 100, { directory: { kind: 'native-directory', id: 'ab'.repeat(32), name: 'x' } }, false, 'Error:VELM_COPY_PERMISSION'],
      ['an aborted signal', 100, {}, true, 'AbortError:signal is aborted without reason'],
    ];
    for (const [what, size, fields, aborted, failure] of refusals) {
      expect(await call(page, 'write', 'refused', size, fields, aborted), what).toEqual({ ok: false, failure });
    }
    expect(await call(page, 'files', 'refused')).toEqual({});
    assertClean();
    await close();
  });

  it('sets up a folder from a prepared copy and writes a copy its code opens', async () => {
    const { page, assertClean, close } = await newPage();
    await page.locator('.editor-host .cm-content').click();
    await page.keyboard.type('Les marées montaient.');
    await page.locator('.save-state.saved').waitFor();
    await page.locator('.rail .scene-link').click();
    await page.locator('#work-panel-content button', { hasText: 'Garder une copie…' }).click();
    const panel = page.locator('.archive-panel');
    await panel.locator('button', { hasText: 'Préparer la copie' }).click();
    const code = await panel.locator('.pairing-code').inputValue();

    const choose = panel.locator('.automatic-copies button', { hasText: 'Choisir un dossier…' });
    expect(await choose.isDisabled()).toBe(true);
    await panel.locator('.copy-tick input').check();
    await choose.click();
    const status = panel.locator('.automatic-copies [role="status"]');
    await status.locator('time').waitFor();
    expect(await status.innerText()).toMatch(/^Copie actualisée · Dernière copie : \d\d\/\d\d\/\d{4} \d\d:\d\d$/);
    expect(await panel.locator('.automatic-copies h4').innerText()).toBe('Copies de Velm');
    expect(await page.evaluate(() => (window as unknown as { pickerOptions: unknown }).pickerOptions)).toEqual({ mode: 'readwrite', id: 'velm-copies' });
    await page.screenshot({ path: shotPath('automatic-copies-ready.png') });

    const files = await call(page, 'files', 'Copies de Velm');
    const names = Object.keys(files);
    expect(names).toHaveLength(1);
    expect(names[0]).toMatch(/^Velm-[0-9a-f-]{36}-A\.velm$/);
    const opened = readWorkCopy(new Uint8Array(Buffer.from(files[names[0]], 'base64')), code);
    expect(opened.generation).toBe(2);

    // The code stays at hand in its fold; stopping forgets the folder and keeps the file.
    await panel.locator('.automatic-copies-code summary').click();
    expect(await panel.locator('.automatic-copies-code .pairing-code').inputValue()).toBe(code);
    await panel.locator('.automatic-copies button', { hasText: 'Ne plus actualiser' }).click();
    await panel.locator('.automatic-copies h4').waitFor({ state: 'detached' });
    expect(Object.keys(await call(page, 'files', 'Copies de Velm'))).toEqual(names);
    assertClean();
    await close();
  });
});
