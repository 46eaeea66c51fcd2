// Page start-up of the real workshop page: the writing lock across tabs, the last save when the page
// is hidden, the failure screen's other works, and the desktop build's close, full screen and home
// link with a stand-in for the host's bridge.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { cp, mkdtemp, readdir, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Server } from 'node:http';
import { baseUrl, launch, shotPath, watchedPage } from './browser';
import { buildTestBundle } from './testBundle';
import { serve } from '../tools/serve.mjs';

const dist = fileURLToPath(new URL('../dist', import.meta.url));

let browser: Browser;
// The release with a setup page beside it, so the setup page shares the app's origin and storage.
let site: { url: string; server: Server; root: string };

beforeAll(async () => {
  const root = await mkdtemp(join(tmpdir(), 'velm-startup-site-'));
  const bundle = await mkdtemp(join(tmpdir(), 'velm-startup-setup-'));
  [browser] = await Promise.all([
    launch(),
    (async () => {
      await cp(dist, root, { recursive: true });
      await buildTestBundle('e2e/pages/startup-setup-entry.ts', bundle);
      const taken = new Set(await readdir(root));
      for (const file of await readdir(bundle)) {
        if (file.endsWith('.js') && !taken.has(file)) await cp(join(bundle, file), join(root, file));
      }
      await writeFile(
        join(root, 'startup-setup.html'),
        '<!doctype html><html><head><meta charset="utf-8"><script type="module" src="/entry.js"></script></head><body></body></html>',
      );
    })(),
  ]);
  await rm(bundle, { recursive: true, force: true });
  const served = (await serve(root)) as { server: Server; url: string };
  site = { ...served, root };
});

afterAll(async () => {
  await browser?.close();
  if (site) {
    await new Promise<void>((done) => site.server.close(() => done()));
    await rm(site.root, { recursive: true, force: true });
  }
});

const FR = {
  failed: 'Impossible d’ouvrir votre ouvrage.',
  anotherWindow: 'Cet ouvrage est déjà ouvert dans une autre fenêtre. Fermez-la, puis réessayez.',
  preserved: 'Vos données n’ont pas été effacées. Ne supprimez pas les données de Velm.',
  retry: 'Réessayer',
  choose: 'Choisir un autre ouvrage',
  keepReader: 'Enregistrer le lecteur de secours',
};

const editor = (page: Page) => page.locator('.editor-host .cm-content');

async function openWorkshop(page: Page, url: string) {
  await page.goto(`${url}/`);
  await editor(page).waitFor();
}

/** Types at the end of the scene and waits until the Writer has saved it. */
async function typeSaved(page: Page, text: string) {
  await editor(page).click();
  await page.keyboard.press('End');
  await page.keyboard.type(text);
  await page.locator('.save-state.saved').waitFor();
}

async function failureScreen(page: Page) {
  const screen = page.locator('.opening[role="alert"]');
  await screen.waitFor();
  return {
    heading: await screen.locator('h1').innerText(),
    text: await screen.locator('p').first().innerText(),
    buttons: await screen.locator('button').allInnerTexts(),
  };
}

describe('writing lock', () => {
  it('a second tab shows the locked screen, also after reload, until the first tab is closed', async () => {
    const context = await browser.newContext();
    const first = await watchedPage(context);
    const second = await watchedPage(context);
    await openWorkshop(first.page, baseUrl());

    await second.page.goto(`${baseUrl()}/`);
    const locked = { heading: FR.failed, text: FR.anotherWindow, buttons: [FR.retry, FR.keepReader] };
    expect(await failureScreen(second.page)).toEqual(locked);
    await second.page.reload();
    expect(await failureScreen(second.page)).toEqual(locked);
    expect(await second.page.locator('.workspace').count()).toBe(0);

    // The first tab keeps writing meanwhile.
    await typeSaved(first.page, 'Première ligne gardée');
    first.assertClean();
    await first.page.close();

    // The lock goes with the page; retrying (a reload) opens the work with its text.
    for (let attempt = 0; attempt < 20 && (await editor(second.page).count()) === 0; attempt += 1) {
      await second.page.getByRole('button', { name: FR.retry }).click();
      await second.page.locator('.editor-host .cm-content, .opening[role="alert"]').first().waitFor();
    }
    await expect(editor(second.page).innerText()).resolves.toContain('Première ligne gardée');
    second.assertClean();
    await context.close();
  });
});

describe('hidden page', () => {
  it('saves pending changes at once when the page is hidden', async () => {
    const context = await browser.newContext();
    const watched = await watchedPage(context);
    const { page } = watched;
    await page.clock.install();
    await openWorkshop(page, baseUrl());
    // With time stopped the Writer's own save timer cannot run: only the page-hide save can.
    await page.clock.pauseAt(Date.now() + 60_000);
    await editor(page).click();
    await page.keyboard.type('Écrit juste avant de partir');
    await page.locator('.save-state.pending').waitFor();
    await page.evaluate(() => window.dispatchEvent(new PageTransitionEvent('pagehide', { persisted: false })));
    await page.locator('.save-state.saved').waitFor();
    await page.clock.resume();
    await page.reload();
    await editor(page).waitFor();
    await expect(editor(page).innerText()).resolves.toContain('Écrit juste avant de partir');
    watched.assertClean();
    await context.close();
  });
});

describe('opening failure', () => {
  it('offers the other works when the active work’s journal cannot be opened', async () => {
    const context = await browser.newContext();
    const watched = await watchedPage(context);
    const { page } = watched;
    await openWorkshop(page, site.url);
    await typeSaved(page, 'Texte du premier ouvrage');

    // Without the workshop open, add a second work (it becomes the active one) and empty its journal.
    await page.goto(`${site.url}/startup-setup.html`);
    await page.locator('body[data-ready="true"]').waitFor({ state: 'attached' });
    await page.evaluate(async () => {
      const setup = (globalThis as unknown as { velmStartupSetup: { addWork(t: string): Promise<string>; emptyJournal(id: string): Promise<void> } })
        .velmStartupSetup;
      await setup.emptyJournal(await setup.addWork('Ouvrage abîmé'));
    });

    await page.goto(`${site.url}/`);
    const screen = await failureScreen(page);
    expect(screen).toEqual({ heading: FR.failed, text: FR.preserved, buttons: [FR.retry, FR.choose, FR.keepReader] });
    // With no work open, the recovery reader is still verified and handed over.
    await page.getByRole('button', { name: FR.keepReader }).click();
    await page.getByText('Lecteur de secours enregistré.').waitFor();
    await page.getByRole('button', { name: FR.choose }).click();
    const list = page.getByRole('list', { name: 'Vos autres ouvrages' });
    await list.waitFor();
    // The sample works, when installed, are listed beside these two.
    expect(await list.getByRole('button').allInnerTexts()).toEqual(expect.arrayContaining(['Nouvel ouvrage', 'Ouvrage abîmé']));

    // The broken work fails again and the screen stays with its list; the other one opens.
    await list.getByRole('button', { name: 'Ouvrage abîmé' }).click();
    await page.getByText('Cet ouvrage ne s’ouvre pas pour le moment. Vous pouvez en choisir un autre.').waitFor();
    await list.getByRole('button', { name: 'Nouvel ouvrage' }).click();
    await editor(page).waitFor();
    await expect(editor(page).innerText()).resolves.toContain('Texte du premier ouvrage');

    // It is the active work from now on, and the lock is held again.
    const other = await context.newPage();
    await other.goto(`${site.url}/`);
    expect((await failureScreen(other)).text).toBe(FR.anotherWindow);
    watched.assertClean();
    await context.close();
  });
});

const RELEASE = 'a1'.repeat(32);

type HostAnswers = Record<string, { answer?: unknown; refuse?: string; hang?: boolean; destroysWindow?: boolean }>;

/** A context whose pages see the desktop host's read-only globals and a recording bridge. */
async function desktopContext(answers: HostAnswers): Promise<BrowserContext> {
  const context = await browser.newContext();
  await context.addInitScript(
    ({ release, answers }) => {
      const calls: unknown[][] = [];
      const define = (name: string, value: unknown) =>
        Object.defineProperty(globalThis, name, { value, writable: false, configurable: false, enumerable: false });
      define('__VELM_PACKAGED_RELEASE__', release);
      define('__VELM_NATIVE_RELAY__', '');
      define('__VELM_NATIVE_ASSISTANCE__', 'desktop');
      define('__VELM_NATIVE_COPIES__', true);
      define('__VELM_NATIVE_EXPORT__', false);
      define('__velmHostCalls', calls);
      define('__VELM_INVOKE__', (command: string, args?: unknown) => {
        calls.push(args === undefined ? [command] : [command, args]);
        const plan = answers[command] ?? { answer: null };
        if (plan.hang) return new Promise(() => undefined);
        if (plan.destroysWindow) (globalThis as unknown as { __velmDestroyWindow(): void }).__velmDestroyWindow();
        // The webview hands a refusal over as an Error; the page must read its code.
        return plan.refuse !== undefined ? Promise.reject(new Error(plan.refuse)) : Promise.resolve(plan.answer ?? null);
      });
    },
    { release: RELEASE, answers },
  );
  return context;
}

const hostCalls = (page: Page) => page.evaluate(() => (globalThis as unknown as { __velmHostCalls: unknown[][] }).__velmHostCalls);

describe('desktop build', () => {
  it('closes through the page once the work is saved, and drives full screen from the button and the keys', async () => {
    const context = await desktopContext({});
    const watched = await watchedPage(context);
    const { page } = watched;
    await openWorkshop(page, baseUrl());
    expect(await page.evaluate(() => (globalThis as { __VELM_CLOSE_HANDLER_READY__?: unknown }).__VELM_CLOSE_HANDLER_READY__)).toBe(true);

    const toggle = page.locator('.fullscreen-toggle');
    const tooltip = page.locator('.fullscreen-control .chrome-tooltip');
    /** The tooltip's text once it shows (an empty text while it is hidden). */
    const shownTooltip = async () => {
      await tooltip.waitFor({ state: 'visible' });
      return tooltip.innerText();
    };
    const face = async () => ({
      pressed: await toggle.getAttribute('aria-pressed'),
      label: await toggle.getAttribute('aria-label'),
      // The engine's tooltip would keep its old text: the page draws its own.
      title: await toggle.getAttribute('title'),
      glyph: await toggle.locator('span[aria-hidden="true"]').getAttribute('data-glyph'),
      // No shipped font has these characters: the sign is drawn, and drawn visibly.
      drawn: await toggle.locator('span[aria-hidden="true"] svg path').evaluate((path) => {
        const box = path.getBoundingClientRect();
        return box.width > 6 && box.height > 6 && getComputedStyle(path).stroke !== 'none';
      }),
    });
    expect(await face()).toEqual({ pressed: 'false', label: 'Passer en plein écran', title: null, glyph: '⛶', drawn: true });
    expect(await tooltip.evaluate((element) => getComputedStyle(element).visibility)).toBe('hidden');
    await toggle.hover();
    expect(await shownTooltip()).toBe('Passer en plein écran');
    await toggle.click();
    await page.locator('.fullscreen-toggle[aria-pressed="true"]').waitFor();
    expect(await face()).toEqual({ pressed: 'true', label: 'Quitter le plein écran · Échap', title: null, glyph: '⤢', drawn: true });
    // The open tooltip follows the state, and so does the next one.
    expect(await shownTooltip()).toBe('Quitter le plein écran · Échap');
    await page.mouse.move(0, 0);
    await tooltip.waitFor({ state: 'hidden' });
    await toggle.hover();
    expect(await shownTooltip()).toBe('Quitter le plein écran · Échap');
    await page.screenshot({ path: shotPath('fullscreen-tooltip.png'), clip: { x: (page.viewportSize()?.width ?? 1280) - 420, y: 0, width: 420, height: 80 } });
    await page.keyboard.press('Escape');
    await page.locator('.fullscreen-toggle[aria-pressed="false"]').waitFor();
    expect(await shownTooltip()).toBe('Passer en plein écran');
    await page.mouse.move(0, 0);
    await page.keyboard.press('F11');
    await page.locator('.fullscreen-toggle[aria-pressed="true"]').waitFor();
    await page.keyboard.press('Shift+F11');
    // The workspace also reads the assistant's connection through the host; only full screen counts here.
    expect((await hostCalls(page)).filter(([command]) => command === 'writing_fullscreen')).toEqual([
      ['writing_fullscreen', { leave: false }],
      ['writing_fullscreen', { leave: true }],
      ['writing_fullscreen', { leave: false }],
    ]);

    // A close request with a change still queued saves it before the window is let go.
    await typeSaved(page, ' et la suite');
    await page.keyboard.type(' encore');
    await page.evaluate(() => window.dispatchEvent(new Event('VELM_NATIVE_CLOSE')));
    await expect.poll(async () => (await hostCalls(page)).at(-1)).toEqual(['finish_close']);
    expect(await page.locator('.save-state').getAttribute('class')).toContain('saved');
    watched.assertClean();
    await context.close();
  });

  it('keeps every key typed just before a close request', async () => {
    const context = await desktopContext({ finish_close: { destroysWindow: true } });
    // As the host destroys the window: the page ends at once, without a last save on the way out.
    let destroyed!: () => void;
    const gone = new Promise<void>((resolve) => (destroyed = resolve));
    await context.exposeBinding('__velmDestroyWindow', async ({ page }) => {
      const session = await context.newCDPSession(page);
      page.once('crash', () => destroyed());
      await session.send('Page.crash').catch(() => undefined);
    });
    const watched = await watchedPage(context);
    await openWorkshop(watched.page, baseUrl());
    await editor(watched.page).click();
    await watched.page.keyboard.press('End');
    // 34 keys at 50 a second, then the window's close button. The host's close script is evaluated
    // at once, while a page that fell behind still has keys on their way: the last 8 reach it after
    // the close request, at the pace they were typed.
    const keys = 'Les derniers mots avant de fermer.';
    expect(keys).toHaveLength(34);
    await watched.page.keyboard.type(keys.slice(0, 26), { delay: 20 });
    await watched.page.evaluate(() => {
      if ((globalThis as { __VELM_CLOSE_HANDLER_READY__?: unknown }).__VELM_CLOSE_HANDLER_READY__ !== true) throw new Error('no close handler');
      window.dispatchEvent(new Event('VELM_NATIVE_CLOSE'));
    });
    // Keys meeting a page already gone are lost as they would be: only what reached it counts.
    await watched.page.keyboard.type(keys.slice(26), { delay: 20 }).catch(() => undefined);
    await gone;
    watched.assertClean();

    const reopened = await watchedPage(context);
    await openWorkshop(reopened.page, baseUrl());
    await expect(editor(reopened.page).innerText()).resolves.toContain(keys);
    reopened.assertClean();
    await context.close();
  });

  it('keeps the workspace out of reach while a close is settling', async () => {
    const context = await desktopContext({ finish_close: { hang: true } });
    const watched = await watchedPage(context);
    const { page } = watched;
    await openWorkshop(page, baseUrl());
    expect(await page.locator('.workspace').evaluate((element) => (element as HTMLElement).inert)).toBe(false);
    await page.evaluate(() => window.dispatchEvent(new Event('VELM_NATIVE_CLOSE')));
    await page.locator('.workspace[inert]').waitFor({ state: 'attached' });
    // A second close request meets the busy Library and asks the host for nothing more.
    await page.evaluate(() => window.dispatchEvent(new Event('VELM_NATIVE_CLOSE')));
    await page.locator('.author-button').click({ force: true });
    expect(await page.locator('.author-button').getAttribute('aria-expanded')).toBe('false');
    expect((await hostCalls(page)).filter(([command]) => command === 'finish_close')).toHaveLength(1);
    watched.assertClean();
    await context.close();
  });

  it.each([
    ['the host opens it', {}, null],
    ['the host cannot open a browser', { open_velm_website: { refuse: 'VELM_WEBSITE_UNAVAILABLE' } }, 'Le site n’a pas pu être ouvert. Retrouvez-le sur velm.app.'],
    ['the host answers something else', { open_velm_website: { answer: { opened: true } } }, 'Le site n’a pas pu être ouvert. Retrouvez-le sur velm.app.'],
  ] as [string, HostAnswers, string | null][])('the home link when %s never opens a page itself', async (_name, answers, notice) => {
    const context = await desktopContext(answers);
    const watched = await watchedPage(context);
    const { page } = watched;
    const opened: string[] = [];
    context.on('page', (other) => opened.push(other.url()));
    await openWorkshop(page, baseUrl());
    const link = page.locator('a.atelier-home');
    expect(await link.evaluate((a) => [a.getAttribute('href'), a.getAttribute('target'), a.getAttribute('rel'), a.getAttribute('title'), a.textContent])).toEqual([
      'https://velm.app/',
      '_blank',
      'noopener noreferrer',
      'velm.app',
      'v',
    ]);
    await link.click();
    await expect.poll(async () => (await hostCalls(page)).filter(([command]) => command === 'open_velm_website').length).toBe(1);
    if (notice) await expect(page.locator('.notice[role="alert"]').innerText()).resolves.toContain(notice);
    else expect(await page.locator('.notice[role="alert"]').count()).toBe(0);
    expect(opened).toEqual([]);
    expect(page.url()).toBe(`${baseUrl()}/`);
    watched.assertClean();
    await context.close();
  });
});

describe('web build', () => {
  it('opens the site in a new tab from the home link and has no close handler', async () => {
    const context = await browser.newContext();
    // The site never leaves the machine: the browser is answered by a stand-in page.
    await context.route('https://velm.app/**', (route) => route.fulfill({ status: 200, contentType: 'text/html', body: '<title>site</title>' }));
    const watched = await watchedPage(context);
    const { page } = watched;
    await openWorkshop(page, baseUrl());
    expect(await page.evaluate(() => '__VELM_CLOSE_HANDLER_READY__' in globalThis)).toBe(false);
    const [popup] = await Promise.all([context.waitForEvent('page'), page.locator('a.atelier-home').click()]);
    await popup.waitForLoadState();
    expect(popup.url()).toBe('https://velm.app/');
    expect(await popup.evaluate(() => window.opener)).toBeNull();
    expect(page.url()).toBe(`${baseUrl()}/`);
    watched.assertClean();
    await context.close();
  });
});
