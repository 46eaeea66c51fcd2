import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { pageApi, shotPath, watchedPage, type WatchedPage } from './browser';
import { testPage } from './testBundle';

const setup = testPage('e2e/pages/review-entry.tsx');

type Api = {
  setName(name: string): void;
  foreign(kind: 'approve' | 'changes-needed', name: string, body: string, tampered?: boolean): void;
  type(count: number): void;
  failNextReadings(count: number): void;
  readings(): number;
  opinions(): string[];
  switchWriter(): void;
};

const call = pageApi<Api>('velmReviewTest');

async function open(language: 'fr' | 'en' = 'fr'): Promise<WatchedPage> {
  const context = await setup.browser.newContext({ timezoneId: 'Europe/Paris' });
  const watched = await watchedPage(context);
  await watched.page.goto(`${setup.bundle.url}/?language=${language}`);
  await watched.page.locator('body[data-ready="true"] .publication-review').waitFor();
  return watched;
}

async function done(watched: WatchedPage) {
  watched.assertClean();
  await watched.page.context().close();
}

const panel = (page: Page) => page.locator('.publication-review');
const lines = (page: Page) =>
  panel(page)
    .locator('.panel-feedback')
    .evaluateAll((all) => all.map((p) => `${p.getAttribute('role')}: ${p.textContent}`));
const button = (page: Page, name: string) => panel(page).getByRole('button', { name, exact: true });
const enabled = (page: Page, name: string) => button(page, name).isEnabled();
/** Each reviewer as its name line, status and the kind, manuscript and body of its opinions. */
const reviewers = (page: Page) =>
  panel(page)
    .locator('.reviewers > li')
    .evaluateAll((items) =>
      items.map((item) => ({
        // The name in strong type, then " · you" for the own key.
        name: [...item.childNodes].slice(0, [...item.childNodes].findIndex((node) => node.nodeName === 'DETAILS')).map((node) => node.textContent).join(''),
        status: item.querySelector('.reviewer-status')?.textContent,
        tips: [...item.querySelectorAll(':scope > .opinions > li')].map((li) =>
          [li.querySelector('strong')?.textContent, li.querySelector('.opinion-manuscript')?.textContent, li.querySelector('.contribution-body')?.textContent ?? ''].join(' | '),
        ),
        earlier: [...item.querySelectorAll(':scope > details .opinions > li strong')].map((strong) => strong.textContent),
      })),
    );

describe('Review panel in Chromium', () => {
  it('gives opinions, supersedes the first, and shows an edit as another manuscript', async () => {
    const watched = await open();
    const { page } = watched;
    await expect.poll(() => lines(page)).toEqual([
      'status: Indiquez votre nom ou pseudonyme ci-dessus pour donner votre avis.',
      'status: Aucun avis sur cet ouvrage pour le moment.',
    ]);
    expect(await panel(page).locator('h2').textContent()).toBe('Relecture');
    expect(await panel(page).getAttribute('aria-label')).toBe('Relecture');
    expect(await page.getByLabel('Message sur cette version de l’ouvrage').getAttribute('aria-describedby')).toBe('publication-signing-note');
    expect([await enabled(page, 'Approuver cette version'), await enabled(page, 'Demander des changements')]).toEqual([false, false]);

    await call(page, 'setName', 'Anne');
    await expect.poll(() => enabled(page, 'Approuver cette version')).toBe(true);
    expect(await enabled(page, 'Demander des changements')).toBe(false);
    await button(page, 'Approuver cette version').click();
    await expect.poll(() => lines(page)).toEqual([
      'status: Votre avis est enregistré. Aucun texte n’a été publié.',
      'status: Avis vérifiés des relecteurs.',
    ]);
    expect(await reviewers(page)).toEqual([
      { name: 'Anne · vous', status: 'Prêt sur cette version', tips: ['Accord | Sur la copie consultée | '], earlier: [] },
    ]);

    await page.getByLabel('Message sur cette version de l’ouvrage').fill('Le chapitre deux traîne.');
    // Typing clears the feedback.
    expect(await lines(page)).toEqual(['status: Avis vérifiés des relecteurs.']);
    await button(page, 'Demander des changements').click();
    await expect.poll(async () => (await reviewers(page))[0]?.status).toBe('À revoir');
    expect(await page.getByLabel('Message sur cette version de l’ouvrage').inputValue()).toBe('');
    expect(await reviewers(page)).toEqual([
      {
        name: 'Anne · vous',
        status: 'À revoir',
        tips: ['Changements demandés | Sur la copie consultée | Le chapitre deux traîne.'],
        earlier: ['Accord'],
      },
    ]);
    expect(await call(page, 'opinions')).toEqual(expect.arrayContaining(['approve', 'changes-needed']));

    const history = panel(page).locator('.reviewers details', { hasText: 'Avis précédents' });
    await history.locator('summary').click();
    expect(await history.locator('p').first().textContent()).toBe('Les dates sont locales ; elles ne décident pas de l’avis actuel.');
    const signature = panel(page).locator('.reviewers details', { hasText: 'Signature' }).first();
    await signature.locator('summary').click();
    const fingerprint = await signature.locator('code').textContent();
    expect(fingerprint).toMatch(/^[0-9a-f]{64}$/);
    expect(await signature.locator('code').getAttribute('aria-label')).toBe(`Clé de signature ${fingerprint}`);
    const time = panel(page).locator('.reviewers > li > .opinions time');
    const iso = await time.getAttribute('datetime');
    expect(new Date(iso!).toISOString()).toBe(iso);
    expect(await time.textContent()).toBe(
      new Intl.DateTimeFormat('fr', { dateStyle: 'medium', timeStyle: 'short', timeZone: 'Europe/Paris' }).format(new Date(iso!)),
    );
    await page.screenshot({ path: shotPath('review-panel-fr.png'), fullPage: true });

    await call(page, 'type', 1);
    await expect.poll(async () => (await reviewers(page))[0]?.status).toBe('Avis sur une autre version');
    expect((await reviewers(page))[0].tips[0]).toContain('Sur une autre copie du manuscrit');
    await done(watched);
  });

  it('reads once after a burst of changes, checking meanwhile', async () => {
    const watched = await open();
    const { page } = watched;
    await expect.poll(() => lines(page)).toContain('status: Aucun avis sur cet ouvrage pour le moment.');
    const before = await call(page, 'readings');
    await call(page, 'type', 5);
    await expect.poll(() => lines(page)).toContain('status: Vérification des signatures…');
    await expect.poll(() => lines(page)).toContain('status: Aucun avis sur cet ouvrage pour le moment.');
    expect((await call(page, 'readings')) - before).toBe(1);
    await done(watched);
  });

  it('lists other reviewers, says when some opinions were refused, and retries a failed reading', async () => {
    const watched = await open();
    const { page } = watched;
    await call(page, 'setName', 'Anne');
    await expect.poll(() => lines(page)).toContain('status: Aucun avis sur cet ouvrage pour le moment.');
    await call(page, 'foreign', 'changes-needed', 'Bruno', 'La fin est abrupte.');
    await call(page, 'foreign', 'approve', 'Faussaire', 'Très bien', true);
    await expect.poll(() => lines(page)).toEqual([
      'status: Avis vérifiés des relecteurs.',
      'alert: Certaines signatures n’ont pas pu être vérifiées : ces entrées ne sont pas affichées.',
    ]);
    expect(await reviewers(page)).toEqual([
      { name: 'Bruno', status: 'À revoir', tips: ['Changements demandés | Sur la copie consultée | La fin est abrupte.'], earlier: [] },
    ]);

    await call(page, 'failNextReadings', 1);
    await call(page, 'type', 1);
    await expect.poll(() => lines(page)).toEqual(['alert: Les avis n’ont pas pu être vérifiés.']);
    expect(await enabled(page, 'Approuver cette version')).toBe(false);
    await button(page, 'Réessayer').click();
    await expect.poll(() => lines(page)).toContain('status: Avis vérifiés des relecteurs.');
    await expect.poll(() => enabled(page, 'Approuver cette version')).toBe(true);
    await done(watched);
  });

  it('says a signing failed, and forgets the message when the work changes', async () => {
    const watched = await open();
    const { page } = watched;
    await call(page, 'setName', 'n'.repeat(49));
    await expect.poll(() => enabled(page, 'Approuver cette version')).toBe(true);
    await button(page, 'Approuver cette version').click();
    await expect.poll(() => lines(page)).toContain(
      'alert: Avis non enregistré. Vérifiez votre nom et votre message. Une relecture peut contenir jusqu’à 250 avis.',
    );
    expect(await call(page, 'opinions')).toEqual([]);
    await page.getByLabel('Message sur cette version de l’ouvrage').fill('Un mot');
    expect(await lines(page)).not.toContain(expect.stringMatching(/^alert: Avis non enregistré/));
    await call(page, 'switchWriter');
    await expect.poll(() => page.getByLabel('Message sur cette version de l’ouvrage').inputValue()).toBe('');
    await done(watched);
  });

  it('speaks English', async () => {
    const watched = await open('en');
    const { page } = watched;
    await call(page, 'setName', 'Anne');
    await expect.poll(() => enabled(page, 'Approve this version')).toBe(true);
    await page.getByLabel('Message about this version of the work').fill('Lovely.');
    await button(page, 'Approve this version').click();
    await expect.poll(() => lines(page)).toEqual([
      'status: Your opinion is saved. No text has been published.',
      'status: Verified opinions from reviewers.',
    ]);
    expect(await reviewers(page)).toEqual([
      { name: 'Anne · you', status: 'Ready on this version', tips: ['Approval | On the manuscript being viewed | Lovely.'], earlier: [] },
    ]);
    expect(await panel(page).locator('h2').textContent()).toBe('Review');
    expect(await panel(page).locator('.opinion-list > details > summary').textContent()).toBe('About these opinions');
    const time = panel(page).locator('.reviewers time');
    expect(await time.textContent()).toBe(
      new Intl.DateTimeFormat('en', { dateStyle: 'medium', timeStyle: 'short', timeZone: 'Europe/Paris' }).format(new Date((await time.getAttribute('datetime'))!)),
    );
    await page.screenshot({ path: shotPath('review-panel-en.png'), fullPage: true });
    await done(watched);
  });
});
