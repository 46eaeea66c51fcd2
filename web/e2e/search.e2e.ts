import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { pageApi, shotPath, watchedPage, type WatchedPage } from './browser';
import { harness as viewCall, openView, type Language } from './mainView';
import { testPage } from './testBundle';

const view = testPage('e2e/pages/main-view-entry.tsx');

const TEXTS = {
  fr: { done: 'remplacements effectués', changed: 'Le texte a changé depuis l’aperçu. Relancez l’aperçu ; rien n’a été remplacé.', results: 'Passages trouvés', label: 'Avant remplacement', empty: 'Aucun résultat.' },
  en: { done: 'replacements made', changed: 'The text changed since the preview. Preview again; nothing has been replaced.', results: 'Matching passages', label: 'Before replacement', empty: 'No results.' },
} as const;


const panel = (page: Page) => page.locator('#work-panel-content .work-search');
const status = (page: Page) => panel(page).locator('> .panel-feedback');
const sceneTexts = async (page: Page) => (await viewCall(page, 'state')).scenes.filter((scene) => !scene.trashed).map((scene) => scene.text);

async function openSearch(page: Page) {
  await page.locator('.editor-host .cm-content').click();
  await page.keyboard.press('Control+f');
  await panel(page).locator('input[type="search"]').waitFor();
}

async function done(watched: WatchedPage) {
  watched.assertClean();
  await watched.page.context().close();
}

describe('search in the main view', () => {
  it.each<Language>(['fr', 'en'])('opens with Ctrl+F, finds every form of a word and jumps to a match (%s)', async (language) => {
    const watched = await openView(view.browser, view.bundle.url, { language });
    const { page } = watched;
    await viewCall(page, 'setFirstText', 'Une élève. Puis une E\u0301LE\u0300VE.');
    await viewCall(page, 'addScenes', ['Deuxième'], 'Encore l’élève.');
    await openSearch(page);
    // The panel puts the focus on its query field.
    expect(await page.evaluate(() => (document.activeElement as HTMLInputElement).type)).toBe('search');
    await page.keyboard.type('élève');
    await expect.poll(() => status(page).textContent()).toBe(`${TEXTS[language].results} · 1–3`);
    const results = panel(page).locator('.search-results button');
    expect(await results.locator('.contribution-body').allTextContents()).toEqual([
      'Une élève. Puis une E\u0301LE\u0300VE.',
      'Une élève. Puis une E\u0301LE\u0300VE.',
      'Encore l’élève.',
    ]);
    await page.screenshot({ path: shotPath(`velm-search-${language}.png`) });
    // The second match, decomposed, in the first scene: the jump selects it whole.
    await results.nth(1).click();
    await expect.poll(() => panel(page).count()).toBe(0);
    await page.keyboard.type('X');
    await expect.poll(() => sceneTexts(page)).toEqual(['Une élève. Puis une X.', 'Encore l’élève.']);
    // No match at all.
    await openSearch(page);
    await page.keyboard.type('introuvable');
    await expect.poll(() => status(page).textContent()).toBe(TEXTS[language].empty);
    await done(watched);
  });

  it.each<Language>(['fr', 'en'])('replaces every match after a preview, and undo gives back the text typed before (%s)', async (language) => {
    const watched = await openView(view.browser, view.bundle.url, { language });
    const { page } = watched;
    await viewCall(page, 'setFirstText', 'Le chat dort. Le chat mange.');
    await viewCall(page, 'addScenes', ['Deuxième'], 'Un chat.');
    // The author types, then replaces within the undo grouping delay.
    await page.locator('.editor-host .cm-content').click();
    await page.keyboard.press('Control+End');
    await page.keyboard.type(' Fin');
    await page.keyboard.press('Control+f');
    await panel(page).locator('input[type="search"]').fill('chat');
    await panel(page).locator('summary').click();
    await panel(page).locator('input[name="search-replacement"]').fill('chien');
    await panel(page).locator('.replace-preview').click();
    const preview = panel(page).locator('.replacement-preview');
    await expect.poll(() => preview.locator('.replacement-count').textContent().catch(() => null)).toMatch(/^3 · /);
    expect(await preview.locator('.replacement-change').first().textContent()).toBe('chat → chien');
    await page.screenshot({ path: shotPath(`velm-replace-${language}.png`) });
    await preview.locator('.replace-confirm').click();
    await expect.poll(() => panel(page).locator('.replacement-status').textContent()).toBe(`3 · ${TEXTS[language].done}`);
    expect(await sceneTexts(page)).toEqual(['Le chien dort. Le chien mange. Fin', 'Un chien.']);
    expect((await viewCall(page, 'versions'))[0]).toMatchObject({ kind: 'manual', label: TEXTS[language].label });
    // Undo in the editor takes back the replacement of this scene only.
    await page.keyboard.press('Escape');
    await page.locator('.editor-host .cm-content').click();
    await page.keyboard.press('Control+z');
    await expect.poll(() => sceneTexts(page)).toEqual(['Le chat dort. Le chat mange. Fin', 'Un chien.']);
    await done(watched);
  });

  it('hides a preview once the text changes, and leaves out matches inside a joined character', async () => {
    const watched = await openView(view.browser, view.bundle.url, { language: 'en' });
    const { page } = watched;
    const family = '👩\u200d👧';
    await viewCall(page, 'setFirstText', `${family} and 👩.`);
    await openSearch(page);
    await panel(page).locator('input[type="search"]').fill('👩');
    await panel(page).locator('summary').click();
    await panel(page).locator('input[name="search-replacement"]').fill('🧑');
    await panel(page).locator('.replace-preview').click();
    const preview = panel(page).locator('.replacement-preview');
    await expect.poll(() => preview.locator('.replacement-count').textContent().catch(() => null)).toMatch(/^1 · /);
    expect(await preview.locator('.replacement-cut-note').textContent()).toMatch(/^1 occurrences cut a combined character/);
    expect(await preview.locator('li.replacement-cut').count()).toBe(1);
    // Typing in the editor while the preview is shown.
    await viewCall(page, 'addScenes', ['Later'], 'x');
    await expect.poll(() => preview.count()).toBe(0);
    expect(await panel(page).locator('.replacement-status').textContent()).toBe(TEXTS.en.changed);
    // A fresh preview replaces the whole match only.
    await panel(page).locator('.replace-preview').click();
    await panel(page).locator('.replace-confirm').click();
    await expect.poll(() => panel(page).locator('.replacement-status').textContent()).toBe(`1 · ${TEXTS.en.done}`);
    expect((await sceneTexts(page))[0]).toBe(`${family} and 🧑.`);
    await done(watched);
  });

  it('finds matches in a scene of 400,000 units and pages through them', async () => {
    const watched = await openView(view.browser, view.bundle.url, { language: 'fr' });
    const { page } = watched;
    // 4000 paragraphs of 100 units, each with one decomposed "Été" at a known place.
    const paragraph = `${'a'.repeat(50)}E\u0301te\u0301${'b'.repeat(44)}\n`;
    await viewCall(page, 'setFirstText', paragraph.repeat(4000));
    await openSearch(page);
    await page.keyboard.type('été');
    await expect.poll(() => status(page).textContent(), { timeout: 20_000 }).toBe('Passages trouvés · 1–40');
    const next = panel(page).locator('.difference-pages button').nth(1);
    await next.focus();
    await next.press('Enter');
    await expect.poll(() => status(page).textContent(), { timeout: 20_000 }).toBe('Passages trouvés · 41–80');
    // The focus stays on the page button that was pressed.
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe('Page suivante');
    await done(watched);
  });
});

const alone = testPage('e2e/pages/search-entry.tsx');

type SearchApi = {
  harness(): { walks: number; aborted: number; selected: unknown[]; changeId: number };
  setText(text: string): void;
  flush(): Promise<void>;
};
const searchCall = pageApi<SearchApi>('velmSearchTest');

async function openAlone(worker: 'real' | 'silent', language: Language = 'fr') {
  const context = await alone.browser.newContext();
  const watched = await watchedPage(context);
  const start = Date.parse('2026-12-01T09:00:00Z');
  await watched.page.clock.install({ time: start });
  await watched.page.goto(`${alone.bundle.url}/?worker=${worker}&language=${language}`);
  await watched.page.locator('body[data-ready="true"] .work-search').waitFor();
  // From here on time moves only when the test says so.
  await watched.page.clock.pauseAt(start + 3_600_000);
  return watched;
}

describe('search panel timing', () => {
  it('waits 250 ms after typing, and a pause in which nothing changed does not restart the walk', async () => {
    const watched = await openAlone('silent');
    const { page } = watched;
    await searchCall(page, 'setText', 'Le jardin.');
    await page.locator('.work-search input[type="search"]').fill('jard');
    await page.clock.runFor(200);
    await page.locator('.work-search input[type="search"]').fill('jardin');
    await page.clock.runFor(249);
    expect((await searchCall(page, 'harness')).walks).toBe(0);
    await page.clock.runFor(1);
    await expect.poll(async () => (await searchCall(page, 'harness')).walks).toBe(1);
    expect(await page.locator('.work-search').getAttribute('aria-busy')).toBe('true');
    // A save and a recorded version re-render the panel; the walk keeps going.
    await searchCall(page, 'flush');
    await page.clock.runFor(1000);
    expect(await searchCall(page, 'harness')).toMatchObject({ walks: 1, aborted: 0 });
    // A worker that never answers fails the search after 15 s of clock.
    await page.clock.runFor(13_998);
    expect(await page.locator('.work-search [role="alert"]').count()).toBe(0);
    await page.clock.runFor(2);
    await expect.poll(() => page.locator('.work-search [role="alert"]').textContent()).toBe('La recherche n’a pas abouti. Réessayez.');
    watched.assertClean();
    await page.context().close();
  });

  it.each<[Language, string]>([
    ['fr', 'Saisissez un mot ou un passage pour le retrouver dans les scènes actives.'],
    ['en', 'Enter a word or passage to find it in the active scenes.'],
  ])('answers with the text’s revision and resets on a change (%s)', async (language, emptyQuery) => {
    const watched = await openAlone('real', language);
    const { page } = watched;
    expect(await page.locator('.work-search > .panel-feedback').textContent()).toBe(emptyQuery);
    await searchCall(page, 'setText', 'Un mot, deux mots.');
    await page.locator('.work-search input[type="search"]').fill('mot');
    await page.clock.runFor(250);
    const buttons = page.locator('.work-search .search-results button');
    await expect.poll(() => buttons.count()).toBe(2);
    await buttons.first().click();
    const { selected, changeId } = await searchCall(page, 'harness');
    expect(selected).toEqual([{ item: expect.objectContaining({ from: 3, to: 6, text: 'mot' }), revision: changeId }]);
    // A change of the text hides the page until a new one is computed against it.
    await searchCall(page, 'setText', 'Plus de mot ici.');
    await expect.poll(() => buttons.count()).toBe(0);
    await page.clock.runFor(250);
    await expect.poll(() => buttons.count()).toBe(1);
    watched.assertClean();
    await page.context().close();
  });
});
