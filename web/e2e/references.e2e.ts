import { describe, expect, it } from 'vitest';
import { readFile } from 'node:fs/promises';
import type { Page } from 'playwright-core';
import { baseUrl, pageApi, watchedPage, type WatchedPage } from './browser';
import { testPage } from './testBundle';

const setup = testPage('e2e/pages/references-entry.tsx');

interface Card {
  id: string;
  kind: string;
  title: string;
  text: string;
  archived: boolean;
}

type Api = {
  seed(cards: Card[]): void;
  seedMany(count: number, from?: number): void;
  cards(): Card[];
  journalCards(): Card[];
  view(): { events: string[]; bound: string | null; focused: boolean };
  undo(): boolean;
  stopCapturing(): void;
  focused(): { marker: string | null; text: string | null; tag: string } | null;
};

const call = pageApi<Api>('velmReferencesTest', { ready: false });

interface OpenOptions {
  language?: 'fr' | 'en';
  downloads?: boolean;
  /// Script run before the page's own, to stand for a build whose save routine fails.
  init?: string;
}

async function open({ language = 'fr', downloads = false, init }: OpenOptions = {}): Promise<WatchedPage> {
  const context = await setup.browser.newContext({ acceptDownloads: downloads });
  const watched = await watchedPage(context);
  if (init) await watched.page.addInitScript(init);
  await watched.page.goto(`${setup.bundle.url}/?language=${language}`);
  await watched.page.locator('body[data-ready="true"] .references-panel').waitFor();
  return watched;
}

async function done(watched: WatchedPage) {
  watched.assertClean();
  await watched.page.context().close();
}

const panel = (page: Page) => page.locator('.references-panel');
const feedback = (page: Page) =>
  panel(page)
    .locator('.panel-feedback')
    .evaluateAll((all) => all.map((p) => `${p.getAttribute('role')}: ${p.textContent}`));
const marker = async (page: Page) => (await call(page, 'focused'))?.marker ?? null;

async function choose(page: Page, trigger: string, option: string) {
  await page.click(trigger);
  await page.locator('.select-menu .select-option', { hasText: option }).click();
  await page.locator('.select-menu').waitFor({ state: 'detached' });
}

const createTitle = '.references-panel input[data-reference-focus="create"]';
const renameTitle = '.references-panel input[data-reference-focus="rename"]';
const button = (page: Page, name: string) => panel(page).getByRole('button', { name, exact: true });

describe('Reference cards panel in Chromium', () => {
  it('creates a card, writes in it, renames, archives and returns it, moving the focus as the author goes', async () => {
    const watched = await open();
    const { page } = watched;
    expect(await feedback(page)).toEqual(['status: Aucune fiche active. Ajoutez un personnage, un lieu ou une note.']);
    expect(await panel(page).locator('h2').textContent()).toBe('Fiches actives');
    await expect(panel(page).locator('.reference-picker, [data-reference-focus="toggle"], details').count()).resolves.toBe(0);

    await choose(page, '.references-panel .select-trigger[data-select-name="kind"]', 'Lieu');
    await page.fill(createTitle, '  Le phare  ');
    await button(page, 'Créer la fiche').click();
    await expect.poll(() => call(page, 'focused')).toEqual({ marker: 'edit', text: 'Écrire dans la fiche', tag: 'BUTTON' });
    let [card] = await call(page, 'cards');
    expect(card).toMatchObject({ kind: 'place', title: 'Le phare', text: '', archived: false });
    expect(await panel(page).locator('h3').textContent()).toBe('Le phare');
    await expect(panel(page).locator('[data-reference-focus="picker"]').innerText()).resolves.toMatch(/^Lieu · Le phare\s*⌄$/);
    expect(await page.inputValue(renameTitle)).toBe('Le phare');
    expect(await feedback(page)).toEqual([]);

    // "Écrire dans la fiche" puts the author in the card's editor; typing reaches the journal.
    await page.keyboard.press('Enter');
    await expect.poll(async () => (await call(page, 'view')).focused).toBe(true);
    await page.keyboard.type('Au bout de la jetée.');
    await call(page, 'stopCapturing');
    await page.keyboard.type(' La nuit.');
    expect((await call(page, 'view')).bound).toBe('Au bout de la jetée. La nuit.');
    expect((await call(page, 'journalCards'))[0].text).toBe('Au bout de la jetée. La nuit.');
    // The view handed to the callback drives the rail's undo on the card text.
    expect(await call(page, 'undo')).toBe(true);
    expect((await call(page, 'cards'))[0].text).toBe('Au bout de la jetée.');

    await page.fill(renameTitle, 'Le grand phare');
    await page.press(renameTitle, 'Enter');
    await expect.poll(() => panel(page).locator('h3').textContent()).toBe('Le grand phare');
    await expect.poll(() => marker(page)).toBe('rename');
    expect(await page.inputValue(renameTitle)).toBe('Le grand phare');

    // Archiving the only active card empties the view and sends the focus to the creation title.
    await button(page, 'Archiver la fiche').click();
    await expect.poll(() => marker(page)).toBe('create');
    [card] = await call(page, 'cards');
    expect(card).toMatchObject({ title: 'Le grand phare', text: 'Au bout de la jetée.', archived: true });
    expect(await feedback(page)).toEqual(['status: Aucune fiche active. Ajoutez un personnage, un lieu ou une note.']);
    expect((await call(page, 'view')).events).toEqual(['view', 'none']);
    const toggle = panel(page).locator('[data-reference-focus="toggle"]');
    expect([await toggle.textContent(), await toggle.getAttribute('aria-pressed')]).toEqual(['Fiches archivées', 'false']);

    await toggle.click();
    expect(await panel(page).locator('h2').textContent()).toBe('Fiches archivées');
    expect([await toggle.textContent(), await toggle.getAttribute('aria-pressed')]).toEqual(['Fiches actives', 'true']);
    await expect(panel(page).locator('form.reference-create').count()).resolves.toBe(0);
    await choose(page, '.references-panel [data-reference-focus="picker"]', 'Lieu · Le grand phare');
    expect((await call(page, 'view')).bound).toBe('Au bout de la jetée.');
    await button(page, 'Restaurer').click();
    // Nothing is left to pick in the archived view: the toggle takes the focus.
    await expect.poll(() => marker(page)).toBe('toggle');
    expect(await feedback(page)).toEqual(['status: Aucune fiche archivée.']);
    [card] = await call(page, 'cards');
    expect(card).toMatchObject({ title: 'Le grand phare', text: 'Au bout de la jetée.', archived: false });

    // Back in the active view with no archived card, the toggle goes away.
    await toggle.click();
    expect(await panel(page).locator('h2').textContent()).toBe('Fiches actives');
    await expect(toggle.count()).resolves.toBe(0);
    expect(await panel(page).locator('.version-description').first().textContent()).toBe(
      'Choisissez une fiche ci-dessus pour la lire ou la modifier.',
    );
    expect(await call(page, 'journalCards')).toEqual(await call(page, 'cards'));
    await done(watched);
  });

  it('refuses a title of spaces only with the failure text and leaves the cards alone', async () => {
    const watched = await open();
    const { page } = watched;
    await call(page, 'seed', [{ id: '11111111-0000-4000-8000-000000000000', kind: 'note', title: 'Note', text: 'x', archived: false }]);
    const before = await call(page, 'cards');
    await page.fill(createTitle, '    ');
    await page.press(createTitle, 'Enter');
    await expect.poll(() => feedback(page)).toEqual(['alert: Fiche non modifiée : vérifiez son titre et la limite de 500 fiches.']);
    expect(await call(page, 'cards')).toEqual(before);
    // The focus stays in the form, and the next change clears the failure.
    expect(await marker(page)).toBe('create');
    await page.fill(createTitle, 'Deuxième');
    await page.press(createTitle, 'Enter');
    await expect.poll(() => marker(page)).toBe('edit');
    expect(await feedback(page)).toEqual([]);

    await page.fill(renameTitle, ' ');
    await page.press(renameTitle, 'Enter');
    await expect.poll(() => feedback(page)).toEqual(['alert: Fiche non modifiée : vérifiez son titre et la limite de 500 fiches.']);
    expect((await call(page, 'cards')).map((card) => card.title).sort()).toEqual(['Deuxième', 'Note']);
    await done(watched);
  });

  it('holds the work to 500 cards, archived ones included, and refuses the 501st', async () => {
    const watched = await open();
    const { page } = watched;
    await call(page, 'seedMany', 499);
    const create = button(page, 'Créer la fiche');
    await expect.poll(() => create.isDisabled()).toBe(false);
    expect(await feedback(page)).toEqual([]);

    // A card arrives from elsewhere (as sync brings one) just as the author submits the 501st.
    await page.fill(createTitle, 'Une de trop');
    await page.evaluate(() => {
      const api = (globalThis as unknown as { velmReferencesTest: { seedMany(count: number, from: number): void } }).velmReferencesTest;
      api.seedMany(1, 499);
      document.querySelector<HTMLFormElement>('form.reference-create')!.requestSubmit();
    });
    await expect.poll(() => feedback(page)).toEqual([
      'alert: Fiche non modifiée : vérifiez son titre et la limite de 500 fiches.',
      'status: La limite de 500 fiches est atteinte, fiches archivées comprises.',
    ]);
    expect(await create.isDisabled()).toBe(true);
    const cards = await call(page, 'cards');
    expect([cards.length, cards.filter((card) => card.archived).length]).toEqual([500, 250]);
    expect(cards.some((card) => card.title === 'Une de trop')).toBe(false);
    expect((await call(page, 'journalCards')).length).toBe(500);

    // The archived view shows no limit text: it speaks of creating, which that view does not offer.
    await panel(page).locator('[data-reference-focus="toggle"]').click();
    expect(await feedback(page)).toEqual([]);
    await done(watched);
  });

  it('saves every card, archived ones included, in id order as references.json', async () => {
    const watched = await open({ downloads: true });
    const { page } = watched;
    await call(page, 'seed', [
      { id: 'ffffffff-0000-4000-8000-000000000000', kind: 'character', title: 'Jeanne', text: 'Gardienne\n« du phare »', archived: true },
      { id: '00000000-0000-4000-8000-000000000000', kind: 'note', title: 'Mots "clés"', text: '', archived: false },
    ]);
    await choose(page, '.references-panel .select-trigger[data-select-name="kind"]', 'Lieu');
    await page.fill(createTitle, 'Le phare');
    await page.press(createTitle, 'Enter');
    await expect.poll(() => marker(page)).toBe('edit');
    await page.keyboard.press('Enter');
    await page.keyboard.type('Tour blanche');
    const created = (await call(page, 'cards')).find((card) => card.title === 'Le phare')!;

    await panel(page).locator('details summary').click();
    expect(await panel(page).locator('details summary').textContent()).toBe('Exporter les fiches');
    expect(await panel(page).locator('details .version-description').textContent()).toBe(
      'Cette copie contient le texte de toutes les fiches, y compris les fiches archivées. Elle n’est pas chiffrée.',
    );
    const [download] = await Promise.all([page.waitForEvent('download'), button(page, 'Enregistrer les fiches (.json)').click()]);
    expect(download.suggestedFilename()).toBe('references.json');
    const expected =
      '{\n  "version": 1,\n  "references": [\n' +
      '    {\n      "id": "00000000-0000-4000-8000-000000000000",\n      "kind": "note",\n      "title": "Mots \\"clés\\"",\n' +
      '      "text": "",\n      "archived": false\n    },\n' +
      `    {\n      "id": "${created.id}",\n      "kind": "place",\n      "title": "Le phare",\n` +
      '      "text": "Tour blanche",\n      "archived": false\n    },\n' +
      '    {\n      "id": "ffffffff-0000-4000-8000-000000000000",\n      "kind": "character",\n      "title": "Jeanne",\n' +
      '      "text": "Gardienne\\n« du phare »",\n      "archived": true\n    }\n  ]\n}';
    expect((await readFile(await download.path())).equals(Buffer.from(expected, 'utf8'))).toBe(true);
    await expect.poll(() => button(page, 'Enregistrer les fiches (.json)').isDisabled()).toBe(false);
    expect(await feedback(page)).toEqual([]);
    await done(watched);
  });

  it('says so when the save routine fails, and the cards stay', async () => {
    // A packaged build that asks for the host's save without the host behind it.
    const watched = await open({ language: 'en', init: 'window.__VELM_NATIVE_EXPORT__ = true;' });
    const { page } = watched;
    await call(page, 'seed', [{ id: '22222222-0000-4000-8000-000000000000', kind: 'place', title: 'Port', text: 'Quai', archived: false }]);
    await panel(page).locator('details summary').click();
    await button(page, 'Save cards (.json)').click();
    await expect.poll(() => feedback(page)).toEqual(['alert: Export unavailable. The cards remain in the work.']);
    expect(await button(page, 'Save cards (.json)').isDisabled()).toBe(false);
    expect((await call(page, 'cards')).map((card) => card.title)).toEqual(['Port']);
    expect(await panel(page).locator('h2').textContent()).toBe('Active cards');
    await done(watched);
  });
});

describe('Reference cards in the workshop page', () => {
  const slot = (page: Page) => page.locator('#work-panel');
  const cardText = (page: Page) => page.locator('.reference-editor .cm-content');
  const focusedOption = (page: Page) =>
    page.evaluate(() => (document.activeElement?.matches('.select-option') ? document.activeElement.textContent : null));

  // By the keyboard, as an author who never leaves it would: open, move down to the option, take it.
  async function chooseByKeys(page: Page, trigger: string, option: string) {
    await page.focus(trigger);
    await page.keyboard.press('Enter');
    await expect.poll(() => focusedOption(page)).not.toBeNull();
    for (let step = 0; step < 10 && (await focusedOption(page))?.replace('✓', '') !== option; step += 1) {
      await page.keyboard.press('ArrowDown');
    }
    expect((await focusedOption(page))?.replace('✓', '')).toBe(option);
    await page.keyboard.press('Enter');
    await page.locator('.select-menu').waitFor({ state: 'detached' });
  }

  /** The workshop page itself, with the manuscript's text as it opened. */
  async function openWorkshop() {
    const context = await setup.browser.newContext({ viewport: { width: 1280, height: 860 } });
    const watched = await watchedPage(context);
    const { page } = watched;
    await page.goto(`${baseUrl()}/`);
    const manuscript = page.locator('.writing-area .editor-host .cm-content');
    await manuscript.waitFor();
    return { watched, page, manuscript, manuscriptBefore: await manuscript.textContent() };
  }

  it('a click in the card text focuses the card editor, keeps the panel open, and typing lands in the card', async () => {
    const { watched, page, manuscript, manuscriptBefore } = await openWorkshop();
    await page.locator('.rail .scene-link').click();
    await page.locator('#work-tab-references').click();
    await page.fill(createTitle, 'Le phare');
    await button(page, 'Créer la fiche').click();
    await expect.poll(() => page.evaluate(() => document.activeElement?.textContent)).toBe('Écrire dans la fiche');

    // Below the last line of the card's text: the editor's own surface, no text of its own.
    await page.focus('#work-tab-references');
    const surface = await page.locator('.reference-editor .cm-editor').boundingBox();
    await page.mouse.click(surface!.x + surface!.width / 2, surface!.y + surface!.height - 4);
    await page.keyboard.type('Tour');
    await expect.poll(() => cardText(page).textContent()).toBe('Tour');
    // And on the line itself.
    await cardText(page).locator('.cm-line').first().click();
    await page.keyboard.type(' blanche');
    await expect.poll(() => cardText(page).textContent()).toContain('blanche');
    expect(await slot(page).getAttribute('class')).toContain('is-open');
    expect(await manuscript.textContent()).toBe(manuscriptBefore);
    await done(watched);
  });

  it('opens from the work tabs, drives the rail undo on the card, and Escape closes only the inline form', async () => {
    const { watched, page, manuscript, manuscriptBefore } = await openWorkshop();

    await page.locator('.rail .scene-link').click();
    await page.locator('#work-tab-references').click();
    await panel(page).waitFor();
    expect(await page.locator('#work-tab-references').getAttribute('aria-selected')).toBe('true');
    expect(await slot(page).locator('.library-link').textContent()).toBe('‹ Plan');

    await chooseByKeys(page, '.references-panel .select-trigger[data-select-name="kind"]', 'Lieu');
    await page.fill(createTitle, 'Le phare');
    await button(page, 'Créer la fiche').click();
    await expect.poll(() => page.evaluate(() => document.activeElement?.textContent)).toBe('Écrire dans la fiche');
    await page.keyboard.press('Enter');
    await page.keyboard.type('Tour blanche');
    await expect.poll(() => cardText(page).textContent()).toBe('Tour blanche');

    // While the panel is open the rail's undo acts on the card's text, not on the manuscript.
    const undo = page.locator('.rail button[aria-label="Annuler"]');
    await expect.poll(() => undo.isDisabled()).toBe(false);
    await undo.click();
    await expect.poll(() => cardText(page).textContent()).toBe('');
    expect(await manuscript.textContent()).toBe(manuscriptBefore);

    // The work title's inline form takes Escape; the panel stays, with its cards.
    await slot(page).locator('.work-title').click();
    await page.locator('.inline-action').waitFor();
    await expect(panel(page).count()).resolves.toBe(0);
    await page.keyboard.press('Escape');
    await page.locator('.inline-action').waitFor({ state: 'detached' });
    expect(await slot(page).getAttribute('class')).toContain('is-open');
    expect(await page.locator('#work-tab-references').getAttribute('aria-selected')).toBe('true');
    await expect(panel(page).locator('[data-reference-focus="picker"]').innerText()).resolves.toMatch(/^Choisir une fiche\s*⌄$/);

    // Without an inline form, Escape closes the panel.
    await page.focus(createTitle);
    await page.keyboard.press('Escape');
    await expect.poll(() => slot(page).getAttribute('class')).toBe('panel-slot');

    // The card was saved with the work.
    await page.reload();
    await manuscript.waitFor();
    await page.locator('.rail .scene-link').click();
    await page.locator('#work-tab-references').click();
    await expect(panel(page).locator('[data-reference-focus="picker"]').innerText()).resolves.toMatch(/^Choisir une fiche\s*⌄$/);
    await chooseByKeys(page, '.references-panel [data-reference-focus="picker"]', 'Lieu · Le phare');
    expect(await cardText(page).textContent()).toBe('');
    await done(watched);
  });
});
