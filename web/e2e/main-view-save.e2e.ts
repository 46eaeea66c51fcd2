import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { readFile } from 'node:fs/promises';
import type { Browser, Page } from 'playwright-core';
import { launch } from './browser';
import { serveTestBundle, type TestBundle } from './testBundle';
import { harness, openView, type Language } from './mainView';

let browser: Browser;
let bundle: TestBundle;
beforeAll(async () => {
  [browser, bundle] = await Promise.all([launch(), serveTestBundle('e2e/pages/main-view-entry.tsx')]);
});
afterAll(async () => {
  await browser?.close();
  await bundle?.close();
});

const TEXTS = {
  fr: {
    saved: 'Enregistré',
    savedTitle: 'Enregistré sur cet appareil',
    pending: 'Enregistrement…',
    failed: 'Le texte n’a pas pu être enregistré',
    retry: 'Réessayer',
    export: 'Exporter le manuscrit',
    work: 'Nouvel ouvrage',
  },
  en: {
    saved: 'Saved',
    savedTitle: 'Saved on this device',
    pending: 'Saving…',
    failed: 'Local save failed',
    retry: 'Retry',
    export: 'Export manuscript',
    work: 'New work',
  },
} as const;

const saveState = (page: Page) =>
  page.locator('.save-state').evaluate((element) => ({
    classes: element.className,
    text: element.querySelector('.save-state-text')!.textContent,
    title: element.getAttribute('title'),
    role: element.getAttribute('role'),
    live: element.getAttribute('aria-live'),
    buttons: [...element.querySelectorAll('button')].map((button) => button.textContent),
  }));

async function typeInEditor(page: Page, text: string) {
  await page.locator('.editor-host .cm-content').click();
  await page.keyboard.press('End');
  await page.keyboard.type(text);
}

describe.each(['fr', 'en'] as const)('save state (%s)', (language: Language) => {
  const texts = TEXTS[language];

  it('turns to pending while a change waits and to saved once it is written', async () => {
    const { page, assertClean } = await openView(browser, bundle.url, { language });
    expect(await saveState(page)).toEqual({
      classes: 'save-state saved',
      text: texts.saved,
      title: texts.savedTitle,
      role: 'status',
      live: 'polite',
      buttons: [],
    });
    await harness(page, 'holdSaves', true);
    await typeInEditor(page, 'Il pleut');
    await expect.poll(() => saveState(page)).toMatchObject({ classes: 'save-state pending', text: texts.pending, title: texts.pending });
    const before = (await harness(page, 'state')).appends;
    await harness(page, 'releaseSaves');
    await expect.poll(() => saveState(page)).toMatchObject({ classes: 'save-state saved', text: texts.saved });
    const after = await harness(page, 'state');
    expect(after.appends).toBe(before + 1);
    expect(after.scenes[0].text).toBe('Il pleut');
    assertClean();
    await page.context().close();
  });

  it('saves at once on Ctrl+S, without waiting for the save timer', async () => {
    const { page, assertClean } = await openView(browser, bundle.url, { language });
    await harness(page, 'holdSaves', true);
    await typeInEditor(page, 'Vite');
    await expect.poll(() => saveState(page)).toMatchObject({ text: texts.pending });
    expect((await harness(page, 'state')).heldSaves).toBe(1);
    // The browser's own save dialog must not open: the key is taken.
    await page.evaluate(() => {
      const seen: boolean[] = [];
      (window as unknown as { saveKeys: boolean[] }).saveKeys = seen;
      window.addEventListener('keydown', (event) => event.key === 's' && seen.push(event.defaultPrevented));
    });
    await page.keyboard.press('Control+s');
    expect(await page.evaluate(() => (window as unknown as { saveKeys: boolean[] }).saveKeys)).toEqual([true]);
    await expect.poll(() => saveState(page)).toMatchObject({ text: texts.saved });
    const state = await harness(page, 'state');
    // The held timer was disarmed by the save itself: nothing was left waiting.
    expect(state.heldSaves).toBe(0);
    expect(state.scenes[0].text).toBe('Vite');
    assertClean();
    await page.context().close();
  });

  it('asks before leaving while a change waits, and not once everything is saved', async () => {
    for (const pending of [true, false]) {
      const { page, assertClean } = await openView(browser, bundle.url, { language });
      await harness(page, 'holdSaves', pending);
      await typeInEditor(page, 'Au revoir');
      await expect.poll(() => saveState(page)).toMatchObject({ text: pending ? texts.pending : texts.saved });
      const dialogs: string[] = [];
      page.on('dialog', (dialog) => {
        dialogs.push(dialog.type());
        void dialog.dismiss();
      });
      await page.close({ runBeforeUnload: true });
      if (pending) {
        await expect.poll(() => dialogs).toEqual(['beforeunload']);
        expect(page.isClosed()).toBe(false);
      } else {
        await expect.poll(() => page.isClosed()).toBe(true);
        expect(dialogs).toEqual([]);
      }
      assertClean();
      await page.context().close();
    }
  });

  it('shows a failed save with a new attempt and the Markdown export that keeps the text', async () => {
    const { page, assertClean } = await openView(browser, bundle.url, { language, acceptDownloads: true });
    await harness(page, 'failAppends', true);
    await typeInEditor(page, 'Texte à garder');
    await expect.poll(() => saveState(page)).toEqual({
      classes: 'save-state failed',
      text: texts.failed,
      title: texts.failed,
      role: 'status',
      live: 'polite',
      buttons: [texts.retry, texts.export],
    });
    // Further typing stays in memory: the state does not flip back.
    await page.keyboard.type(' encore');
    expect((await saveState(page)).classes).toBe('save-state failed');

    const [download] = await Promise.all([page.waitForEvent('download'), page.locator('.save-state .save-export').click()]);
    expect(download.suggestedFilename()).toBe(`${texts.work}.md`);
    const markdown = await readFile(await download.path(), 'utf8');
    expect(markdown).toContain('Texte à garder encore');

    // A retry while the journal still refuses stays failed; once it accepts, everything queued is written.
    await page.locator('.save-state .save-retry').click();
    await expect.poll(() => saveState(page)).toMatchObject({ classes: 'save-state failed' });
    await harness(page, 'failAppends', false);
    await page.locator('.save-state .save-retry').click();
    await expect.poll(() => saveState(page)).toMatchObject({ classes: 'save-state saved', text: texts.saved, buttons: [] });
    expect((await harness(page, 'state')).scenes[0].text).toBe('Texte à garder encore');
    assertClean();
    await page.context().close();
  });
});
