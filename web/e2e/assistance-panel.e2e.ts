// The assistance panel in Chromium over a real Writer and the web client on the page's fetch, the test
// standing in for "/assistance/": the check before sending, one request per send, cancelling, the
// context limits, the instruction across languages, and a sign-in refused while the work cannot save.
import { describe, expect, it } from 'vitest';
import type { Page, Route } from 'playwright-core';
import { pageApi, shotPath, watchedPage, type WatchedPage } from './browser';
import { testPage } from './testBundle';

const setup = testPage('e2e/pages/assistance-panel-entry.tsx');

type Api = {
  select(from: number, to: number): void;
  type(text: string): void;
  refuseSaves(refuse: boolean): void;
  language(language: 'fr' | 'en'): void;
  state(): { navigated: string[]; saveState: string; night: string };
};
const call = pageApi<Api>('velmAssistancePanelTest');

const CONNECTED = {
  phase: 'connected',
  csrf: 'tok_1',
  account: 'ada@example.org',
  models: [
    { id: 'm-1', name: 'Modèle un' },
    { id: 'm-2', name: 'Modèle deux' },
  ],
};

interface Seen {
  action: string;
  body: Record<string, unknown> | null;
  csrf: string | null;
}

interface Fake {
  connection: unknown;
  seen: Seen[];
  /** Held proposals: each is answered when its release is called. */
  hold: boolean;
  held: Array<() => void>;
}

const proposalFor = (input: string) => {
  const { requestId } = JSON.parse(input) as { requestId: string };
  return { requestId, observations: [], edits: [{ partId: 's1', from: 0, to: 2, replacement: 'Un' }] };
};

async function serveAssistance(page: Page, fake: Fake) {
  await page.route('**/assistance/*', async (route: Route) => {
    const request = route.request();
    const action = new URL(request.url()).pathname.slice('/assistance/'.length);
    const body = request.postData() ? (JSON.parse(request.postData()!) as Record<string, unknown>) : null;
    fake.seen.push({ action, body, csrf: request.headers()['x-velm-assistance'] ?? null });
    const json = (value: unknown) => route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(value) });
    if (action === 'connection') {
      if (typeof fake.connection === 'number') return route.fulfill({ status: fake.connection, body: '' });
      return json(fake.connection);
    }
    if (action === 'connect') return json({ url: 'https://auth.openai.com/api/accounts/authorize?state=s' });
    if (action !== 'infer') return route.fulfill({ status: 204 });
    const input = body!.input as string;
    if (input === 'Réponds uniquement OK') return json({ text: 'OK' });
    if (fake.hold) await new Promise<void>((release) => fake.held.push(release));
    return json({ text: JSON.stringify(proposalFor(input)) }).catch(() => undefined);
  });
}

async function open(connection: unknown = CONNECTED, language: 'fr' | 'en' = 'fr', packagedWithoutBridge = false) {
  const context = await setup.browser.newContext({ viewport: { width: 560, height: 1000 } });
  const watched = await watchedPage(context);
  if (packagedWithoutBridge) {
    await watched.page.addInitScript(() => {
      Object.assign(globalThis, { __VELM_PACKAGED_RELEASE__: 'a'.repeat(64), __VELM_NATIVE_ASSISTANCE__: 'desktop' });
    });
  }
  const fake: Fake = { connection, seen: [], hold: false, held: [] };
  await serveAssistance(watched.page, fake);
  await watched.page.goto(`${setup.bundle.url}/?language=${language}&journal=velm-assistance-panel-${crypto.randomUUID()}`);
  await watched.page.locator('section.assistance-panel').waitFor();
  return { watched, page: watched.page, fake };
}

async function done(watched: WatchedPage) {
  watched.assertClean();
  await watched.page.context().close();
}

const panel = (page: Page) => page.locator('section.assistance-panel');
const button = (page: Page, name: string) => page.getByRole('button', { name, exact: true });
const proposals = (fake: Fake) => fake.seen.filter((entry) => entry.action === 'infer' && entry.body?.input !== 'Réponds uniquement OK');

async function choose(page: Page, trigger: string, option: string) {
  await page.click(trigger);
  await page.locator('.select-menu .select-option', { hasText: option }).first().click();
  await page.locator('.select-menu').waitFor({ state: 'detached' });
}

/** Prepares a request about the whole first scene, edits allowed. */
async function prepareScene(page: Page) {
  await choose(page, '[aria-label="Portée"]', 'Scène entière');
  await page.getByRole('checkbox', { name: 'Autoriser des propositions de modification' }).check();
  await button(page, 'Préparer la demande').click();
  await page.getByRole('heading', { name: 'Ce qui sera envoyé' }).waitFor();
}

const permission = (page: Page) => page.getByRole('checkbox', { name: /J’autorise l’envoi/ });

describe('assistance panel', () => {
  it('keeps send off until the chosen model is checked, again after a model change, then reviews and applies', async () => {
    const { watched, page, fake } = await open();
    await button(page, 'Vérifier l’assistant').waitFor();
    await page.screenshot({ path: shotPath('assistance-panel-form.png') });
    await prepareScene(page);
    await permission(page).check();
    const send = button(page, 'Envoyer');
    await expect.poll(() => send.isDisabled()).toBe(true);
    await button(page, 'Vérifier l’assistant').click();
    await page.locator('.assistance-confirmation').waitFor();
    await expect.poll(() => send.isEnabled()).toBe(true);
    // The check sent no passage of the work.
    expect(fake.seen.filter((entry) => entry.action === 'infer').map((entry) => entry.body?.input)).toEqual(['Réponds uniquement OK']);

    // Another model resets the request and needs its own check.
    await choose(page, '[aria-label="Modèle"]', 'Modèle deux');
    await page.getByRole('heading', { name: 'Un regard sur votre texte' }).waitFor();
    await prepareScene(page);
    await permission(page).check();
    await expect.poll(() => send.isDisabled()).toBe(true);
    await button(page, 'Vérifier l’assistant').click();
    await expect.poll(() => send.isEnabled()).toBe(true);
    await page.screenshot({ path: shotPath('assistance-panel-preview.png') });

    await send.click();
    await page.locator('section.assistance-review').waitFor();
    expect(proposals(fake).map((entry) => [entry.body?.model, entry.csrf])).toEqual([['m-2', 'tok_1']]);
    await page.screenshot({ path: shotPath('assistance-panel-review.png') });
    await page.getByRole('checkbox', { name: 'Retenir ce changement' }).check();
    await button(page, 'Appliquer les changements retenus…').click();
    await button(page, 'Confirmer les changements').click();
    await expect.poll(async () => (await call(page, 'state')).night).toBe('Un chat dort. Il rêve de la mer.');
    await done(watched);
  });

  it('sends once for two quick presses, and a cancel shows cancelled, not stale', async () => {
    const { watched, page, fake } = await open();
    fake.hold = true;
    await button(page, 'Vérifier l’assistant').click();
    await page.locator('.assistance-confirmation').waitFor();
    await prepareScene(page);
    await permission(page).check();
    // Two presses within one task: the second finds the send running.
    await page.evaluate(() => {
      const send = [...document.querySelectorAll('button')].find((element) => element.textContent === 'Envoyer')!;
      send.click();
      send.click();
    });
    await page.getByText('Lecture en cours…').waitFor();
    await expect.poll(() => proposals(fake).length).toBe(1);
    await button(page, 'Annuler l’envoi').click();
    await page.getByRole('alert').filter({ hasText: 'Envoi annulé.' }).waitFor();
    expect(await panel(page).getByText('L’ouvrage a changé.').count()).toBe(0);
    expect(await button(page, 'Envoyer').isDisabled()).toBe(true);
    // The late answer is discarded: no review appears.
    fake.held.splice(0).forEach((release) => release());
    await page.getByText('Le manuscrit reste inchangé.').waitFor();
    expect(await page.locator('section.assistance-review').count()).toBe(0);
    expect(proposals(fake).length).toBe(1);
    await done(watched);
  });

  it('disables the scene picker at the 99th scene and the card picker at the 50th card', async () => {
    const { watched, page } = await open();
    await page.locator('details.assistance-context > summary').click();
    const scenes = page.locator('[data-assistance="add-scene"]');
    const cards = page.locator('[data-assistance="add-card"]');
    for (let added = 0; added < 99; added += 1) {
      expect(await scenes.isDisabled()).toBe(false);
      await choose(page, '[data-assistance="add-scene"]', 'Chapitre I · Scène');
    }
    await expect.poll(() => scenes.isDisabled()).toBe(true);
    for (let added = 0; added < 50; added += 1) {
      expect(await cards.isDisabled()).toBe(false);
      await choose(page, '[data-assistance="add-card"]', ' · Fiche');
    }
    await expect.poll(() => cards.isDisabled()).toBe(true);
    expect(await page.locator('details.assistance-context > summary').textContent()).toBe('Contexte facultatif · 149');
    await done(watched);
  });

  it('keeps an edited instruction across a language change and follows an untouched one', async () => {
    const { watched, page } = await open();
    const instruction = page.locator('textarea[name="instruction"]');
    expect(await instruction.inputValue()).toMatch(/^Relis l’orthographe/);
    await call(page, 'language', 'en');
    await expect.poll(() => instruction.inputValue()).toMatch(/^Review spelling/);
    await instruction.fill('Only the commas, please.');
    await call(page, 'language', 'fr');
    await page.getByRole('heading', { name: 'Un regard sur votre texte' }).waitFor();
    expect(await instruction.inputValue()).toBe('Only the commas, please.');
    // A new task replaces even an edited instruction.
    await choose(page, '[aria-label="Demande"]', 'Examiner la narration');
    expect(await instruction.inputValue()).toMatch(/^Examine la progression/);
    await done(watched);
  });

  it('asks for a selection, then marks the preview stale once the scene changes', async () => {
    const { watched, page } = await open();
    await button(page, 'Préparer la demande').click();
    await page.getByRole('alert').filter({ hasText: 'Sélectionnez un passage dans le texte' }).waitFor();
    await call(page, 'select', 0, 13);
    await button(page, 'Préparer la demande').click();
    await page.getByText('Le chat dort.', { exact: true }).waitFor();
    await call(page, 'type', 'Hier. ');
    await page.getByRole('alert').filter({ hasText: 'L’ouvrage a changé.' }).waitFor();
    expect(await button(page, 'Envoyer').isDisabled()).toBe(true);
    await done(watched);
  });

  it('makes no sign-in request while the work cannot save, and shows the failure', async () => {
    const { watched, page, fake } = await open({ phase: 'disconnected', csrf: 'tok_2', account: 'ChatGPT', models: [], retention: 'available' });
    await call(page, 'refuseSaves', true);
    await call(page, 'type', 'Encore. ');
    await expect.poll(async () => (await call(page, 'state')).saveState).toBe('failed');
    await button(page, 'Continuer avec ChatGPT').click();
    await page.getByRole('alert').filter({ hasText: 'La connexion n’a pas abouti.' }).waitFor();
    expect(fake.seen.some((entry) => entry.action === 'connect')).toBe(false);
    expect((await call(page, 'state')).navigated).toEqual([]);

    // The sign-in goes to the provider's page with the remember choice.
    // Saves allowed again, the sign-in's own flush saves the work first.
    await call(page, 'refuseSaves', false);
    await page.getByRole('checkbox', { name: 'Rester connecté sur cet appareil' }).check();
    await button(page, 'Continuer avec ChatGPT').click();
    await expect.poll(async () => (await call(page, 'state')).navigated).toEqual(['https://auth.openai.com/api/accounts/authorize?state=s']);
    expect(fake.seen.find((entry) => entry.action === 'connect')).toEqual({ action: 'connect', body: { remember: true }, csrf: 'tok_2' });
    await done(watched);
  });

  it('without an assistant here, prepares and previews but sends nothing', async () => {
    const { watched, page, fake } = await open(404);
    await page.getByText('Connexion ChatGPT indisponible ici pour le moment.', { exact: false }).first().waitFor();
    expect(await page.locator('.assistance-connection').count()).toBe(0);
    await prepareScene(page);
    expect(await button(page, 'Envoyer').isDisabled()).toBe(true);
    expect(await permission(page).count()).toBe(0);
    expect(fake.seen.map((entry) => entry.action)).toEqual(['connection']);
    await done(watched);
  });

  it('in a packaged page without the bridge, shows the assistant unavailable and asks nothing', async () => {
    const { watched, page, fake } = await open(CONNECTED, 'fr', true);
    await prepareScene(page);
    await page.getByText('Connexion ChatGPT indisponible ici pour le moment.', { exact: false }).first().waitFor();
    expect(await button(page, 'Envoyer').isDisabled()).toBe(true);
    expect(fake.seen).toEqual([]);
    await done(watched);
  });
});
