// The library panel in Chromium over the whole workspace: creating, opening, setting aside, returning
// and erasing works with the focus handed on, the details forms, the lock while the Library works, and
// no keystroke lost across a switch.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { pageApi, shotPath, watchedPage, type WatchedPage } from './browser';
import { activeTag, harness as viewCall, openView, panelHeader } from './mainView';
import { testPage } from './testBundle';

const session = testPage('e2e/pages/library-panel-entry.tsx');
const view = testPage('e2e/pages/main-view-entry.tsx');

type Book = { id: string; title: string; archived: boolean; author: string; summary: string };
type Api = {
  books(): Book[];
  activeId(): string;
  activeText(): string[];
  holdOperation(): void;
  releaseOperation(): void;
  busy(): boolean;
  settled(): Promise<void>;
  journalRecords(id: string): Promise<string[]>;
  select(id: string): Promise<void>;
};
const call = pageApi<Api>('velmLibraryTest');

async function openPage(language: 'fr' | 'en'): Promise<WatchedPage> {
  const context = await session.browser.newContext({ viewport: { width: 1300, height: 900 } });
  await context.addInitScript((stored) => localStorage.setItem('velm.preferences.v1', stored), JSON.stringify({ language }));
  const watched = await watchedPage(context);
  await watched.page.goto(`${session.bundle.url}/`);
  await watched.page.locator('.editor-host .cm-content').waitFor();
  return watched;
}

const panel = (page: Page) => page.locator('#work-panel-content .library-panel');
async function openLibrary(page: Page) {
  // A click while the Library works does nothing, as the panel's rules say.
  await call(page, 'settled');
  await expect.poll(() => call(page, 'busy')).toBe(false);
  if ((await panel(page).count()) === 0) await page.locator('.rail .universe-link').click();
  await panel(page).waitFor();
}
const focusTarget = (kind: string, id?: string) => (id ? `[data-library-focus="${kind}"][data-book-id="${id}"]` : `[data-library-focus="${kind}"]`);
const focusedIs = (page: Page, selector: string) => page.evaluate((selector) => document.activeElement === document.querySelector(selector), selector);
const idOf = async (page: Page, title: string) => (await call(page, 'books')).find((book) => book.title === title)!.id;

async function done(watched: WatchedPage) {
  watched.assertClean();
  await watched.page.context().close();
}

describe('the library panel', () => {
  it('creates, opens, sets aside, returns and erases works, each time handing the focus on', async () => {
    const watched = await openPage('fr');
    const { page } = watched;
    const first = await call(page, 'activeId');
    await openLibrary(page);
    // The active work has no archive button; its title button is marked current.
    expect(await panel(page).locator('.book-archive').count()).toBe(0);
    expect(await panel(page).locator('.book-title').getAttribute('aria-label')).toBe('Ouvrir l’ouvrage Nouvel ouvrage');
    expect(await panel(page).locator('.book.is-current .book-author').textContent()).toBe('Ouvrage en cours');

    // Cancelling the create form gives the focus back to the create button.
    await panel(page).locator('.library-create').click();
    expect(await activeTag(page)).toBe('input');
    await panel(page).locator('.library-cancel').click();
    await expect.poll(() => focusedIs(page, focusTarget('create'))).toBe(true);

    // A work with the same title as another is allowed and becomes active.
    await panel(page).locator('.library-create').click();
    expect(await panel(page).locator('.new-work button[type="submit"]').isDisabled()).toBe(true);
    await page.keyboard.type('Nouvel ouvrage');
    await page.keyboard.press('Enter');
    await expect.poll(() => call(page, 'activeId')).not.toBe(first);
    const second = await call(page, 'activeId');
    expect((await call(page, 'books')).map((book) => book.title)).toEqual(['Nouvel ouvrage', 'Nouvel ouvrage']);

    // Setting the first work aside: the focus goes to its return button in the archive list.
    await openLibrary(page);
    await panel(page).locator(`.book:has(${focusTarget('book', first)}) .book-archive`).click();
    await expect.poll(async () => (await call(page, 'books')).find((book) => book.id === first)!.archived).toBe(true);
    await expect.poll(() => focusedIs(page, focusTarget('restore', first))).toBe(true);
    await page.screenshot({ path: shotPath('velm-library-archived-fr.png') });
    // Returning it: the focus goes to its title button.
    await page.keyboard.press('Enter');
    await expect.poll(() => focusedIs(page, focusTarget('book', first))).toBe(true);
    expect((await call(page, 'books')).find((book) => book.id === first)!.archived).toBe(false);

    // Opening the first work makes it active and shows its plan.
    await panel(page).locator(focusTarget('book', first)).click();
    await expect.poll(() => call(page, 'activeId')).toBe(first);
    await page.locator('#work-tab-plan[aria-selected="true"]').waitFor();

    // Erasing the second: refused for another case or a trailing space, done with the exact title.
    await openLibrary(page);
    await panel(page).locator(`.book:has(${focusTarget('book', second)}) .book-archive`).click();
    await expect.poll(() => focusedIs(page, focusTarget('restore', second))).toBe(true);
    await panel(page).locator(focusTarget('erase', second)).click();
    const dialog = panel(page).locator('.erase-dialog');
    await dialog.waitFor();
    expect(await page.evaluate(() => document.activeElement!.textContent)).toBe('Annuler');
    expect(await panel(page).locator('.library-lists').isHidden()).toBe(true);
    await page.keyboard.press('Escape');
    await expect.poll(() => focusedIs(page, focusTarget('erase', second))).toBe(true);
    expect(await panel(page).count()).toBe(1);
    await page.keyboard.press('Enter');
    const field = dialog.locator('input[name="erase-title"]');
    const confirm = dialog.locator('button[type="submit"]');
    for (const typed of ['Nouvel ouvrage ', 'nouvel ouvrage', 'Nouvel Ouvrage']) {
      await field.fill(typed);
      expect(await confirm.isDisabled(), typed).toBe(true);
    }
    await field.fill('Nouvel ouvrage');
    await page.screenshot({ path: shotPath('velm-library-erase-fr.png') });
    await confirm.click();
    await expect.poll(() => panel(page).locator('.panel-feedback[role="status"]').allTextContents()).toContain('Ouvrage effacé.');
    await expect.poll(() => focusedIs(page, focusTarget('book', first))).toBe(true);
    expect((await call(page, 'books')).map((book) => book.id)).toEqual([first]);
    expect(await call(page, 'journalRecords', second)).toEqual(['metadata/erased']);

    await page.reload();
    await page.locator('.editor-host .cm-content').waitFor();
    expect((await call(page, 'books')).map((book) => book.id)).toEqual([first]);
    await done(watched);
  });

  it('saves details from the library dialog and inline in the plan, and shows a refusal as the details failure', async () => {
    const watched = await openPage('en');
    const { page } = watched;
    const id = await call(page, 'activeId');
    await openLibrary(page);
    await panel(page).locator('.book-details').click();
    const form = panel(page).locator('.work-details-dialog');
    expect(await page.evaluate(() => (document.activeElement as HTMLInputElement).name)).toBe('details-title');
    await form.locator('input[name="details-author"]').fill('  Ada  ');
    await form.locator('textarea[name="details-summary"]').fill('A short story.');
    await form.locator('button[type="submit"]').click();
    await expect.poll(() => form.count()).toBe(0);
    expect(await panel(page).locator('.panel-feedback[role="status"]').allTextContents()).toContain('Details saved.');
    await expect.poll(() => page.evaluate(() => (document.activeElement as HTMLElement).className)).toBe('book-details');
    expect(await panel(page).locator('.book-author').textContent()).toBe('Ada · Current work');
    expect(await panel(page).locator('.book-summary').textContent()).toBe('A short story.');

    // A refused value keeps the form open with what was typed.
    await panel(page).locator('.book-details').click();
    await form.locator('input[name="details-author"]').evaluate((input: HTMLInputElement) => {
      input.value = 'Ada \uD800';
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await form.locator('button[type="submit"]').click();
    await expect.poll(() => form.locator('[role="alert"]').textContent()).toBe('The details could not be saved. Try again.');
    await page.keyboard.press('Escape');
    await expect.poll(() => form.count()).toBe(0);

    // Inline in the plan: the form stays, showing the saved values.
    await page.locator('.rail .scene-link').click();
    const inline = page.locator('.plan-details .work-details-dialog');
    await inline.locator('input[name="details-title"]').fill('Renamed  ');
    await inline.locator('button[type="submit"]').click();
    await expect.poll(async () => (await call(page, 'books')).find((book) => book.id === id)!.title).toBe('Renamed');
    expect(await inline.locator('input[name="details-title"]').isEditable()).toBe(true);
    expect(await inline.locator('input[name="details-author"]').inputValue()).toBe('Ada');
    await done(watched);
  });

  it('disables every control while a Library operation runs, also one started elsewhere', async () => {
    const watched = await openPage('fr');
    const { page } = watched;
    await openLibrary(page);
    await call(page, 'holdOperation');
    await expect.poll(() => call(page, 'busy')).toBe(true);
    const enabled = () => panel(page).locator('button:enabled, input:enabled').count();
    await expect.poll(enabled).toBe(0);
    expect(await page.locator('.workspace[inert]').count()).toBe(1);
    await call(page, 'releaseOperation');
    await expect.poll(enabled).toBeGreaterThan(2);
    await done(watched);
  });

  it('loses no keystroke when the work is switched right after typing', async () => {
    const watched = await openPage('fr');
    const { page } = watched;
    const first = await call(page, 'activeId');
    await openLibrary(page);
    await panel(page).locator('.library-create').click();
    await page.keyboard.type('Autre');
    await page.keyboard.press('Enter');
    await expect.poll(() => call(page, 'activeId')).not.toBe(first);
    const other = await call(page, 'activeId');
    await call(page, 'select', first);
    await page.locator('.editor-host .cm-content').click();
    await page.keyboard.type('mots tapés', { delay: 5 });
    // Within a few milliseconds of the last key, as a click on another work could come.
    await call(page, 'select', other);
    await call(page, 'select', first);
    await expect.poll(() => call(page, 'activeText')).toEqual(['mots tapés']);
    await done(watched);
  });
});

describe('the details panel', () => {
  it('saves the work details and goes back to the plan; Escape leaves without saving', async () => {
    const watched = await openView(view.browser, view.bundle.url, { language: 'en', fixture: true });
    const { page } = watched;
    const open = async () => {
      if ((await panelHeader(page))?.tab !== 'Outline') await page.locator('.rail .scene-link').click();
      await page.locator('#fixture-open-details').click();
      await page.locator('#work-panel-content .work-details-dialog').waitFor();
    };
    await open();
    const form = page.locator('#work-panel-content .work-details-dialog');
    expect(await page.evaluate(() => (document.activeElement as HTMLInputElement).name)).toBe('details-title');
    // The text language choice sits inside the form.
    expect(await form.locator('fieldset legend').textContent()).toBe('Text language');
    await form.locator('input[name="details-title"]').fill('Les Heures');
    await page.keyboard.press('Escape');
    await expect.poll(async () => (await panelHeader(page))?.tab).toBe('Outline');
    expect((await viewCall(page, 'state')).title).toBe('New work');

    await open();
    await form.locator('input[name="details-title"]').fill('Les Heures');
    await form.locator('button[type="submit"]').click();
    await expect.poll(async () => (await panelHeader(page))?.tab).toBe('Outline');
    expect((await viewCall(page, 'state')).title).toBe('Les Heures');
    await done(watched);
  });
});
