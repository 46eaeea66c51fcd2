// Where the focus goes after the rail's undo and redo and the location bar's arrows, and that the
// save state stays in sight beside every open panel on windows wider than 760 px.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { testPage } from './testBundle';
import { harness, openView } from './mainView';
import { shotPath } from './browser';

const session = testPage('e2e/pages/main-view-entry.tsx');
const open = (options: Parameters<typeof openView>[2]) => openView(session.browser, session.bundle.url, options);

const editorFocused = (page: Page) => page.evaluate(() => document.activeElement?.matches('.writing-area .cm-content') ?? false);
const text = async (page: Page, index: number) => (await harness(page, 'state')).scenes[index].text;

/** Presses a button by the mouse or from the keyboard, as an author would. */
async function press(page: Page, selector: string, way: 'mouse' | 'keys') {
  if (way === 'mouse') await page.locator(selector).click();
  else {
    await page.focus(selector);
    await page.keyboard.press('Enter');
  }
}

describe('focus after the rail and location buttons', () => {
  it.each(['mouse', 'keys'] as const)('↶ and ↷ by %s leave the next key to the manuscript', async (way) => {
    const watched = await open({ language: 'fr' });
    const { page } = watched;
    await page.locator('.writing-area .cm-content').click();
    await page.keyboard.type('Bonjour');
    await expect.poll(() => text(page, 0)).toBe('Bonjour');

    // Undoing the only step disables ↶: the focus must not stay on it or fall to the page.
    await press(page, '.undo-group button[aria-label="Annuler"]', way);
    await expect.poll(() => text(page, 0)).toBe('');
    expect(await editorFocused(page)).toBe(true);
    await page.keyboard.type('a');
    await expect.poll(() => text(page, 0)).toBe('a');

    await page.keyboard.press('Control+z');
    await expect.poll(() => text(page, 0)).toBe('');
    await press(page, '.undo-group button[aria-label="Rétablir"]', way);
    await expect.poll(() => text(page, 0)).toBe('a');
    expect(await editorFocused(page)).toBe(true);
    await page.keyboard.type('b');
    await expect.poll(() => text(page, 0)).toBe('ab');
    watched.assertClean();
    await page.context().close();
  });

  it.each(['mouse', 'keys'] as const)('‹ and › by %s give the focus to the neighbouring scene', async (way) => {
    const watched = await open({ language: 'fr' });
    const { page } = watched;
    await harness(page, 'addScenes', ['Deuxième'], '');
    await page.locator('.writing-location-scene[title="Première scène"]').waitFor();

    await press(page, '.writing-location button[aria-label="Scène suivante"]', way);
    await page.locator('.writing-location-scene[title="Deuxième"]').waitFor();
    await expect.poll(() => editorFocused(page)).toBe(true);
    await page.keyboard.type('n');
    await expect.poll(() => text(page, 1)).toBe('n');

    await press(page, '.writing-location button[aria-label="Scène précédente"]', way);
    await page.locator('.writing-location-scene[title="Première scène"]').waitFor();
    await expect.poll(() => editorFocused(page)).toBe(true);
    await page.keyboard.type('p');
    await expect.poll(() => text(page, 0)).toBe('p');
    expect(await text(page, 1)).toBe('n');
    watched.assertClean();
    await page.context().close();
  });
});

describe('save state beside an open panel', () => {
  const PANELS = ['universe-link', 'scene-link', 'author-button', 'word-count'] as const;
  const THEMES = ['light', 'dark', 'sepia', 'system'] as const;

  /** Whether the save state's text is painted where it lies, and clear of the panel's box. */
  const unobscured = (page: Page) =>
    page.evaluate(() => {
      const state = document.querySelector<HTMLElement>('.save-state-text')!;
      const box = state.getBoundingClientRect();
      const panel = document.querySelector('#work-panel')!.getBoundingClientRect();
      const x = box.left + box.width / 2;
      const y = box.top + box.height / 2;
      const hit = document.elementFromPoint(x, y);
      return {
        text: state.textContent,
        painted: box.width > 0 && hit !== null && state.contains(hit),
        besidePanel: box.left >= panel.right,
        inWindow: box.right <= innerWidth && box.bottom <= innerHeight,
      };
    });

  it.each(THEMES)('stays visible at 761, 1000 and 1400 px with each panel open (%s)', async (theme) => {
    const watched = await open({ language: 'fr', theme, width: 761, height: 800 });
    const { page } = watched;
    for (const width of [761, 1000, 1400]) {
      await page.setViewportSize({ width, height: 800 });
      for (const button of PANELS) {
        await page.locator(`.rail .${button}`).click();
        await page.locator('#work-panel.is-open').waitFor();
        expect(await unobscured(page), `${width} px, ${button}`).toEqual({ text: 'Enregistré', painted: true, besidePanel: true, inWindow: true });
        await page.locator(`.rail .${button}`).click();
        await page.locator('#work-panel.is-open').waitFor({ state: 'detached' });
      }
    }
    // While saving, too.
    await harness(page, 'holdSaves', true);
    await page.locator('.rail .scene-link').click();
    await page.locator('#work-panel.is-open').waitFor();
    await harness(page, 'setFirstText', 'Un mot');
    await expect.poll(async () => (await unobscured(page)).text).toBe('Enregistrement…');
    expect((await unobscured(page)).painted).toBe(true);
    await harness(page, 'releaseSaves');
    await page.screenshot({ path: shotPath(`velm-save-state-${theme}.png`) });
    watched.assertClean();
    await page.context().close();
  });
});
