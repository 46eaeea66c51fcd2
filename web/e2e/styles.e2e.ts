import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { baseUrl, launch, watchedPage, type WatchedPage } from './browser';

let browser: Browser;
beforeAll(async () => { browser = await launch(); });
afterAll(async () => { await browser?.close(); });

async function open(width = 1400, height = 900): Promise<WatchedPage> {
  const context = await browser.newContext({ viewport: { width, height } });
  const watched = await watchedPage(context);
  await watched.page.goto(`${baseUrl()}/`);
  return watched;
}

const rgb = (hex: string) => {
  const n = parseInt(hex.slice(1), 16);
  return `rgb(${n >> 16}, ${(n >> 8) & 255}, ${n & 255})`;
};

async function paint(page: Page) {
  return page.evaluate(() => {
    const root = getComputedStyle(document.documentElement);
    return {
      background: getComputedStyle(document.body).backgroundColor,
      ink: getComputedStyle(document.body).color,
      scheme: root.colorScheme,
      dim: parseFloat(root.getPropertyValue('--dim')),
    };
  });
}

// The frame of the main view as the stylesheet sees it, independent of what the page renders.
async function showFrame(page: Page, measure: number, panelOpen = false) {
  await page.evaluate(([measure, panelOpen]) => {
    const app = document.getElementById('app')!;
    app.innerHTML =
      '<div class="atelier"><nav class="rail"></nav><aside class="panel-slot"></aside>' +
      '<main class="writing-area"><div class="page"></div></main><div class="right-rail"></div></div>';
    const root = app.querySelector<HTMLElement>('.atelier')!;
    root.style.setProperty('--measure', String(measure));
    if (panelOpen) root.querySelector('.panel-slot')!.classList.add('is-open');
  }, [measure, panelOpen] as const);
}

const box = (page: Page, selector: string) =>
  page.evaluate((selector) => {
    const rect = document.querySelector(selector)!.getBoundingClientRect();
    return { left: rect.left, width: rect.width, right: rect.right };
  }, selector);

describe('static page', () => {
  it('is one page with one stylesheet, one module script and no inline code', async () => {
    const { page, assertClean } = await open();
    const response = await page.goto(`${baseUrl()}/`);
    const html = await response!.text();
    expect(html).toMatch(/^<!doctype html>\s*<html lang="fr">/i);
    // A static opening text, replaced by the first render, so a page whose script never runs is not blank.
    expect(html).toContain('<div id="app"><div class="opening" role="status">Ouverture de l’atelier…</div></div>');
    expect(html).toContain('<noscript>Activez JavaScript pour ouvrir l’atelier local.</noscript>');
    expect(html).not.toMatch(/<style/i);
    expect(html.match(/<script\b[^>]*>/gi)).toEqual([expect.stringMatching(/type="module".*src="[^"]+\.js"/)]);
    expect(html).not.toMatch(/<script[^>]*>[^<]+<\/script>/i);
    expect(html.match(/rel="stylesheet"/g)).toHaveLength(1);
    expect(html).not.toMatch(/\son[a-z]+=/i);

    const head = await page.evaluate(() => ({
      title: document.title,
      lang: document.documentElement.lang,
      charset: document.characterSet,
      viewport: document.querySelector('meta[name="viewport"]')?.getAttribute('content'),
      scheme: document.querySelector('meta[name="color-scheme"]')?.getAttribute('content'),
      themeColor: document.querySelector('meta[name="theme-color"]')?.getAttribute('content'),
      manifest: document.querySelector('link[rel="manifest"]')?.getAttribute('href'),
      icon: document.querySelector('link[rel="icon"]')?.getAttribute('href'),
      touch: document.querySelector('link[rel="apple-touch-icon"]')?.getAttribute('href'),
    }));
    expect(head).toEqual({
      title: 'Velm — Atelier d’écriture',
      lang: 'fr',
      charset: 'UTF-8',
      viewport: 'width=device-width,initial-scale=1',
      scheme: 'light dark',
      themeColor: '#f7f1e5',
      manifest: '/manifest.webmanifest',
      icon: '/icon.svg',
      touch: '/icon-192.png',
    });
    assertClean();
    await page.context().close();
  });

  it('serves the manifest, the icons and the notices', async () => {
    const { page, assertClean } = await open();
    const manifest = await page.request.get(`${baseUrl()}/manifest.webmanifest`);
    expect(manifest.headers()['content-type']).toBe('application/manifest+json');
    expect(await manifest.json()).toEqual({
      id: '/',
      name: 'Velm — Atelier d’écriture',
      short_name: 'Velm',
      description: 'Votre atelier d’écriture.',
      lang: 'fr',
      start_url: '/',
      scope: '/',
      display: 'standalone',
      background_color: '#ffffff',
      theme_color: '#f7f1e5',
      icons: [
        { src: '/icon-192.png', sizes: '192x192', type: 'image/png', purpose: 'any' },
        { src: '/icon-512.png', sizes: '512x512', type: 'image/png', purpose: 'any' },
        { src: '/icon.svg', sizes: 'any', type: 'image/svg+xml', purpose: 'any' },
      ],
    });
    for (const [path, size] of [['/icon-192.png', 192], ['/icon-512.png', 512]] as const) {
      const png = await (await page.request.get(`${baseUrl()}${path}`)).body();
      expect(png.subarray(1, 4).toString('latin1'), path).toBe('PNG');
      expect([png.readUInt32BE(16), png.readUInt32BE(20)], path).toEqual([size, size]);
    }
    const svg = await (await page.request.get(`${baseUrl()}/icon.svg`)).text();
    expect(svg).toContain('viewBox="0 0 512 512"');
    expect(svg).toMatch(/rx="112"[^>]*fill="#f7f1e5"/);
    const notices = await page.request.get(`${baseUrl()}/THIRD_PARTY_NOTICES.txt`);
    expect(notices.ok()).toBe(true);
    expect(await notices.text()).toContain('SIL Open Font License, Version 1.1');
    assertClean();
    await page.context().close();
  });
});

describe('themes', () => {
  it.each([
    ['light', '#ffffff', '#0f172a', 'light', 0.35],
    ['dark', '#14181f', '#eef1f4', 'dark', 0.45],
    ['sepia', '#f7f1e5', '#30281e', 'light', 0.35],
  ])('%s paints its tokens', async (theme, paper, ink, scheme, dim) => {
    const { page, assertClean } = await open();
    await page.evaluate((theme) => document.documentElement.setAttribute('data-theme', theme), theme);
    expect(await paint(page)).toEqual({ background: rgb(paper), ink: rgb(ink), scheme, dim });
    assertClean();
    await page.context().close();
  });

  it('uses the light tokens without a theme attribute', async () => {
    const { page, assertClean } = await open();
    await page.evaluate(() => document.documentElement.removeAttribute('data-theme'));
    expect((await paint(page)).background).toBe(rgb('#ffffff'));
    assertClean();
    await page.context().close();
  });

  it('"system" follows the system colour scheme without a reload', async () => {
    const { page, assertClean } = await open();
    await page.emulateMedia({ colorScheme: 'light' });
    await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'system'));
    expect(await paint(page)).toMatchObject({ background: rgb('#ffffff'), scheme: 'light' });
    await page.evaluate(() => { (window as unknown as { marker: number }).marker = 1; });
    await page.emulateMedia({ colorScheme: 'dark' });
    expect(await paint(page)).toEqual({ background: rgb('#14181f'), ink: rgb('#eef1f4'), scheme: 'dark', dim: 0.45 });
    await page.emulateMedia({ colorScheme: 'light' });
    expect((await paint(page)).background).toBe(rgb('#ffffff'));
    expect(await page.evaluate(() => (window as unknown as { marker: number }).marker)).toBe(1);
    assertClean();
    await page.context().close();
  });

  it('derives the shared control tokens from the theme colours', async () => {
    const { page, assertClean } = await open();
    await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'sepia'));
    const colours = await page.evaluate(() => {
      const probe = document.createElement('div');
      document.body.append(probe);
      const read = (token: string) => {
        probe.style.color = `var(${token})`;
        return getComputedStyle(probe).color;
      };
      return { wash: read('--menu-wash'), border: read('--control-border'), ring: read('--focus-ring') };
    });
    // 10% of #496774 into #f7f1e5; 45% of #766757 into #f7f1e5; the ring is the quiet colour.
    expect(colours.wash).toMatch(/^(rgb\(230, 227, 218\)|color\(srgb 0\.90\d* 0\.8[89]\d* 0\.85\d*\))$/);
    expect(colours.border).toMatch(/^(rgb\(189, 179, 165\)|color\(srgb 0\.7[34]\d* 0\.70\d* 0\.64\d*\))$/);
    expect(colours.ring).toBe(rgb('#766757'));
    assertClean();
    await page.context().close();
  });
});

describe('writing area', () => {
  // Text width: min(measure, cap) × size × 0.547, with the cap and size of the viewport's band.
  const cases: [number, number, number][] = [
    [1400, 50, 50 * 19 * 0.547],
    [1400, 58, 58 * 19 * 0.547],
    [1400, 66, 66 * 19 * 0.547],
    [1360, 66, 66 * 19 * 0.547],
    [1359, 66, 58 * 18 * 0.547],
    [1200, 66, 571.068],
    [1200, 50, 492.3],
    [1100, 58, 58 * 18 * 0.547],
    [1099, 66, 50 * 17 * 0.547],
    [900, 58, 50 * 17 * 0.547],
  ];
  it.each(cases)('at %i px with the measure %i the page is %f px wide and centred', async (width, measure, expected) => {
    const { page, assertClean } = await open(width);
    await showFrame(page, measure);
    const area = await page.evaluate(() => {
      const element = document.querySelector('.writing-area')!;
      const style = getComputedStyle(element);
      const rect = element.getBoundingClientRect();
      return { left: rect.left + parseFloat(style.paddingLeft), inner: element.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight) };
    });
    const sheet = await box(page, '.page');
    expect(sheet.width).toBeCloseTo(expected, 1);
    expect(sheet.left - area.left).toBeCloseTo((area.inner - sheet.width) / 2, 0);
    assertClean();
    await page.context().close();
  });

  it('keeps the page within a narrow window', async () => {
    const { page, assertClean } = await open(420, 800);
    await showFrame(page, 66);
    const sheet = await box(page, '.page');
    // 420 less the 36 px rail, the 18 px right rail (up to 600 px wide) and 18 px inner spacing on each side.
    expect(sheet.width).toBeCloseTo(420 - 36 - 18 - 36, 0);
    assertClean();
    await page.context().close();
  });

  it('gives 19px and 686px outside the main view', async () => {
    const { page, assertClean } = await open();
    const tokens = await page.evaluate(() => {
      const root = getComputedStyle(document.documentElement);
      return [root.getPropertyValue('--text-size').trim(), root.getPropertyValue('--text-width').trim()];
    });
    expect(tokens).toEqual(['19px', '686px']);
    assertClean();
    await page.context().close();
  });

  it.each([
    [1400, 300],
    [761, 300],
    [760, 760 - 36],
    [500, 500 - 36],
  ])('at %i px an open panel is %i px wide beside the rail', async (width, expected) => {
    const { page, assertClean } = await open(width, 700);
    await showFrame(page, 66, true);
    const slot = await box(page, '.panel-slot');
    expect(slot.left).toBe(36);
    expect(slot.width).toBeCloseTo(expected, 0);
    await page.evaluate(() => document.querySelector('.panel-slot')!.classList.remove('is-open'));
    const closed = await page.evaluate(() => {
      const slot = document.querySelector('.panel-slot')!;
      return [slot.getBoundingClientRect().width, getComputedStyle(slot).visibility];
    });
    expect(closed).toEqual([0, 'hidden']);
    assertClean();
    await page.context().close();
  });
});

describe('fonts', () => {
  it('loads the three Plex families from the own origin', async () => {
    const context = await browser.newContext();
    const { page, assertClean } = await watchedPage(context);
    const requested: string[] = [];
    page.on('requestfinished', (request) => { if (request.url().endsWith('.woff2')) requested.push(request.url()); });
    await page.goto(`${baseUrl()}/`);
    const faces = await page.evaluate(async () => {
      await Promise.all(
        ['400 16px "IBM Plex Sans"', '500 16px "IBM Plex Sans"', '16px "IBM Plex Serif"', '16px "IBM Plex Mono"'].map((font) =>
          document.fonts.load(font, 'Velm é'),
        ),
      );
      return [...document.fonts].map((face) => `${face.family.replace(/"/g, '')} ${face.weight} ${face.status}`).sort();
    });
    expect(faces).toEqual(['IBM Plex Mono 400 loaded', 'IBM Plex Sans 400 500 loaded', 'IBM Plex Serif 400 loaded']);
    await expect.poll(() => [...new Set(requested)].sort()).toEqual([
      `${baseUrl()}/ibm-plex-mono-latin-400-normal.woff2`,
      `${baseUrl()}/ibm-plex-sans-latin-400-500.woff2`,
      `${baseUrl()}/ibm-plex-serif-latin-400-normal.woff2`,
    ]);
    expect(await page.evaluate(() => getComputedStyle(document.documentElement).fontFamily)).toBe('"IBM Plex Sans", sans-serif');
    assertClean();
    await page.context().close();
  });
});
