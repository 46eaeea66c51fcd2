import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { shotPath, watchedPage } from './browser';
import { changeOneByte, makeRelease, Origin, shellTests } from './shellReleases';

const setup = shellTests();

const offline = (tab: Page, value: string) =>
  tab.locator(`#shell-state[data-offline="${value}"]`).waitFor({ state: 'attached', timeout: 20_000 });
const shellCaches = (tab: Page) =>
  tab.evaluate(async () => (await caches.keys()).filter((name) => name.startsWith('velm-shell-v1-')));

/** What a same-origin fetch from the page answers, or the failure's name. */
const fetched = (tab: Page, path: string) =>
  tab.evaluate(async (path) => {
    try {
      const response = await fetch(path);
      return {
        status: response.status,
        type: response.headers.get('content-type'),
        cache: response.headers.get('cache-control'),
        length: response.headers.get('content-length'),
        body: (await response.text()).slice(0, 40),
      };
    } catch (error) {
      return { failed: (error as Error).name };
    }
  }, path);

describe('offline shell', () => {
  it('after one visit the workshop opens with the server stopped; missing and outside paths do not', async () => {
    const release = await makeRelease(setup.runtimePage);
    const origin = await Origin.serving(release.dir);
    const context = await setup.browser.newContext();
    const { page: tab, assertClean } = await watchedPage(context);
    // The workshop page itself registers the shell when it starts.
    await tab.goto(`${origin.url}/`);
    await tab.locator('.workspace').waitFor();
    await tab.evaluate(() => navigator.serviceWorker.ready);
    const stored = (tab: Page) =>
      tab.evaluate(async (name) => ((await caches.has(name)) ? (await (await caches.open(name)).keys()).length : 0), `velm-shell-v1-${release.id}`);
    await expect.poll(() => stored(tab)).toBe(release.paths.length);
    expect(await shellCaches(tab)).toEqual([`velm-shell-v1-${release.id}`]);

    await origin.stop();
    const answer = await tab.goto(`${origin.url}/`);
    expect(answer?.status()).toBe(200);
    expect(answer?.fromServiceWorker()).toBe(true);
    expect(answer?.headers()['content-type']).toBe('text/html;charset=utf-8');
    expect(answer?.headers()['content-security-policy']).toContain("script-src 'self'");
    expect(await tab.title()).toBe('Velm — Atelier d’écriture');
    await tab.locator('.workspace .rail').waitFor();
    // The stylesheet and fonts came from the shell as well.
    expect(await tab.evaluate(() => getComputedStyle(document.querySelector('.rail')!).display)).not.toBe('inline');
    await tab.screenshot({ path: shotPath('velm-offline-workshop.png') });
    await tab.evaluate(() => document.fonts.ready);
    expect(await tab.evaluate(() => [...document.fonts].filter((font) => font.status === 'error').length)).toBe(0);

    // A cached answer carries the manifest's type and no transfer length.
    expect(await fetched(tab, '/icon.svg')).toEqual({ status: 200, type: 'image/svg+xml', cache: 'no-cache', length: null, body: expect.stringContaining('<svg') });

    // A listed file missing from the cache cannot be refilled offline.
    await tab.evaluate(async ([name, url]) => (await caches.open(name)).delete(url), [`velm-shell-v1-${release.id}`, `${origin.url}/icon.svg`]);
    expect(await fetched(tab, '/icon.svg')).toEqual({
      status: 503,
      type: 'text/plain',
      cache: 'no-store',
      length: null,
      body: 'VELM_OFFLINE_SHELL_UNAVAILABLE',
    });
    // The worker now reports its release as not ready.
    expect(
      await tab.evaluate(
        () =>
          new Promise((answer) => {
            const channel = new MessageChannel();
            channel.port1.onmessage = (event) => answer(event.data);
            navigator.serviceWorker.controller!.postMessage('CHECK_SHELL', [channel.port2]);
          }),
      ),
    ).toEqual({ type: 'SHELL_READY', ready: false, id: release.id });
    // Requests the shell does not own go to the (absent) network.
    for (const path of ['/release.json', '/sw.js', '/index.html?fresh', '/recovery/index.html']) {
      expect(await fetched(tab, path), path).toEqual({ failed: 'TypeError' });
    }

    // Back online, the missing file is refilled, verified, and stored again.
    await origin.deploy(release.dir);
    expect(await fetched(tab, '/icon.svg')).toMatchObject({ status: 200, type: 'image/svg+xml' });
    expect(
      await tab.evaluate(async ([name, url]) => Boolean(await (await caches.open(name)).match(url)), [`velm-shell-v1-${release.id}`, `${origin.url}/icon.svg`]),
    ).toBe(true);
    assertClean();
    await context.close();
    await origin.stop();
  });

  it('a one-byte change to a shell file fails the install and leaves no release cache', async () => {
    const release = await makeRelease(setup.runtimePage);
    await changeOneByte(release.dir, 'manifest.webmanifest');
    const origin = await Origin.serving(release.dir);
    const context = await setup.browser.newContext();
    const { page: tab, assertClean } = await watchedPage(context);
    await tab.goto(`${origin.url}/shell-test.html`);
    await tab.evaluate(async () => void (await caches.open('kept-by-the-page')));
    await offline(tab, 'unavailable');
    expect(await shellCaches(tab)).toEqual([]);
    expect(await tab.evaluate(async () => (await caches.keys()).includes('kept-by-the-page'))).toBe(true);
    expect(await tab.evaluate(async () => (await navigator.serviceWorker.getRegistration())?.active ?? null)).toBeNull();
    // The workshop itself stays usable from the network.
    expect(await tab.locator('.application-info .panel-feedback').textContent()).toBe(
      'Les mises à jour se préparent automatiquement et s’appliquent à la prochaine ouverture.',
    );
    assertClean();
    await context.close();
    await origin.stop();
  });
});
