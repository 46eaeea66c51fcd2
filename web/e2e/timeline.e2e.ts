// The history panel in Chromium over the workshop's Library: reading saved moments, the three guarded
// restores, the safety moment each leaves, the refusal after a change, and the pages of moments.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { shotPath, type WatchedPage } from './browser';
import { testPage } from './testBundle';
import { harness, openView } from './mainView';

const setup = testPage('e2e/pages/main-view-entry.tsx');

const RESTORED = 'status: Le texte restauré est enregistré. La version précédente reste dans l’historique.';

async function openTimeline(): Promise<WatchedPage> {
  const watched = await openView(setup.browser, setup.bundle.url, { language: 'fr' });
  await watched.page.locator('.rail .scene-link').click();
  await watched.page.locator('#work-tab-timeline').click();
  await watched.page.locator('.timeline-panel').waitFor();
  return watched;
}

async function done(watched: WatchedPage) {
  watched.assertClean();
  await watched.page.context().close();
}

const panel = (page: Page) => page.locator('.timeline-panel');
const feedback = (page: Page) =>
  panel(page)
    .locator(':scope > .panel-feedback, .timeline-reading .panel-feedback')
    .evaluateAll((all) => all.map((p) => `${p.getAttribute('role')}: ${p.textContent}`));
const moment = (page: Page, label: string) => panel(page).locator('.version-list button', { hasText: label });

async function read(page: Page, label: string) {
  await moment(page, label).click();
  await expect.poll(() => moment(page, label).getAttribute('aria-pressed')).toBe('true');
  await page.locator('.version-preview').waitFor();
}

async function waitForFeedback(page: Page, line: string) {
  await expect.poll(() => feedback(page), { timeout: 10_000 }).toContain(line);
}

describe('History panel in Chromium', () => {
  it.each(['scene', 'outline', 'work'] as const)(
    'restores the %s after a "before-restore" moment, and refuses once the work changed since the reading',
    async (kind) => {
      const watched = await openTimeline();
      const { page } = watched;
      await harness(page, 'setFirstText', 'Premier <b>texte</b> & suite');
      await harness(page, 'checkpoint', 'Moment A');
      await harness(page, 'setFirstText', 'Second texte');
      await read(page, 'Moment A');
      // The moment's text shows its characters, markup included.
      expect(await page.locator('.history-text .version-text').textContent()).toBe('Premier <b>texte</b> & suite');
      await expect(page.locator('.version-preview b').count()).resolves.toBe(0);
      if (kind === 'outline') await page.locator('.moment-outline summary').click();

      await page.click(`[data-timeline-action="${kind}"]`);
      await page.click(`[data-timeline-confirm="${kind}"]`);
      await waitForFeedback(page, RESTORED);
      expect((await harness(page, 'versions'))[0]).toEqual({ kind: 'before-restore', label: '' });
      const text = (await harness(page, 'state')).scenes[0].text;
      expect(text).toBe(kind === 'outline' ? 'Second texte' : 'Premier <b>texte</b> & suite');
      // The reading is now older than the work: no restore from it, and the stale line shows.
      await expect(page.locator(`[data-timeline-action="${kind}"]`).isDisabled()).resolves.toBe(true);
      expect(await page.locator('.version-preview [role="status"]').allTextContents()).toContain(
        'L’ouvrage a changé depuis la lecture de ce moment. Relisez-le avant de restaurer.',
      );
      await expect(page.locator(`[data-timeline-confirm="${kind}"]`).count()).resolves.toBe(0);
      // The action is disabled, so the focus goes back to the moment read.
      await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute('data-moment') !== null && document.activeElement?.textContent)).toContain('Moment A');

      // Read again, then the work changes between the confirmation and the Writer's turn.
      await harness(page, 'setFirstText', 'Troisième texte');
      await read(page, 'Moment A');
      if (kind === 'outline' && !(await page.locator('.moment-outline').getAttribute('open'))) await page.locator('.moment-outline summary').click();
      const count = (await harness(page, 'versions')).length;
      await page.click(`[data-timeline-action="${kind}"]`);
      await page.evaluate((kind) => {
        document.querySelector<HTMLButtonElement>(`[data-timeline-confirm="${kind}"]`)!.click();
        (globalThis as unknown as { velmMainViewTest: { setFirstText(text: string): void } }).velmMainViewTest.setFirstText('Changé entre-temps');
      }, kind);
      await waitForFeedback(page, 'alert: La restauration n’a pas abouti. Le manuscrit actuel n’a pas été modifié.');
      expect((await harness(page, 'versions')).length).toBe(count);
      expect((await harness(page, 'state')).scenes[0].text).toBe('Changé entre-temps');
      await done(watched);
    },
  );

  it('reports a whole-work restore that puts the writing area’s scene in the trash', async () => {
    const watched = await openTimeline();
    const { page } = watched;
    await harness(page, 'addScenes', ['Deuxième'], 'Texte deux');
    await harness(page, 'setTrashed', 0, true);
    await harness(page, 'checkpoint', 'Sans la première');
    await harness(page, 'setTrashed', 0, false);
    await read(page, 'Sans la première');
    await page.click('[data-timeline-action="work"]');
    await page.click('[data-timeline-confirm="work"]');
    await waitForFeedback(page, RESTORED);
    const state = await harness(page, 'state');
    expect(state.scenes.map((scene) => scene.trashed)).toEqual([true, false]);
    expect((await harness(page, 'versions'))[0].kind).toBe('before-restore');
    await done(watched);
  });

  it('shows moments 40 a page, held by the first moment’s id when a new one is kept', async () => {
    const watched = await openTimeline();
    const { page } = watched;
    // With the opening moment, 41 in all.
    for (let i = 1; i <= 40; i += 1) await harness(page, 'checkpoint', `M${i}`);
    const status = () => panel(page).locator('.difference-pages [role="status"]').textContent();
    expect(await status()).toBe(' 1–40 / 41 ');
    await expect(panel(page).locator('.version-list li').count()).resolves.toBe(40);
    await panel(page).getByRole('button', { name: 'Plus anciens' }).click();
    expect(await status()).toBe(' 41–41 / 41 ');
    expect(await panel(page).locator('.version-list button span').allTextContents()).toEqual(['Première version']);
    await page.getByRole('button', { name: 'Marquer ce moment' }).click();
    await waitForFeedback(page, 'status: Moment conservé sur cet appareil.');
    expect(await status()).toBe(' 42–42 / 42 ');
    expect(await panel(page).locator('.version-list button span').allTextContents()).toEqual(['Première version']);
    // 41 places from the top: the newer page starts 40 places before, at the second moment.
    await panel(page).getByRole('button', { name: 'Plus récents' }).click();
    expect(await status()).toBe(' 2–41 / 42 ');
    await panel(page).getByRole('button', { name: 'Plus récents' }).click();
    expect(await status()).toBe(' 1–40 / 42 ');
    expect(await panel(page).locator('.version-list button span').first().textContent()).toBe('Version conservée');
    await expect(panel(page).getByRole('button', { name: 'Plus récents' }).isDisabled()).resolves.toBe(true);
    await done(watched);
  });

  it('reads a moment that lacks the writing area’s scene, and one whose scene is in the trash now', async () => {
    const watched = await openTimeline();
    const { page } = watched;
    await harness(page, 'addScenes', ['Deuxième'], 'Texte deux');
    await harness(page, 'checkpoint', 'Avec deux');
    await harness(page, 'setTrashed', 1, true);
    await read(page, 'Première version');
    // The opening moment has the first scene only; it is the writing area's scene, so it shows.
    await expect(page.locator('.history-text').count()).resolves.toBe(1);
    await read(page, 'Avec deux');
    await page.click('.version-preview .select-trigger');
    await page.locator('.select-menu .select-option', { hasText: 'Deuxième' }).click();
    await page.locator('.select-menu').waitFor({ state: 'detached' });
    expect(await page.locator('.history-text .version-text').textContent()).toBe('Texte deux');
    expect(await page.locator('.version-preview .moment-note').allTextContents()).toEqual([
      'Cette scène n’existe plus ou se trouve dans la corbeille : elle ne peut être ni comparée ni restaurée seule.',
    ]);
    await expect(page.locator('.version-comparison, [data-timeline-action="scene"]').count()).resolves.toBe(0);
    await done(watched);
  });

  it('shows the review opinions a moment held, verified with the current key', async () => {
    const watched = await openTimeline();
    const { page } = watched;
    await harness(page, 'checkpoint', 'Sans avis');
    await harness(page, 'review', 'approve', 'Anne', 'Prêt.');
    await harness(page, 'checkpoint', 'Avec un avis');
    await harness(page, 'setFirstText', 'Texte changé depuis');
    const opinions = page.locator('.version-preview .moment-publication');

    await read(page, 'Avec un avis');
    await opinions.locator(':scope > summary').click();
    expect(await opinions.locator(':scope > summary').textContent()).toBe('Avis de relecture');
    expect(await opinions.locator(':scope > p').textContent()).toBe('Avis signés connus à ce moment de l’historique.');
    expect(await opinions.locator('.reviewers > li > strong').allTextContents()).toEqual(['Anne']);
    expect(await opinions.locator('.reviewers > li').textContent()).toContain(' · vous');
    // At that moment the opinion concerned the manuscript of the moment.
    expect(await opinions.locator('.reviewer-status').textContent()).toBe('Prêt sur cette version');
    expect(await opinions.locator('.opinion-manuscript').textContent()).toBe('Sur la copie consultée');
    await opinions.screenshot({ path: shotPath('timeline-moment-opinions.png') });

    await read(page, 'Sans avis');
    if ((await opinions.getAttribute('open')) === null) await opinions.locator(':scope > summary').click();
    expect(await opinions.locator('.opinion-list > .panel-feedback').allTextContents()).toEqual(['Aucun avis sur cet ouvrage pour le moment.']);
    await done(watched);
  });
});
