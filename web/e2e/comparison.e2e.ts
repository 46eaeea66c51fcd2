// The comparison and the text pager in Chromium, with the real difference worker under the workshop's policy.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { pageApi, watchedPage, type WatchedPage } from './browser';
import { testPage } from './testBundle';

const setup = testPage('e2e/pages/comparison-entry.tsx');

type Api = {
  texts(before: string, current: string, repeat?: number): { before: number; current: number };
  edit(): void;
  shown(): { runs: [string, number][] | null; status: string[]; note: string | null; pages: string | null };
};
const call = pageApi<Api>('velmComparisonTest');

async function open(): Promise<WatchedPage> {
  const watched = await watchedPage(await setup.browser.newContext());
  await watched.page.goto(`${setup.bundle.url}/`);
  await watched.page.locator('body[data-ready="true"]').waitFor({ state: 'attached' });
  return watched;
}

async function done(watched: WatchedPage) {
  watched.assertClean();
  await watched.page.context().close();
}

const compareButton = (page: Page) => page.getByRole('button', { name: 'Comparer avec le texte actuel' });

/** 2,000,000 units: 50,000 lines of 39 letters, with `edits` lines changed at even spacing. */
function longTexts(edits: number, word = (i: number) => `${'mot'.repeat(12)}${String(i % 1000).padStart(3, '0')}`) {
  const lines = Array.from({ length: 50_000 }, (_, i) => `${word(i)}\n`.slice(0, 40));
  const changed = [...lines];
  for (let e = 0; e < edits; e += 1) {
    const at = Math.floor(((e + 0.5) * lines.length) / edits);
    changed[at] = `X${changed[at].slice(1)}`;
  }
  return [lines.join(''), changed.join('')];
}

describe('Comparison in Chromium', () => {
  it('compares two 2,000,000-unit texts within the limits, coarsely past the segment bound, and pages the result', async () => {
    const watched = await open();
    const { page } = watched;
    // Prose: far more than 100,000 word segments, compared whole.
    expect(await call(page, 'texts', 'Il était une fois un phare. ', 'Il était une fois un phore. ', 71_428)).toEqual({
      before: 1_999_984,
      current: 1_999_984,
    });
    await compareButton(page).click();
    await page.locator('.comparison-note').waitFor();
    expect(await call(page, 'shown')).toEqual({
      runs: [['del', 8000]],
      status: [],
      note: 'Différences entre le moment choisi et le texte actuel. Comparaison simplifiée : certaines différences sont montrées par passages entiers.',
      pages: '1 / 500',
    });

    // 100,000 segments of long words with 100 scattered edits: the search runs, then falls back on its bounds.
    const [before, after] = longTexts(100);
    expect(before.length).toBe(2_000_000);
    await call(page, 'texts', before, after);
    await compareButton(page).click();
    await page.locator('.comparison-note').waitFor();
    const shown = await call(page, 'shown');
    expect(shown.status).toEqual([]);
    expect(shown.note).toContain('Comparaison simplifiée');
    // The equal prefix (250 lines) and suffix (249 lines and a line feed) show once.
    expect(shown.pages).toBe(`1 / ${Math.ceil((4_000_000 - 250 * 40 - 249 * 40 - 1) / 8000)}`);

    // Ten changed words stay detailed: each shows removed and added, 39 units more per word.
    const [few, fewChanged] = longTexts(10);
    await call(page, 'texts', few, fewChanged);
    await compareButton(page).click();
    await page.locator('.comparison-note').waitFor();
    expect((await call(page, 'shown')).note).toBe('Différences entre le moment choisi et le texte actuel.');
    expect((await call(page, 'shown')).pages).toBe(`1 / ${Math.ceil((2_000_000 + 10 * 39) / 8000)}`);
    await done(watched);
  });

  it('keeps a shown result with the stale notice once the text changes, and drops a result whose texts changed or was cancelled', async () => {
    const watched = await open();
    const { page } = watched;
    await call(page, 'texts', 'Le <b>phare</b> & la mer', 'Le <b>phare</b> & la terre');
    await compareButton(page).click();
    await page.locator('.comparison-note').waitFor();
    // Markup in a text is shown as its characters.
    expect(await page.locator('.difference-text').textContent()).toBe('Le <b>phare</b> & la merterre');
    await expect(page.locator('.difference-text b').count()).resolves.toBe(0);
    await call(page, 'edit');
    expect((await call(page, 'shown')).status).toEqual(['status: Le texte a changé depuis la comparaison.']);
    expect((await call(page, 'shown')).runs).toEqual([['span', 21], ['del', 3], ['ins', 5]]);

    // Changed while running: nothing is shown but the stale notice. Both steps run before the worker
    // can answer, which takes a task of its own.
    const [before, after] = longTexts(100);
    await call(page, 'texts', before, after);
    await page.evaluate(() => {
      [...document.querySelectorAll<HTMLButtonElement>('.version-comparison button')].find((b) => b.textContent === 'Comparer avec le texte actuel')!.click();
      (globalThis as unknown as { velmComparisonTest: Api }).velmComparisonTest.edit();
    });
    await expect.poll(() => compareButton(page).isEnabled()).toBe(true);
    expect(await call(page, 'shown')).toEqual({ runs: null, status: ['status: Le texte a changé depuis la comparaison.'], note: null, pages: null });

    // Cancelled while running: nothing at all.
    const cancelled = await page.evaluate(async () => {
      const buttons = () => [...document.querySelectorAll<HTMLButtonElement>('.version-comparison button')];
      buttons().find((b) => b.textContent === 'Comparer avec le texte actuel')!.click();
      // The render comes in a microtask; the worker's answer could only come in a later task.
      await Promise.resolve();
      await Promise.resolve();
      const cancel = buttons().find((b) => b.textContent === 'Annuler');
      cancel?.click();
      return cancel !== undefined;
    });
    expect(cancelled).toBe(true);
    await expect.poll(() => compareButton(page).isEnabled()).toBe(true);
    expect(await call(page, 'shown')).toEqual({ runs: null, status: [], note: null, pages: null });
    await done(watched);
  });

  it('pages a text without splitting a surrogate pair, the focus moving to the page button still enabled', async () => {
    const watched = await open();
    const { page } = watched;
    await call(page, 'texts', `${'a'.repeat(7999)}😀${'b'.repeat(100)}`, '');
    const text = page.locator('.history-text .version-text');
    expect((await text.textContent())!.length).toBe(7999);
    const pages = page.locator('.history-text nav[aria-label="Pages du texte"]');
    expect(await pages.locator('[role="status"]').textContent()).toBe('1 / 2');
    await pages.getByRole('button', { name: 'Page suivante' }).focus();
    await page.keyboard.press('Enter');
    expect(await text.textContent()).toBe(`😀${'b'.repeat(100)}`);
    await expect.poll(() => page.evaluate(() => document.activeElement?.textContent)).toBe('Page précédente');
    await page.keyboard.press('Enter');
    await expect.poll(() => page.evaluate(() => document.activeElement?.textContent)).toBe('Page suivante');
    // A new text starts on its first page; an empty one says so.
    await pages.getByRole('button', { name: 'Page suivante' }).click();
    await call(page, 'texts', '', '');
    expect(await text.textContent()).toBe('Scène vide.');
    await expect(pages.count()).resolves.toBe(0);
    await done(watched);
  });
});
