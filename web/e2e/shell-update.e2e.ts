import { describe, expect, it } from 'vitest';
import { appendFile } from 'node:fs/promises';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { shotPath, watchedPage } from './browser';
import { makeRelease, Origin, shellTests } from './shellReleases';

const setup = shellTests();

const attr = (tab: Page, name: string, value: string) =>
  tab.locator(`#shell-state[data-${name}="${value}"]`).waitFor({ state: 'attached', timeout: 20_000 });
const cacheNames = (tab: Page) => tab.evaluate(async () => (await caches.keys()).sort());
const notices = (tab: Page) => tab.evaluate(async () => (await (await fetch('/THIRD_PARTY_NOTICES.txt')).text()).slice(-12));
/** A release whose notices end with `mark`, so that its manifest, id and worker differ. */
const releaseMarked = (mark: string) => makeRelease(setup.runtimePage, (dir) => appendFile(join(dir, 'THIRD_PARTY_NOTICES.txt'), mark));

describe('offline shell updates', () => {
  it('a second release is detected, waits, is activated from the about panel, and only its cache remains', async () => {
    const [first, second, third] = await Promise.all([releaseMarked('\n[first]'), releaseMarked('\n[second]'), releaseMarked('\n[third]')]);
    const origin = await Origin.serving(first.dir);
    const context = await setup.browser.newContext();
    // The page's clock is driven by the test so that the minute between update checks passes at once.
    await context.clock.install();
    const { page: tab, assertClean } = await watchedPage(context);
    await tab.goto(`${origin.url}/shell-test.html`);
    await attr(tab, 'offline', 'ready');
    const stale = `velm-shell-v1-${'0'.repeat(64)}`;
    await tab.evaluate(async (stale) => {
      await caches.open('kept-by-the-page');
      await caches.open(stale);
    }, stale);
    expect(await notices(tab)).toContain('[first]');

    await origin.deploy(second.dir);
    await tab.clock.fastForward(61_000);
    await attr(tab, 'update', 'true');
    expect(await tab.locator('.application-info .panel-actions p').textContent()).toBe('Une mise à jour est prête.');
    const apply = tab.getByRole('button', { name: 'Mettre à jour et rouvrir' });
    await tab.screenshot({ path: shotPath('velm-about-update.png') });

    // While the waiting release is incomplete, its worker ignores the request and the attempt times out.
    const secondCache = `velm-shell-v1-${second.id}`;
    const icon = `${origin.url}/icon.svg`;
    await tab.evaluate(async ([name, url]) => (await caches.open(name)).delete(url), [secondCache, icon]);
    await apply.click();
    await attr(tab, 'applying', 'true');
    expect(await apply.isDisabled()).toBe(true);
    await tab.clock.fastForward(8_000);
    await expect.poll(() => tab.locator('#notice').textContent()).toBe('La mise à jour n’a pas pu être appliquée. Votre ouvrage reste ouvert.');
    await attr(tab, 'applying', 'false');
    expect(await apply.isDisabled()).toBe(false);
    expect(await notices(tab)).toContain('[first]');

    // Complete it again (the icon is the same in both releases) and apply.
    await tab.evaluate(async ([name, url]) => (await caches.open(name)).put(url, await fetch(url)), [secondCache, icon]);
    await Promise.all([tab.waitForEvent('load'), apply.click()]);
    await attr(tab, 'offline', 'ready');
    await attr(tab, 'update', 'false');
    expect(await cacheNames(tab)).toEqual(['kept-by-the-page', secondCache].sort());
    expect(await notices(tab)).toContain('[second]');

    // A third release found while the page is open is taken over when the page next opens.
    await origin.deploy(third.dir);
    await tab.clock.fastForward(61_000);
    await attr(tab, 'update', 'true');
    await tab.evaluate(() => localStorage.setItem('velm-test-opening-update', '1'));
    await tab.reload();
    await tab.locator('.application-info').waitFor();
    await attr(tab, 'offline', 'ready');
    expect(await cacheNames(tab)).toEqual(['kept-by-the-page', `velm-shell-v1-${third.id}`].sort());
    await origin.stop();
    expect(await notices(tab)).toContain('[third]');
    assertClean();
    await context.close();
  });
});
