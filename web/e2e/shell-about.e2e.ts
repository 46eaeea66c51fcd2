import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { launch, shotPath, watchedPage, type WatchedPage } from './browser';
import { serveTestBundle, type TestBundle } from './testBundle';

const RELEASE = '0123456789abcdef'.repeat(4);

let browser: Browser;
let bundle: TestBundle;
beforeAll(async () => {
  [browser, bundle] = await Promise.all([launch(), serveTestBundle('e2e/pages/about-entry.tsx')]);
});
afterAll(async () => {
  await browser?.close();
  await bundle?.close();
});


/** Opens the about page with an optional packaged release global and stored language. */
async function open(options: { release?: unknown; language?: 'fr' | 'en' } = {}): Promise<WatchedPage> {
  const context = await browser.newContext();
  await context.addInitScript(
    ([release, hasRelease, language]) => {
      if (hasRelease) {
        Object.defineProperty(window, '__VELM_PACKAGED_RELEASE__', { value: release, writable: false, configurable: false });
      }
      if (language) localStorage.setItem('velm.preferences.v1', JSON.stringify({ language }));
      // Counts registrations of the offline shell.
      const register = ServiceWorkerContainer.prototype.register;
      ServiceWorkerContainer.prototype.register = function (...args) {
        const w = window as unknown as { registrations?: unknown[] };
        (w.registrations ??= []).push(args[0]);
        return register.apply(this, args);
      };
    },
    [options.release ?? null, 'release' in options, options.language ?? null] as const,
  );
  const watched = await watchedPage(context);
  await watched.page.goto(`${bundle.url}/`);
  await watched.page.locator('.application-info').waitFor();
  return watched;
}

const panel = (page: Page) =>
  page.locator('.application-info').evaluate((section) => ({
    intro: section.querySelector('.application-intro p:not(.panel-feedback)')?.textContent,
    feedback: section.querySelector('.application-intro .panel-feedback')?.textContent,
    buttons: [...section.querySelectorAll('button')].map((button) => button.textContent),
    actions: section.querySelectorAll('.panel-actions').length,
  }));

/** Offers an install as the browser would; the prompt counts its calls and rejects when told. */
const offerInstall = (page: Page, reject = false) =>
  page.evaluate((reject) => {
    const event = Object.assign(new Event('beforeinstallprompt', { cancelable: true }), {
      prompt: () => {
        const w = window as unknown as { prompted?: number };
        w.prompted = (w.prompted ?? 0) + 1;
        return reject ? Promise.reject(new Error('dismissed')) : Promise.resolve();
      },
      userChoice: Promise.resolve({ outcome: 'accepted' }),
    });
    window.dispatchEvent(event);
  }, reject);

/** Waits until the runtime reports this offline state. */
const offline = (page: Page, value: string) =>
  page.locator(`#shell-state[data-offline="${value}"]`).waitFor({ state: 'attached', timeout: 10_000 });
const registrations = (page: Page) => page.evaluate(() => (window as unknown as { registrations?: unknown[] }).registrations ?? []);
const state = (page: Page, name: string) => page.locator('#shell-state').getAttribute(`data-${name}`);

describe('AboutPanel', () => {
  it.each([
    ['fr', 'Votre atelier d’écriture.', 'Votre écriture reste disponible hors ligne.'],
    ['en', 'Your writing workshop.', 'Your writing remains available offline.'],
  ] as const)('packaged build (%s): offline text, no update or install control, no offline shell', async (language, intro, feedback) => {
    const { page, assertClean } = await open({ release: RELEASE, language });
    await offline(page, 'ready');
    await offerInstall(page);
    expect(await panel(page)).toEqual({ intro, feedback, buttons: [], actions: 0 });
    expect([await state(page, 'packaged'), await state(page, 'install')]).toEqual(['true', 'false']);
    expect(await page.evaluate(async () => (await navigator.serviceWorker.getRegistrations()).length)).toBe(0);
    expect(await registrations(page)).toEqual([]);
    assertClean();
    await page.context().close();
  });

  it.each([
    ['absent', undefined],
    ['63 digits', RELEASE.slice(1)],
    ['with upper-case digits', RELEASE.toUpperCase()],
    ['a number', 12345],
  ])('a packaged release global %s makes a web build', async (_name, release) => {
    const { page, assertClean } = await open(release === undefined ? {} : { release });
    // No "/sw.js" is served here, so the registration fails and the shell is unavailable.
    await offline(page, 'unavailable');
    expect(await panel(page)).toEqual({
      intro: 'Votre atelier d’écriture.',
      feedback: 'Les mises à jour se préparent automatiquement et s’appliquent à la prochaine ouverture.',
      buttons: [],
      actions: 0,
    });
    expect(await state(page, 'packaged')).toBe('false');
    expect(await registrations(page)).toEqual(['/sw.js']);
    assertClean();
    await page.context().close();
  });

  it('web build: the install button shows the prompt once and goes away', async () => {
    const { page, assertClean } = await open({ language: 'en' });
    await offline(page, 'unavailable');
    expect((await panel(page)).feedback).toBe('Updates prepare automatically and apply the next time you open Velm.');
    await offerInstall(page);
    const install = page.getByRole('button', { name: 'Install Velm' });
    await install.waitFor();
    await page.screenshot({ path: shotPath('velm-about-install.png') });
    await install.click();
    await install.waitFor({ state: 'detached' });
    expect(await page.evaluate(() => (window as unknown as { prompted?: number }).prompted)).toBe(1);
    expect(await page.locator('#notice').textContent()).toBe('');
    assertClean();
    await page.context().close();
  });

  it('web build: a refused install shows its notice and the workshop stays', async () => {
    const { page, assertClean } = await open();
    await offline(page, 'unavailable');
    await offerInstall(page, true);
    await page.getByRole('button', { name: 'Installer Velm' }).click();
    await expect
      .poll(() => page.locator('#notice').textContent())
      .toBe('L’installation n’a pas abouti. L’atelier reste disponible dans le navigateur.');
    expect((await panel(page)).buttons).toEqual([]);
    assertClean();
    await page.context().close();
  });
});
