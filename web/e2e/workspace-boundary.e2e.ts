// A work that stops reading while it is open (a card the read model refuses, as a peer or a copy could
// bring one): the workspace gives way to the opening failure screen, which stores nothing, offers the
// other works, and opens the work again once it is mended.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { testPage } from './testBundle';
import { harness, openView } from './mainView';
import type { WatchedPage } from './browser';

const session = testPage('e2e/pages/main-view-entry.tsx');

const editor = (page: Page) => page.locator('.writing-area .cm-content');
const screen = (page: Page) => page.locator('.workspace .opening[role="alert"]');

async function typeSaved(page: Page, text: string) {
  await editor(page).click();
  await page.keyboard.press('End');
  await page.keyboard.type(text);
  await page.locator('.save-state.saved').waitFor();
}

/** Two works with text; the second, active one is then broken by a refused card. */
async function brokenWork() {
  const watched = await openView(session.browser, session.bundle.url, { language: 'fr', root: true });
  const { page } = watched;
  await typeSaved(page, 'Texte du premier ouvrage');
  await harness(page, 'addWork', 'Ouvrage abîmé');
  await page.locator('.writing-title', { hasText: 'Ouvrage abîmé' }).waitFor();
  await typeSaved(page, 'Texte de l’ouvrage abîmé');
  await harness(page, 'breakCard');
  await screen(page).waitFor();
  return watched;
}

/** The workspace shows the work with its text again, and the page saw no error on the way. */
async function expectOpen(watched: WatchedPage, title: string, text: string) {
  const { page } = watched;
  await editor(page).waitFor();
  await expect(editor(page).innerText()).resolves.toContain(text);
  expect(await page.locator('.writing-title').innerText()).toBe(title);
  watched.assertClean();
  await page.context().close();
}

describe('workspace error boundary', () => {
  it('shows the failure screen with a retry and the other works, stores nothing, and opens another work', async () => {
    const watched = await brokenWork();
    const { page } = watched;
    const before = await harness(page, 'storedRecords');
    expect(before).toContain('velm-work-');
    expect(before).toContain('velm-library-local-v1');
    expect(await screen(page).locator('h1').innerText()).toBe('Impossible d’ouvrir votre ouvrage.');
    expect(await screen(page).locator('p').first().innerText()).toBe('Vos données n’ont pas été effacées. Ne supprimez pas les données de Velm.');
    expect(await screen(page).locator('button').allInnerTexts()).toEqual(['Réessayer', 'Choisir un autre ouvrage', 'Enregistrer le lecteur de secours']);
    expect(await page.locator('.atelier').count()).toBe(0);

    await page.getByRole('button', { name: 'Choisir un autre ouvrage' }).click();
    const list = page.getByRole('list', { name: 'Vos autres ouvrages' });
    await list.waitFor();
    expect((await list.getByRole('button').allInnerTexts()).sort()).toEqual(['Nouvel ouvrage', 'Ouvrage abîmé']);

    // The work that cannot be shown says so and keeps the list.
    await list.getByRole('button', { name: 'Ouvrage abîmé' }).click();
    await page.getByText('Cet ouvrage ne s’ouvre pas pour le moment. Vous pouvez en choisir un autre.').waitFor();
    expect(await list.getByRole('button').count()).toBe(2);
    expect(await harness(page, 'storedRecords')).toBe(before);

    await list.getByRole('button', { name: 'Nouvel ouvrage' }).click();
    await expectOpen(watched, 'Nouvel ouvrage', 'Texte du premier ouvrage');
  });

  it('opens the work again by Retry once the card is mended', async () => {
    const watched = await brokenWork();
    const { page } = watched;
    await harness(page, 'mendCard');
    await page.getByRole('button', { name: 'Réessayer' }).click();
    await expectOpen(watched, 'Ouvrage abîmé', 'Texte de l’ouvrage abîmé');
  });
});
