// The main view's layout at three window widths in the four themes: screenshots kept in /tmp for
// looking at, and checks that no text overflows its box or overlaps another fixed element.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { mkdir } from 'node:fs/promises';
import type { Browser, Page } from 'playwright-core';
import { launch, shotPath } from './browser';
import { serveTestBundle, type TestBundle } from './testBundle';
import { harness, openView } from './mainView';

const SHOTS = shotPath('main-view');

let browser: Browser;
let bundle: TestBundle;
beforeAll(async () => {
  [browser, bundle] = await Promise.all([launch(), serveTestBundle('e2e/pages/main-view-entry.tsx'), mkdir(SHOTS, { recursive: true })]);
});
afterAll(async () => {
  await browser?.close();
  await bundle?.close();
});

const PROSE =
  'La pluie tombait depuis le matin sur les toits de la ville basse, et personne ne savait plus très bien ' +
  'depuis quand les cloches avaient cessé de sonner. Elle ouvrit la fenêtre, écouta, puis referma.';

/** Text elements whose content is wider or taller than their box, with the text cut or spilling. */
function overflowing(page: Page) {
  return page.evaluate(() => {
    const found: string[] = [];
    const selectors = [
      '.rail button',
      '.panel-header button',
      '.panel-header h1',
      '.panel-header h2',
      '.tabs button',
      '.panel-content button',
      '.panel-content legend',
      '.inline-action h2',
      '.inline-action label',
      '.save-state',
      '.save-state button',
      '.notice',
      '.writing-location',
    ];
    for (const element of document.querySelectorAll<HTMLElement>(selectors.join(','))) {
      const box = element.getBoundingClientRect();
      if (box.width === 0 || box.height === 0) continue;
      if (element.scrollWidth > element.clientWidth + 1 || element.scrollHeight > element.clientHeight + 1) {
        const style = getComputedStyle(element);
        // Text cut on purpose with an ellipsis is not an overflow.
        if (style.textOverflow === 'ellipsis') continue;
        found.push(`${element.className || element.tagName}: ${element.textContent}`);
      }
    }
    return found;
  });
}

/** Pairs of visible pieces of the view that must never cover each other. */
function overlaps(page: Page) {
  return page.evaluate(() => {
    const PAIRS = [
      ['.notice', '.writing-location'],
      ['.notice', '.panel-header'],
      ['.notice', '.save-state'],
      ['.notice', '.rail'],
      ['.notice', '.writing-chrome'],
      ['.notice', '.session-counter'],
      ['.save-state', '.panel-header'],
      ['.save-state', '.writing-location'],
      ['.save-state', '.writing-chrome'],
      ['.save-state', '.rail'],
      ['.save-state', '.session-counter'],
      ['.writing-location', '.writing-chrome'],
      ['.writing-location', '.rail'],
      ['.panel-slot.is-open', '.rail'],
    ];
    const box = (selector: string) => {
      const element = document.querySelector<HTMLElement>(selector);
      if (!element || getComputedStyle(element).display === 'none' || getComputedStyle(element).visibility === 'hidden') return null;
      const rect = element.getBoundingClientRect();
      return rect.width > 0 && rect.height > 0 ? rect : null;
    };
    const found: string[] = [];
    for (const [a, b] of PAIRS) {
      const ra = box(a);
      const rb = box(b);
      if (!ra || !rb) continue;
      if (ra.left < rb.right - 1 && rb.left < ra.right - 1 && ra.top < rb.bottom - 1 && rb.top < ra.bottom - 1) found.push(`${a} × ${b}`);
    }
    return found;
  });
}

// Each theme in one language; the two languages alternate so both meet every width.
const THEMES = [
  { theme: 'light', language: 'fr' as const },
  { theme: 'dark', language: 'en' as const },
  { theme: 'sepia', language: 'fr' as const },
  { theme: 'system', colorScheme: 'dark' as const, language: 'en' as const },
];

describe('main view layout', () => {
  it.each([1400, 1000, 600])('lays out the writing view and an open panel at %i px in every theme', async (width) => {
    for (const { theme, colorScheme, language } of THEMES) {
      {
        const { page, assertClean } = await openView(browser, bundle.url, { language, width, height: 800, theme, colorScheme });
        await harness(page, 'setFirstText', `${PROSE}\n${PROSE}`);
        await harness(page, 'addScenes', ['La traversée de la longue nuit d’hiver'], PROSE);
        const name = `${SHOTS}/${width}-${theme}-${language}`;
        await page.locator('.save-state.saved').waitFor();
        await page.screenshot({ path: `${name}-writing.png` });
        expect(await overflowing(page)).toEqual([]);
        expect(await overlaps(page)).toEqual([]);

        await page.locator('.rail .scene-link').click();
        await page.locator('.panel-header').waitFor();
        await page.screenshot({ path: `${name}-plan.png` });
        expect(await overflowing(page)).toEqual([]);
        expect(await overlaps(page)).toEqual([]);

        // The inline rename form in place of the plan.
        await page.locator('.panel-header .work-title').click();
        await page.locator('.inline-action').waitFor();
        await page.screenshot({ path: `${name}-rename.png` });
        expect(await overflowing(page)).toEqual([]);
        await page.keyboard.press('Escape');

        // A failed save and a notice at the same time, with the settings open.
        await page.locator('.rail .author-button').click();
        await harness(page, 'failPreferences', true);
        await harness(page, 'failAppends', true);
        await page.locator('.settings button', { hasText: language === 'fr' ? 'Étroite' : 'Narrow' }).click();
        await page.locator('.notice').waitFor();
        await page.locator('.editor-host .cm-content').evaluate((content) => {
          content.ownerDocument.defaultView!.getSelection()!.removeAllRanges();
        });
        await harness(page, 'setFirstText', `${PROSE} !`);
        await page.locator('.save-state.failed').waitFor();
        await page.screenshot({ path: `${name}-failed.png` });
        expect(await overflowing(page)).toEqual([]);
        expect(await overlaps(page)).toEqual([]);
        await harness(page, 'failPreferences', false);
        assertClean();
        await page.context().close();
      }
    }
  });
});
