// The proposal review in Chromium over a real Writer: keeping and applying edits, the passage they
// give, a change of the work while reviewing, saves that fail and come back, and the follow-up.
import { describe, expect, it } from 'vitest';
import { readFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import type { Page } from 'playwright-core';
import { pageApi, shotPath, watchedPage, type WatchedPage } from './browser';
import { testPage } from './testBundle';

const setup = testPage('e2e/pages/assistance-review-entry.tsx');

type Language = 'fr' | 'en';
type Api = {
  show(answer: 'edits' | 'card' | 'none', followUp?: 'ok' | 'fail' | 'none'): void;
  type(text: string): void;
  refuseSaves(refuse: boolean): void;
  holdVersions(): void;
  releaseVersions(): void;
  flush(): Promise<void>;
  state(): {
    night: string;
    versions: Array<{ kind: string; label: string }>;
    saveState: string;
    available: boolean;
    closes: boolean[];
    followUps: string[];
  };
};
const call = pageApi<Api>('velmReviewTest');

const NIGHT = 'Le chat dort. Il rêve de la mer.';
const TEXTS = {
  fr: {
    before: 'Avant proposition',
    insertion: 'Insertion · aucun texte remplacé',
    prepare: 'Appliquer les changements retenus…',
    confirm: 'Confirmer les changements',
    next: 'Suivant',
    previous: 'Précédent',
    keep: 'Retenir ce changement',
    stale: 'Cette proposition n’est plus disponible. Préparez une nouvelle demande.',
    saved: 'Changements enregistrés.',
    pending: 'Changements appliqués, mais pas encore enregistrés. Gardez l’ouvrage ouvert et réessayez l’enregistrement.',
    busy: 'Application…',
    invalid: 'Cette proposition ne peut pas être relue. Le manuscrit reste inchangé.',
    followUpFailed: 'La nouvelle demande ne peut pas être préparée. Cette proposition reste disponible.',
  },
  en: {
    before: 'Before proposal',
    insertion: 'Insertion · no text replaced',
    prepare: 'Apply the changes kept…',
    confirm: 'Confirm changes',
    next: 'Next',
    previous: 'Previous',
    keep: 'Keep this change',
    stale: 'This proposal is no longer available. Prepare a new request.',
    saved: 'Changes saved.',
    pending: 'Changes applied, but not saved yet. Keep the work open and retry saving.',
    busy: 'Applying…',
    invalid: 'This proposal cannot be reviewed. The manuscript remains unchanged.',
    followUpFailed: 'The new request could not be prepared. This proposal remains available.',
  },
} as const;

async function open(language: Language, answer: Parameters<Api['show']>[0] = 'edits', followUp: 'ok' | 'fail' | 'none' = 'ok') {
  const context = await setup.browser.newContext({ viewport: { width: 520, height: 900 } });
  const watched = await watchedPage(context);
  await watched.page.goto(`${setup.bundle.url}/?language=${language}&journal=velm-review-${crypto.randomUUID()}`);
  await call(watched.page, 'show', answer, followUp);
  await review(watched.page).waitFor();
  return watched;
}

async function done(watched: WatchedPage) {
  watched.assertClean();
  await watched.page.context().close();
}

const review = (page: Page) => page.locator('section.assistance-review');
const status = (page: Page) => review(page).locator('.review-status');
const position = (page: Page) => review(page).locator('.review-position').textContent();

/** Shows the edit at `target` (counted from 1) with the previous and next buttons. */
async function showEdit(page: Page, language: Language, target: number) {
  for (;;) {
    const shown = Number((await position(page))!.split(' / ')[0]);
    if (shown === target) return;
    await review(page).getByRole('button', { name: shown < target ? TEXTS[language].next : TEXTS[language].previous }).click();
  }
}

/** Keeps the edits at these positions (counted from 1), in this order. */
async function keep(page: Page, language: Language, positions: number[]) {
  for (const target of positions) {
    await showEdit(page, language, target);
    await review(page).getByRole('checkbox', { name: TEXTS[language].keep }).check();
  }
}

/** Every control of the review that acts, with whether it is disabled. */
const actingControls = (page: Page) =>
  review(page)
    .locator('input, textarea, button:not(.review-close, .review-cancel, .review-navigation button)')
    .evaluateAll((all) => all.map((element) => `${element.className || element.tagName} ${(element as HTMLInputElement).disabled}`));

describe('the proposal review', () => {
  it.each<Language>(['fr', 'en'])('applies the kept edits in text order after a labelled moment (%s)', async (language) => {
    const watched = await open(language);
    const { page } = watched;
    const texts = TEXTS[language];
    await review(page).locator('.review-context summary').click();
    await page.screenshot({ path: shotPath(`velm-review-${language}.png`), fullPage: true });
    await keep(page, language, [4, 2]);
    expect(await review(page).locator('.review-choice > p').textContent()).toMatch(/^2 · /);
    // The passage after the kept changes holds both edits of the part.
    await review(page).locator('.review-resulting summary').click();
    expect(await review(page).getByLabel(language === 'fr' ? 'Passage après les changements retenus' : 'Passage after the changes kept').textContent()).toBe(
      'Le rat dort. Il songe de la mer.',
    );
    // Nothing changes before the confirmation.
    expect((await call(page, 'state')).night).toBe(NIGHT);
    await review(page).getByRole('button', { name: texts.prepare }).click();
    const confirm = review(page).getByRole('button', { name: texts.confirm });
    await expect.poll(() => page.evaluate(() => (document.activeElement as HTMLElement | null)?.className)).toBe('review-confirm-button');
    await page.screenshot({ path: shotPath(`velm-review-confirm-${language}.png`), fullPage: true });
    await confirm.click();
    await expect.poll(() => status(page).textContent()).toBe(texts.saved);
    const state = await call(page, 'state');
    expect(state.night).toBe('Le rat dort. Il songe de la mer.');
    expect(state.versions[0]).toEqual({ kind: 'manual', label: texts.before });
    // Once applied, the exchange is spent: nothing can be kept or refined any more.
    expect(state.available).toBe(false);
    expect(await review(page).locator('textarea').count()).toBe(0);
    expect(await review(page).getByRole('checkbox').isDisabled()).toBe(true);
    await review(page).locator('.review-close').click();
    expect((await call(page, 'state')).closes).toEqual([false]);
    await done(watched);
  });

  it('shows an insertion as such, and the observations with their parts', async () => {
    const watched = await open('fr');
    const { page } = watched;
    await showEdit(page, 'fr', 3);
    expect(await review(page).getByLabel('Passage actuel').textContent()).toBe(TEXTS.fr.insertion);
    expect(await review(page).locator('pre[aria-label="Proposition"]').textContent()).toBe(' profondément');
    expect(await review(page).locator('.review-observations h3').allTextContents()).toEqual(['Cohérence possible · Le chat', 'Langue · Nuit']);
    // At the last edit the next button is disabled and the focus moved to the previous one.
    await showEdit(page, 'fr', 4);
    expect(await review(page).getByRole('button', { name: 'Suivant' }).isDisabled()).toBe(true);
    await expect.poll(() => page.evaluate(() => document.activeElement?.textContent)).toBe('Précédent');
    await done(watched);
  });

  it('disables every control and shows stale once the work changes', async () => {
    const watched = await open('fr');
    const { page } = watched;
    await keep(page, 'fr', [1]);
    await review(page).getByRole('button', { name: TEXTS.fr.prepare }).click();
    await call(page, 'type', 'Oh. ');
    await expect.poll(() => status(page).textContent()).toBe(TEXTS.fr.stale);
    await review(page).locator('.review-follow-up summary').click();
    const controls = await actingControls(page);
    expect(controls.length).toBeGreaterThanOrEqual(4);
    expect(controls.filter((entry) => !entry.endsWith(' true'))).toEqual([]);
    await page.screenshot({ path: shotPath('velm-review-stale.png'), fullPage: true });
    expect((await call(page, 'state')).night).toBe(`Oh. ${NIGHT}`);
    await done(watched);
  });

  it('reports changes applied but not saved, then saved once a save succeeds', async () => {
    const watched = await open('en');
    const { page } = watched;
    await keep(page, 'en', [1]);
    await call(page, 'refuseSaves', true);
    await review(page).getByRole('button', { name: TEXTS.en.prepare }).click();
    await review(page).getByRole('button', { name: TEXTS.en.confirm }).click();
    await expect.poll(() => status(page).textContent()).toBe(TEXTS.en.pending);
    expect(await call(page, 'state')).toMatchObject({ night: 'Un chat dort. Il rêve de la mer.', saveState: 'failed' });
    await call(page, 'refuseSaves', false);
    await call(page, 'flush');
    await expect.poll(() => status(page).textContent()).toBe(TEXTS.en.saved);
    await done(watched);
  });

  it('keeps the close button disabled while the edits are applied', async () => {
    const watched = await open('fr');
    const { page } = watched;
    await keep(page, 'fr', [2]);
    await call(page, 'holdVersions');
    await review(page).getByRole('button', { name: TEXTS.fr.prepare }).click();
    await review(page).getByRole('button', { name: TEXTS.fr.confirm }).click();
    await expect.poll(() => status(page).textContent()).toBe(TEXTS.fr.busy);
    expect(await review(page).getAttribute('aria-busy')).toBe('true');
    expect(await review(page).locator('.review-close').isDisabled()).toBe(true);
    expect((await call(page, 'state')).night).toBe(NIGHT);
    await call(page, 'releaseVersions');
    await expect.poll(() => status(page).textContent()).toBe(TEXTS.fr.saved);
    expect(await review(page).locator('.review-close').isDisabled()).toBe(false);
    // The focus left on the vanished confirmation goes to the close button.
    await expect.poll(() => page.evaluate(() => document.activeElement?.className)).toBe('review-close');
    expect((await call(page, 'state')).night).toBe('Le rat dort. Il rêve de la mer.');
    await done(watched);
  });

  it('asks for a follow-up with the refinement and says when it cannot be made', async () => {
    const watched = await open('fr', 'edits', 'fail');
    const { page } = watched;
    await review(page).locator('.review-follow-up summary').click();
    const field = review(page).locator('textarea.review-refinement');
    expect(await field.getAttribute('id')).toMatch(/^refine-[0-9a-f-]{36}$/);
    expect(await field.getAttribute('maxlength')).toBe('4000');
    const prepare = review(page).getByRole('button', { name: 'Voir la nouvelle demande avant envoi' });
    expect(await prepare.isDisabled()).toBe(true);
    await review(page).getByLabel('Que souhaitez-vous changer ?').fill('Plus sobre.');
    await prepare.click();
    expect(await review(page).getByRole('alert').textContent()).toBe(TEXTS.fr.followUpFailed);
    await field.press('End');
    await page.keyboard.type('!');
    expect(await review(page).getByRole('alert').count()).toBe(0);
    await done(watched);

    const second = await open('en');
    await review(second.page).locator('.review-follow-up summary').click();
    await review(second.page).getByLabel('What would you like to change?').fill('Shorter.');
    await review(second.page).getByRole('button', { name: 'See the new request before sending' }).click();
    expect((await call(second.page, 'state')).followUps).toEqual(['Shorter.']);
    await done(second);
  });

  it('shows a refused answer as such, with nothing but the close button', async () => {
    const watched = await open('fr', 'card');
    const { page } = watched;
    expect(await review(page).locator('p').allTextContents()).toEqual([
      'Ce regard porte uniquement sur le contexte choisi, pas sur tout l’ouvrage.',
      TEXTS.fr.invalid,
    ]);
    expect(await review(page).locator('button').allTextContents()).toEqual(['Revenir à la demande']);
    await review(page).locator('.review-close').click();
    expect((await call(page, 'state')).closes).toEqual([false]);
    await done(watched);
  });

  it('has no serious accessibility violation', async () => {
    const watched = await open('en');
    const { page } = watched;
    const source = await readFile(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
    await page.evaluate(source);
    await review(page).locator('details:not([open]) summary').first().click();
    const found = await page.evaluate(async () => {
      const axe = (window as unknown as { axe: { run(context: unknown): Promise<{ violations: Array<{ id: string; impact: string | null }> }> } }).axe;
      return (await axe.run(document)).violations.filter((item) => item.impact === 'serious' || item.impact === 'critical').map((item) => item.id);
    });
    expect(found).toEqual([]);
    await done(watched);
  });
});
