import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { launch, watchedPage, type WatchedPage } from './browser';
import { serveTestBundle, type TestBundle } from './testBundle';

let browser: Browser;
let bundle: TestBundle;
beforeAll(async () => {
  [browser, bundle] = await Promise.all([launch(), serveTestBundle('e2e/pages/settings-entry.tsx')]);
});
afterAll(async () => {
  await browser?.close();
  await bundle?.close();
});

async function open(stored?: string, refuseWrites = false): Promise<WatchedPage> {
  const context = await browser.newContext();
  await context.addInitScript(
    ([stored, refuseWrites]) => {
      if (stored !== null && !sessionStorage.getItem('seeded')) {
        localStorage.setItem('velm.preferences.v1', stored);
        sessionStorage.setItem('seeded', '1');
      }
      if (refuseWrites) Storage.prototype.setItem = () => { throw new DOMException('full', 'QuotaExceededError'); };
    },
    [stored ?? null, refuseWrites] as const,
  );
  const watched = await watchedPage(context);
  await watched.page.goto(`${bundle.url}/`);
  await watched.page.locator('.settings').waitFor();
  return watched;
}

const rows = (page: Page) =>
  page.locator('.settings.author-settings fieldset').evaluateAll((sets) =>
    sets.map((set) => ({
      legend: set.querySelector('legend')!.textContent,
      buttons: [...set.querySelectorAll('.choices button')].map(
        (button) => `${button.textContent}${button.getAttribute('aria-pressed') === 'true' ? '*' : ''}`,
      ),
    })),
  );
const stored = (page: Page) => page.evaluate(() => localStorage.getItem('velm.preferences.v1'));
const root = (page: Page) =>
  page.evaluate(() => [document.documentElement.getAttribute('data-theme'), document.documentElement.lang]);

describe('SettingsPanel', () => {
  it('shows a repaired record as pressed choices, in French', async () => {
    const { page, assertClean } = await open('{"language":"EN","theme":"sepia","measure":"58"}');
    expect(await rows(page)).toEqual([
      { legend: 'Apparence', buttons: ['Système', 'Clair', 'Sombre', 'Sépia*'] },
      { legend: 'Langue des menus', buttons: ['Français*', 'English'] },
      { legend: 'Présentation du texte', buttons: ['Prose*', 'Scénario'] },
      { legend: 'Concentration', buttons: ['Tout le texte*', 'Paragraphe', 'Zen'] },
      { legend: 'Largeur du texte', buttons: ['Étroite', 'Moyenne', 'Large*'] },
    ]);
    expect(await root(page)).toEqual(['sepia', 'fr']);
    assertClean();
    await page.context().close();
  });

  it('changes one field per press, applies it and stores the whole record', async () => {
    const { page, assertClean } = await open('not json');
    await page.getByRole('button', { name: 'English' }).click();
    await expect.poll(() => root(page)).toEqual(['light', 'en']);
    await expect.poll(() => stored(page)).toBe('{"language":"en","theme":"light","focus":"all","format":"prose","measure":66}');
    expect(await rows(page)).toEqual([
      { legend: 'Appearance', buttons: ['System', 'Light*', 'Dark', 'Sepia'] },
      { legend: 'Menu language', buttons: ['Français', 'English*'] },
      { legend: 'Writing presentation', buttons: ['Prose*', 'Screenplay'] },
      { legend: 'Focus', buttons: ['All text*', 'Paragraph', 'Zen'] },
      { legend: 'Text width', buttons: ['Narrow', 'Medium', 'Wide*'] },
    ]);
    for (const name of ['Dark', 'Screenplay', 'Zen', 'Narrow']) await page.getByRole('button', { name, exact: true }).click();
    await expect.poll(async () => JSON.parse((await stored(page))!)).toEqual({ language: 'en', theme: 'dark', focus: 'zen', format: 'fountain', measure: 50 });
    expect(await page.evaluate(() => getComputedStyle(document.body).backgroundColor)).toBe('rgb(20, 24, 31)');
    await page.reload();
    await page.locator('.settings').waitFor();
    expect((await rows(page)).map((row) => row.buttons.find((b) => b.endsWith('*')))).toEqual(['Dark*', 'English*', 'Screenplay*', 'Zen*', 'Narrow*']);
    assertClean();
    await page.context().close();
  });

  it('stores "system" and lets the system choose the colours', async () => {
    const { page, assertClean } = await open();
    await page.emulateMedia({ colorScheme: 'dark' });
    await page.getByRole('button', { name: 'Système' }).click();
    await expect.poll(async () => JSON.parse((await stored(page)) ?? '{}').theme).toBe('system');
    expect(await page.evaluate(() => getComputedStyle(document.body).backgroundColor)).toBe('rgb(20, 24, 31)');
    await page.emulateMedia({ colorScheme: 'light' });
    expect(await page.evaluate(() => getComputedStyle(document.body).backgroundColor)).toBe('rgb(255, 255, 255)');
    assertClean();
    await page.context().close();
  });

  it('keeps applying the preferences when they cannot be stored, with a notice', async () => {
    const { page, assertClean } = await open(undefined, true);
    await page.getByRole('button', { name: 'Sépia' }).click();
    await expect.poll(() => root(page)).toEqual(['sepia', 'fr']);
    await expect.poll(() => page.getByRole('alert').textContent()).toBe('Les réglages ne peuvent pas être conservés.');
    await page.getByRole('button', { name: 'English' }).click();
    await expect.poll(() => page.getByRole('alert').textContent()).toBe('Settings could not be saved.');
    expect((await rows(page))[0].buttons).toContain('Sepia*');
    assertClean();
    await page.context().close();
  });
});
