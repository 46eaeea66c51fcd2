// The collaboration panels in Chromium: a scene's contributions page by page, passages, presence,
// every scene with contributions and the timeline's historical list, in both languages.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { pageApi, shotPath, watchedPage, type WatchedPage } from './browser';
import { testPage } from './testBundle';

const setup = testPage('e2e/pages/collaboration-entry.tsx');

type View = 'panel' | 'work' | 'timeline';
type Mode = 'all' | 'contributions' | 'direct' | 'review';
type Api = {
  show(view: View, mode?: Mode, scene?: number): void;
  dropPresence(): void;
  sign(scene: number, count: number, kind?: string, body?: string, anchor?: { from: number; to: number }): Promise<void>;
  select(from: number, to: number): void;
  edit(scene: number, from: number, to: number, text: string): void;
  trash(scene: number): void;
  sceneIds(): string[];
  count(): number;
  errors(): string[];
  passages(): string[];
  opened(): string[];
  checkpoint(): Promise<void>;
  failNextReadings(count: number): void;
};
const call = pageApi<Api>('velmCollaborationTest');

async function open(language: 'fr' | 'en' = 'fr'): Promise<WatchedPage> {
  const context = await setup.browser.newContext({ timezoneId: 'Europe/Paris' });
  const watched = await watchedPage(context);
  await watched.page.goto(`${setup.bundle.url}/?language=${language}`);
  await watched.page.locator('body[data-ready="true"] .collaboration-panel').waitFor();
  return watched;
}

async function done(watched: WatchedPage) {
  watched.assertClean();
  await watched.page.context().close();
}

const list = (page: Page) => page.locator('.contribution-list').first();
/** Each shown entry as its number, body and signature line. */
const items = (page: Page) =>
  list(page)
    .locator('ol.contributions')
    .evaluate((ol: HTMLOListElement) =>
      [...ol.children].map((li, index) => `${ol.start + index} ${li.querySelector('.contribution-body')?.textContent ?? ''} | ${li.querySelector('.signature-state')?.textContent}`),
    );
const range = (page: Page) => list(page).locator('.contribution-range').textContent();
const focusedPage = (page: Page) => page.evaluate(() => (document.activeElement as HTMLElement | null)?.dataset.contributionPage ?? document.activeElement?.tagName);
const pageButton = (page: Page, kind: 'previous' | 'next') => list(page).locator(`[data-contribution-page="${kind}"]`);
/** The choice a select control shows, without its chevron. */
const shownChoice = (trigger: ReturnType<Page['locator']>) => trigger.locator('span:not(.select-chevron)').first().textContent();
const lines = (page: Page, scope = '.contribution-form') =>
  page.locator(`${scope} .panel-feedback`).evaluateAll((all) => all.map((p) => `${p.getAttribute('role')}: ${p.textContent}`));

describe('a scene’s contributions', () => {
  it('pages 45 entries by 20 and keeps the focus on the page buttons', async () => {
    const watched = await open();
    const { page } = watched;
    await call(page, 'sign', 0, 45);
    await expect.poll(() => range(page), { timeout: 15_000 }).toBe('Apports · 1–20 / 45');
    const first = await items(page);
    expect([first[0], first[19]]).toEqual([
      '1 Note 45 | Signature vérifiée · conforme au texte actuel',
      '20 Note 26 | Signature vérifiée · conforme au texte actuel',
    ]);
    expect(await pageButton(page, 'previous').isDisabled()).toBe(true);
    expect(await list(page).locator('.contribution-pages').getAttribute('aria-label')).toBe('Apports');

    await pageButton(page, 'next').click();
    expect(await range(page)).toBe('Apports · 21–40 / 45');
    expect((await items(page))[0]).toBe('21 Note 25 | Signature vérifiée · conforme au texte actuel');
    expect(await focusedPage(page)).toBe('next');
    // Previous leads to the first page, where it is disabled: the focus moves to next.
    await page.keyboard.press('Shift+Tab');
    expect(await focusedPage(page)).toBe('previous');
    await page.keyboard.press('Enter');
    expect(await range(page)).toBe('Apports · 1–20 / 45');
    expect(await focusedPage(page)).toBe('next');

    await page.keyboard.press('Enter');
    await page.keyboard.press('Enter');
    expect(await range(page)).toBe('Apports · 41–45 / 45');
    expect(await items(page)).toEqual([41, 42, 43, 44, 45].map((n) => `${n} Note ${46 - n} | Signature vérifiée · conforme au texte actuel`));
    // Next is gone on the last page: the focus moves to previous, which goes 20 back.
    expect(await focusedPage(page)).toBe('previous');
    await page.screenshot({ path: shotPath('collaboration-last-page.png'), fullPage: true });
    await page.keyboard.press('Enter');
    expect(await range(page)).toBe('Apports · 21–40 / 45');
    expect(await focusedPage(page)).toBe('previous');

    // Another scene starts at its first page.
    await call(page, 'show', 'panel', 'all', 1);
    await expect.poll(() => lines(page, '.contribution-list')).toEqual(['status: Aucun apport pour le moment.']);
    await done(watched);
  }, 60_000);

  it('shows an edit after signing as changed, and the saved moment as it was', async () => {
    const watched = await open();
    const { page } = watched;
    await call(page, 'show', 'panel', 'all', 1);
    await call(page, 'sign', 1, 1, 'ready', 'Relu');
    await expect.poll(() => items(page)).toEqual(['1 Relu | Signature vérifiée · conforme au texte actuel']);
    const identity = await list(page).locator('.contributor').textContent();
    expect(identity).toMatch(/^ANAnne · vousSignature[0-9a-f]{64}$/);
    expect(await list(page).locator('.contribution-kind').textContent()).toBe('Prêt à relire');
    await call(page, 'checkpoint');
    await call(page, 'edit', 1, 0, 2, 'Un');
    await expect.poll(() => items(page)).toEqual(['1 Relu | Signature vérifiée · texte modifié depuis la signature']);

    await call(page, 'show', 'timeline', 'all', 1);
    await page.locator('.timeline-panel .version-list button', { hasText: 'Version conservée' }).first().click();
    await page.locator('.version-preview .contribution-list').waitFor();
    expect(await page.locator('.version-preview .contribution-moment').textContent()).toBe('État du moment choisi');
    expect(await items(page)).toEqual(['1 Relu | Signature vérifiée · État du moment choisi']);
    expect(await page.locator('.version-preview .contribution-list h3').textContent()).toBe('Apports');
    await done(watched);
  }, 30_000);

  it('comments on a passage, keeps the draft when the passage changed meanwhile, and finds it', async () => {
    const watched = await open();
    const { page } = watched;
    const annotate = page.getByRole('button', { name: 'Commenter le passage sélectionné' });
    await annotate.click();
    expect(await call(page, 'errors')).toEqual(['Sélectionnez un passage de 2 000 caractères au maximum dans le manuscrit.']);

    await page.getByLabel('Nom affiché').fill('Anne');
    await call(page, 'select', 3, 6);
    await annotate.click();
    expect(await page.locator('.passage-draft .passage-quote').textContent()).toBe('mer');
    const kind = page.locator('.contribution-form .select-trigger');
    expect([await shownChoice(kind), await kind.isDisabled()]).toEqual(['Commentaire', true]);
    await page.getByLabel('Message', { exact: true }).fill('Plutôt « marée » ?');
    await call(page, 'edit', 0, 3, 6, 'marée');
    await page.getByRole('button', { name: 'Signer et partager' }).click();
    await expect.poll(() => lines(page)).toEqual(['alert: Le passage a changé entre-temps. Sélectionnez-le de nouveau ; votre message est conservé.']);
    expect(await page.locator('.passage-draft .passage-quote').textContent()).toBe('mer');
    expect(await page.getByLabel('Message', { exact: true }).inputValue()).toBe('Plutôt « marée » ?');
    expect(await call(page, 'count')).toBe(0);

    await call(page, 'select', 3, 8);
    await annotate.click();
    expect(await page.locator('.passage-draft .passage-quote').textContent()).toBe('marée');
    await page.getByRole('button', { name: 'Signer et partager' }).click();
    await expect.poll(() => lines(page)).toEqual(['status: Votre apport est enregistré.']);
    expect([await page.locator('.passage-draft').count(), await page.getByLabel('Message', { exact: true }).inputValue()]).toEqual([0, '']);
    await expect.poll(() => list(page).locator('.passage-state').textContent()).toBe('Passage inchangé');
    await list(page).getByRole('button', { name: 'Aller au passage' }).click();
    expect(await call(page, 'passages')).toHaveLength(1);

    await call(page, 'edit', 0, 4, 6, 'o');
    await expect.poll(() => list(page).locator('.passage-state').textContent()).toBe('Passage modifié depuis');
    await page.screenshot({ path: shotPath('collaboration-passage.png'), fullPage: true });
    await call(page, 'edit', 0, 0, 28, 'Rien.');
    await expect.poll(() => list(page).locator('.passage-state').textContent()).toBe('Passage indisponible — extrait conservé');
    expect(await list(page).getByRole('button', { name: 'Aller au passage' }).isDisabled()).toBe(true);
    await done(watched);
  }, 30_000);
});

describe('a failed reading', () => {
  it.each(['panel', 'work'] as const)('in the %s view says so and is read again on retry, the focus on the list', async (view) => {
    const watched = await open();
    const { page } = watched;
    await call(page, 'sign', 0, 2);
    await call(page, 'failNextReadings', 1);
    await call(page, 'show', view);
    const scope = view === 'panel' ? '.contribution-list' : '.work-contributions';
    await expect.poll(() => lines(page, scope)).toContain('alert: Les apports n’ont pas pu être vérifiés. Le texte de l’ouvrage n’est pas touché.');
    expect(await page.locator('ol.contributions').count()).toBe(0);
    await page.locator(scope).getByRole('button', { name: 'Réessayer' }).first().click();
    await expect.poll(() => items(page)).toHaveLength(2);
    if (view === 'panel') expect(await page.evaluate(() => document.activeElement?.className)).toBe('contribution-list');
    expect(await lines(page, scope)).toEqual([]);
    await done(watched);
  });
});

describe('presence', () => {
  it('needs a name, refuses control characters, lists the own session, and asks to pair without a session', async () => {
    const watched = await open();
    const { page } = watched;
    await call(page, 'show', 'panel', 'direct');
    const share = page.locator('.presence-toggle');
    expect([await share.textContent(), await share.isDisabled()]).toEqual(['Partager ma présence', true]);
    expect(await page.locator('.contribution-block, .publication-review, .collaboration-panel > details').count()).toBe(0);
    const field = page.locator('.presence-panel').getByLabel('Nom affiché');
    await field.fill('\u0001\u0002');
    await share.click();
    expect(await call(page, 'errors')).toEqual(['Présence non activée. Choisissez un nom de 48 caractères au maximum.']);
    await field.fill('   ');
    expect(await share.isDisabled()).toBe(true);

    await field.fill('Ana');
    await share.click();
    await expect.poll(() => share.textContent()).toBe('Ne plus partager ma présence');
    expect(await page.locator('.presence-participants li').allTextContents()).toEqual([expect.stringMatching(/^Ana · vous · séance [0-9a-f]{8}$/)]);
    expect(await page.locator('.presence-participants').getAttribute('aria-label')).toBe('Personnes présentes');
    expect(await lines(page, '.presence-panel')).toEqual(['status: Aucune autre présence visible pour le moment.']);
    await share.click();
    await expect.poll(() => share.textContent()).toBe('Partager ma présence');
    expect(await page.locator('.presence-participants li').count()).toBe(0);

    await call(page, 'dropPresence');
    expect(await page.locator('.presence-panel').textContent()).toContain('Liez d’abord un autre appareil ou un coauteur pour partager votre présence.');
    expect(await page.locator('.presence-toggle').count()).toBe(0);
    await done(watched);
  });
});

describe('every scene with contributions', () => {
  it('lists them in reading order, the trashed one marked and not opened', async () => {
    const watched = await open();
    const { page } = watched;
    await call(page, 'show', 'work');
    await expect.poll(() => lines(page, '.work-contributions')).toEqual(['status: Aucun apport pour le moment.']);
    await call(page, 'sign', 2, 1, 'comment', 'Au phare', { from: 0, to: 3 });
    await call(page, 'sign', 1, 1, 'contribution', 'Digue');
    await call(page, 'trash', 2);
    const ids = await call(page, 'sceneIds');
    const trigger = page.locator('.contribution-scene');
    await expect.poll(() => shownChoice(trigger)).toBe('Chapitre I · La digue');
    await trigger.click();
    expect(await page.locator('.select-menu .select-option').evaluateAll((all) => all.map((option) => option.textContent!.replace('✓', '')))).toEqual(['Chapitre I · La digue', 'Chapitre I · Le phare — Corbeille']);
    await page.locator('.select-menu .select-option', { hasText: 'Le phare' }).click();
    await page.locator('.select-menu').waitFor({ state: 'detached' });
    const read = page.getByRole('button', { name: 'Lire les apports de la scène' });
    expect(await read.isDisabled()).toBe(true);
    expect(await items(page)).toEqual(['1 Au phare | Signature vérifiée · texte modifié depuis la signature']);
    expect(await list(page).locator('.passage-quote').textContent()).toBe('Une');
    expect(await list(page).getByRole('button', { name: 'Aller au passage' }).count()).toBe(0);
    expect(await list(page).locator('h3').textContent()).toBe('Apports');
    await page.screenshot({ path: shotPath('collaboration-work.png'), fullPage: true });

    await trigger.click();
    await page.locator('.select-menu .select-option', { hasText: 'La digue' }).click();
    await page.locator('.select-menu').waitFor({ state: 'detached' });
    await read.click();
    expect(await call(page, 'opened')).toEqual([ids[1]]);
    await done(watched);
  });
});

describe('texts in both languages', () => {
  it.each([
    ['fr', ['Partager un apport', 'Apports', 'Présence', 'Relecture'], 'À propos des signatures', 'Aucune autre présence visible pour le moment.'],
    ['en', ['Share a contribution', 'Contributions', 'Presence', 'Review'], 'About signatures', 'No other presence is visible at the moment.'],
  ] as const)('%s', async (language, headings, about, alone) => {
    const watched = await open(language);
    const { page } = watched;
    await call(page, 'sign', 0, 1);
    await expect.poll(() => items(page)).toHaveLength(1);
    expect(await page.locator('.collaboration-panel h2').allTextContents()).toEqual(headings);
    expect(await page.locator('.collaboration-panel > details summary').textContent()).toBe(about);
    expect(await page.locator('.version-description').textContent()).toBe('Chapitre I · Le port');
    await page.locator('.contribution-form input').fill('Zoé');
    await page.locator('.presence-toggle').click();
    await expect.poll(() => lines(page, '.presence-panel')).toEqual([`status: ${alone}`]);
    await page.locator('.contribution-form button[type="submit"]').click();
    await expect.poll(() => lines(page)).toEqual([`status: ${language === 'fr' ? 'Votre apport est enregistré.' : 'Your contribution is saved.'}`]);
    await call(page, 'show', 'work');
    await expect.poll(() => page.locator('.work-contributions h2').textContent()).toBe(language === 'fr' ? 'Scènes avec des apports' : 'Scenes with contributions');
    await page.screenshot({ path: shotPath(`collaboration-work-${language}.png`), fullPage: true });
    await done(watched);
  });
});
