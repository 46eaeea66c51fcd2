import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { launch, watchedPage, type WatchedPage } from './browser';
import { serveTestBundle, type TestBundle } from './testBundle';

let browser: Browser;
let bundle: TestBundle;
beforeAll(async () => {
  [browser, bundle] = await Promise.all([launch(), serveTestBundle('e2e/pages/select-entry.tsx')]);
});
afterAll(async () => {
  await browser?.close();
  await bundle?.close();
});

async function open(): Promise<WatchedPage> {
  const context = await browser.newContext();
  const watched = await watchedPage(context);
  await watched.page.goto(`${bundle.url}/`);
  await watched.page.locator('#kind').waitFor();
  return watched;
}

const menu = (page: Page) => page.locator('.select-menu');
const focusedOption = (page: Page) =>
  page.evaluate(() => (document.activeElement?.matches('.select-option') ? document.activeElement.textContent : null));
// Radix moves the focus to the chosen item once the menu has opened; keys sent earlier are lost.
const focusOn = (page: Page, label: string) => expect.poll(() => focusedOption(page)).toMatch(new RegExp(`^${label}✓?$`));
const submitted = async (page: Page) => {
  await page.click('#submit');
  return JSON.parse(await page.locator('#result').textContent() ?? '[]') as [string, string][];
};

describe('SelectControl', () => {
  it('renders the trigger like a native select', async () => {
    const { page, assertClean } = await open();
    const kind = page.locator('#kind');
    await expect(kind.getAttribute('class')).resolves.toBe('select-trigger wide');
    await expect(kind.getAttribute('data-select-name')).resolves.toBe('kind');
    await expect(kind.getAttribute('data-select-value')).resolves.toBe('character');
    await expect(kind.getAttribute('data-reference-focus')).resolves.toBe('picker');
    await expect(kind.getAttribute('aria-labelledby')).resolves.toBe('kind-label');
    await expect(kind.innerText()).resolves.toMatch(/^Personnage\s*⌄$/);
    await expect(page.locator('#kind .select-chevron').getAttribute('aria-hidden')).resolves.toBe('true');
    // A value that matches no option shows an empty label.
    await expect(page.locator('#unmatched').innerText()).resolves.toMatch(/^\s*⌄$/);
    assertClean();
    await page.context().close();
  });

  it('opens with the mouse, chooses, and submits the chosen value', async () => {
    const { page, assertClean } = await open();
    await page.click('#kind');
    await expect(menu(page).isVisible()).resolves.toBe(true);
    // Radix adds style elements while the menu is open; the policy allows them (checked by assertClean).
    expect(await page.locator('style').count()).toBeGreaterThan(0);
    const labels = await menu(page).locator('.select-option').allTextContents();
    expect(labels).toEqual(['Personnage✓', 'Lieu précis', 'Note', 'Aucune', 'Verrouillé']);
    await expect(menu(page).locator('.select-option[data-select-value="locked"]').getAttribute('data-disabled')).resolves.toBe('');
    await menu(page).locator('.select-option', { hasText: 'Note' }).click();
    await expect(menu(page).count()).resolves.toBe(0);
    await expect(page.locator('#kind').getAttribute('data-select-value')).resolves.toBe('Note');
    await expect(page.locator('#log').textContent()).resolves.toBe('kind=Note');
    // An option without value submits its label; the unnamed control submits nothing.
    expect(await submitted(page)).toEqual([['kind', 'Note'], ['controlled', 'b'], ['unmatched', 'missing'], ['long', 'n0']]);
    assertClean();
    await page.context().close();
  });

  it('chooses the empty value and submits it', async () => {
    const { page, assertClean } = await open();
    await page.click('#kind');
    await menu(page).locator('.select-option', { hasText: 'Aucune' }).click();
    await expect(page.locator('#kind').innerText()).resolves.toMatch(/^Aucune\s*⌄$/);
    await expect(page.locator('#kind').getAttribute('data-select-value')).resolves.toBe('');
    expect((await submitted(page))[0]).toEqual(['kind', '']);
    assertClean();
    await page.context().close();
  });

  it('is driven by the keyboard; Escape closes only the menu and focus returns', async () => {
    const { page, assertClean } = await open();
    await page.focus('#controlled');
    await page.keyboard.press('Space');
    await expect(menu(page).isVisible()).resolves.toBe(true);
    await focusOn(page, 'Bêta');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await expect(menu(page).count()).resolves.toBe(0);
    await expect(page.locator('#controlled').getAttribute('data-select-value')).resolves.toBe('c');
    await expect.poll(() => page.evaluate(() => document.activeElement?.id)).toBe('controlled');

    await page.keyboard.press('ArrowUp');
    await expect(menu(page).isVisible()).resolves.toBe(true);
    await focusOn(page, 'Gamma');
    await page.keyboard.press('Home');
    await focusOn(page, 'Alpha');
    // Escape leaves the choice as it was, closes the menu and nothing else.
    let escapesSeen = 0;
    await page.exposeFunction('__escapeSeen', () => { escapesSeen += 1; });
    await page.evaluate(() => window.addEventListener('keydown', (e) => {
      if (e.key === 'Escape') (window as unknown as { __escapeSeen(): void }).__escapeSeen();
    }));
    await page.keyboard.press('Escape');
    await expect(menu(page).count()).resolves.toBe(0);
    await expect(page.locator('#controlled').getAttribute('data-select-value')).resolves.toBe('c');
    await expect.poll(() => page.evaluate(() => document.activeElement?.id)).toBe('controlled');
    expect(escapesSeen).toBe(0);

    // Typing on the closed trigger picks the next option whose label begins with the text.
    await page.keyboard.type('a');
    await expect(page.locator('#controlled').getAttribute('data-select-value')).resolves.toBe('a');
    // Space would continue the typed search here; Enter opens.
    await page.keyboard.press('Enter');
    await expect(menu(page).isVisible()).resolves.toBe(true);
    await focusOn(page, 'Alpha');
    await page.keyboard.press('End');
    await focusOn(page, 'Gamma');
    await page.keyboard.press('Space');
    await expect(page.locator('#controlled').getAttribute('data-select-value')).resolves.toBe('c');
    await expect(page.locator('#log').textContent()).resolves.toBe('controlled=c controlled=a controlled=c');
    assertClean();
    await page.context().close();
  });

  it('returns to its first value on form reset unless controlled', async () => {
    const { page, assertClean } = await open();
    await page.click('#kind');
    await menu(page).locator('.select-option', { hasText: 'Lieu' }).click();
    await page.click('#controlled');
    await menu(page).locator('.select-option', { hasText: 'Alpha' }).click();
    await page.click('#unnamed');
    await menu(page).locator('.select-option', { hasText: 'Ixe' }).click();
    await page.click('#reset');
    await expect(page.locator('#kind').getAttribute('data-select-value')).resolves.toBe('character');
    await expect(page.locator('#unnamed').getAttribute('data-select-value')).resolves.toBe('y');
    await expect(page.locator('#controlled').getAttribute('data-select-value')).resolves.toBe('a');
    // The reset is not a choice: no change reaches the callers.
    await expect(page.locator('#log').textContent()).resolves.toBe('kind=place controlled=a');
    expect(await submitted(page)).toEqual([['kind', 'character'], ['controlled', 'a'], ['unmatched', 'missing'], ['long', 'n0']]);
    assertClean();
    await page.context().close();
  });

  it('places a long menu within the viewport and scrolls it', async () => {
    const { page, assertClean } = await open();
    await page.setViewportSize({ width: 800, height: 400 });
    await page.click('#long');
    await focusOn(page, 'Numéro 0');
    const box = await menu(page).boundingBox();
    const trigger = await page.locator('#long').boundingBox();
    expect(box && trigger).toBeTruthy();
    expect(box!.y + box!.height).toBeLessThanOrEqual(400 - 12 + 1);
    expect(box!.y).toBeGreaterThanOrEqual(12 - 1);
    await page.keyboard.press('End');
    await focusOn(page, 'Numéro 59');
    await page.keyboard.press('Enter');
    await expect(page.locator('#long').getAttribute('data-select-value')).resolves.toBe('n59');
    assertClean();
    await page.context().close();
  });
});
