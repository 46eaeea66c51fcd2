// The panel slot in Chromium: every panel opens with its title and back target from the rail, the
// tabs, the keyboard and the buttons of the composed layouts; the inline rename and choice forms.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { baseUrl, launch, watchedPage } from './browser';
import { serveTestBundle, type TestBundle } from './testBundle';
import { activeTag, harness, openView, panelHeader, type Language } from './mainView';

let browser: Browser;
let bundle: TestBundle;
beforeAll(async () => {
  [browser, bundle] = await Promise.all([launch(), serveTestBundle('e2e/pages/main-view-entry.tsx')]);
});
afterAll(async () => {
  await browser?.close();
  await bundle?.close();
});

const T = {
  fr: {
    library: 'Bibliothèque',
    author: 'Auteur',
    session: 'Votre séance',
    work: 'Nouvel ouvrage',
    tabs: ['Plan', 'Historique', 'Fiches', 'Coauteurs'],
    personal: ['Espace', 'Assistant', 'Velm'],
    close: 'Fermer',
    rename: 'Renommer',
    workLabel: 'Ouvrage : ',
  },
  en: {
    library: 'Library',
    author: 'Author',
    session: 'Your session',
    work: 'New work',
    tabs: ['Outline', 'History', 'Reference cards', 'Coauthors'],
    personal: ['Space', 'Assistant', 'Velm'],
    close: 'Close',
    rename: 'Rename',
    workLabel: 'Work: ',
  },
} as const;

type Header = NonNullable<Awaited<ReturnType<typeof panelHeader>>>;

const back = (title: string) => `‹ ${title}`;
const rail = (page: Page) =>
  page.locator('.rail [aria-controls="work-panel"]').evaluateAll((buttons) =>
    buttons.map((button) => `${button.className}=${button.getAttribute('aria-expanded')}`),
  );
const clickPanelButton = (page: Page, text: string) =>
  page.locator('#work-panel-content button', { hasText: text }).first().click();

describe.each(['fr', 'en'] as const)('panel slot (%s)', (language: Language) => {
  const t = T[language];
  const fr = language === 'fr';

  it('opens the four rail panels with their heading and back target, and toggles them shut', async () => {
    const { page, assertClean } = await openView(browser, bundle.url, { language });
    await expect(page.locator('#work-panel').getAttribute('aria-hidden')).resolves.toBe('true');
    await expect(page.locator('#work-panel').getAttribute('class')).resolves.toBe('panel-slot');
    const cases: [string, Partial<Header>, string[]][] = [
      ['universe-link', { back: null, heading: t.library, section: null, family: 'library' }, ['universe-link=true', 'scene-link=false', 'author-button=false', 'word-count=false']],
      ['scene-link', { back: back(t.library), heading: t.work, tab: t.tabs[0], family: 'work' }, ['universe-link=false', 'scene-link=true', 'author-button=false', 'word-count=false']],
      ['author-button', { back: back(t.library), heading: t.author, pressed: t.personal[0], family: 'author' }, ['universe-link=false', 'scene-link=false', 'author-button=true', 'word-count=false']],
      ['word-count', { back: back(t.library), heading: t.session, section: null, tab: null, family: 'session' }, ['universe-link=false', 'scene-link=false', 'author-button=false', 'word-count=true']],
    ];
    for (const [button, header, expanded] of cases) {
      await page.locator(`.rail .${button}`).click();
      expect(await panelHeader(page)).toMatchObject(header);
      expect(await rail(page)).toEqual(expanded);
      await expect(page.locator('#work-panel').getAttribute('class')).resolves.toBe('panel-slot is-open');
      await expect(page.locator('#work-panel').getAttribute('aria-hidden')).resolves.toBe(null);
    }
    // The open panel's own button closes it; the focus goes to the manuscript.
    await page.locator('.rail .word-count').click();
    expect(await panelHeader(page)).toBeNull();
    expect(await page.locator('.atelier').getAttribute('data-menu-family')).toBeNull();
    expect(await activeTag(page)).toBe('div.cm-content');
    // From the keyboard: Enter on a focused rail button.
    await page.locator('.rail .universe-link').focus();
    await page.keyboard.press('Enter');
    expect(await panelHeader(page)).toMatchObject({ heading: t.library });
    expect(await page.locator('.atelier').getAttribute('class')).toBe('atelier library-view');
    // The labels of the rail; the counter's title follows the words of the work.
    expect(await page.locator('.rail .scene-link').getAttribute('aria-label')).toBe(t.workLabel + t.work);
    expect(await page.locator('.rail .word-count').getAttribute('title')).toBe(`0 ${fr ? 'mots' : 'words'}`);
    await harness(page, 'setFirstText', 'Il pleut encore');
    await expect.poll(() => page.locator('.rail .word-count').getAttribute('title')).toBe(`3 ${fr ? 'mots' : 'words'}`);
    assertClean();
    await page.context().close();
  });

  it('moves between the work tabs by click and by arrow keys, wrapping around', async () => {
    const { page, assertClean } = await openView(browser, bundle.url, { language });
    await page.locator('.rail .scene-link').click();
    const tabs = await page.locator('[role="tablist"] [role="tab"]').evaluateAll((buttons) =>
      buttons.map((button) => [button.id, button.textContent, button.getAttribute('aria-selected'), button.getAttribute('tabindex'), button.getAttribute('aria-controls')]),
    );
    expect(tabs).toEqual([
      ['work-tab-plan', t.tabs[0], 'true', '0', 'work-panel-content'],
      ['work-tab-timeline', t.tabs[1], 'false', '-1', 'work-panel-content'],
      ['work-tab-references', t.tabs[2], 'false', '-1', 'work-panel-content'],
      ['work-tab-collaboration', t.tabs[3], 'false', '-1', 'work-panel-content'],
    ]);
    const content = page.locator('#work-panel-content');
    await expect(content.getAttribute('role')).resolves.toBe('tabpanel');
    await expect(content.getAttribute('aria-labelledby')).resolves.toBe('work-tab-plan');

    await page.locator('#work-tab-references').click();
    expect(await panelHeader(page)).toMatchObject({ tab: t.tabs[2], back: back(t.tabs[0]), label: t.tabs[2] });
    await page.locator('#work-tab-references').focus();
    const keys: [string, string][] = [
      ['ArrowRight', 'collaboration'],
      ['ArrowRight', 'plan'],
      ['ArrowLeft', 'collaboration'],
      ['Home', 'plan'],
      ['End', 'collaboration'],
      ['ArrowLeft', 'references'],
    ];
    for (const [key, tab] of keys) {
      await page.keyboard.press(key);
      expect(await activeTag(page)).toBe(`button#work-tab-${tab}`);
      await expect(content.getAttribute('aria-labelledby')).resolves.toBe(`work-tab-${tab}`);
    }
    for (const held of ['Control+ArrowLeft', 'Alt+ArrowRight']) {
      await page.keyboard.press(held);
      await expect(content.getAttribute('aria-labelledby')).resolves.toBe('work-tab-references');
    }
    assertClean();
    await page.context().close();
  });

  it('reaches every panel from the layouts, each with its title, and goes back to its back target', async () => {
    const { page, assertClean } = await openView(browser, bundle.url, { language, fixture: true });
    // [how to get there, section title (or pressed tab), back target's title, header after going back]
    const plan = t.tabs[0];
    const collaboration = t.tabs[3];
    const rows: [() => Promise<void>, Partial<Header>, string, Partial<Header>][] = [
      [() => clickPanelButton(page, fr ? 'Garder une copie…' : 'Keep a copy…'), { section: fr ? 'Garder une copie' : 'Keep a copy' }, plan, { tab: plan }],
      [() => clickPanelButton(page, fr ? 'Exporter le texte…' : 'Export text…'), { section: fr ? 'Exporter le texte' : 'Export text' }, plan, { tab: plan }],
      [() => clickPanelButton(page, fr ? 'Ajouter un texte…' : 'Add text…'), { section: fr ? 'Ajouter un texte' : 'Add text' }, plan, { tab: plan }],
      [() => clickPanelButton(page, fr ? 'Corbeille' : 'Trash'), { section: fr ? 'Corbeille' : 'Trash' }, plan, { tab: plan }],
      [() => page.locator('#fixture-open-details').click(), { section: fr ? 'Détails de l’ouvrage' : 'Work details' }, plan, { tab: plan }],
      [() => page.locator('#fixture-open-workContributions').click(), { section: fr ? 'Apports de l’ouvrage' : 'Work contributions' }, plan, { tab: plan }],
      [() => page.locator('#fixture-open-separate').click(), { section: fr ? 'Continuer séparément' : 'Continue separately' }, collaboration, { tab: collaboration }],
    ];
    for (const [go, header, backTitle, after] of rows) {
      await page.locator('.rail .scene-link').click();
      if (!(await panelHeader(page))) await page.locator('.rail .scene-link').click();
      await page.locator('#work-tab-plan').click();
      await go();
      expect(await panelHeader(page)).toMatchObject({ ...header, back: back(backTitle), heading: t.work, tab: null, family: 'work', label: header.section });
      await page.locator('.library-link').click();
      expect(await panelHeader(page)).toMatchObject(after);
    }

    // The copies' fold leads to the reader and the signature, whose back is the copy panel.
    const keep = fr ? 'Garder une copie' : 'Keep a copy';
    for (const [button, section] of [
      [fr ? 'Lecteur de secours…' : 'Recovery reader…', fr ? 'Lecteur de secours' : 'Recovery reader'],
      [fr ? 'Signature du manuscrit' : 'Manuscript signature', fr ? 'Signature du manuscrit' : 'Manuscript signature'],
    ]) {
      await page.locator('#work-tab-plan').click().catch(() => undefined);
      await clickPanelButton(page, `${keep}…`);
      await page.locator('.settings-fold-summary').click();
      await clickPanelButton(page, button);
      expect(await panelHeader(page)).toMatchObject({ section, back: back(keep) });
      await page.locator('.library-link').click();
      expect(await panelHeader(page)).toMatchObject({ section: keep, back: back(plan) });
      await page.locator('.library-link').click();
    }

    // The coauthors' layout: invitation (sync), scene contributions and review go back to the coauthors.
    for (const [button, section] of [
      [fr ? 'Inviter un coauteur' : 'Invite a coauthor', fr ? 'Synchronisation' : 'Sync'],
      [fr ? 'Apports…' : 'Contributions…', fr ? 'Apports de la scène' : 'Scene contributions'],
      [fr ? 'Relecture…' : 'Review…', fr ? 'Relecture' : 'Review'],
    ]) {
      await page.locator('#work-tab-collaboration').click();
      await clickPanelButton(page, button);
      expect(await panelHeader(page)).toMatchObject({ section, back: back(collaboration) });
      await page.locator('.library-link').click();
      expect(await panelHeader(page)).toMatchObject({ tab: collaboration });
    }
    // Without a linked channel, there is no way to continue separately from the coauthors; every scene
    // with contributions is reached from here too.
    expect(await page.locator('.coauthor-tools button').allTextContents()).toEqual(
      fr ? ['Apports…', 'Relecture…', 'Apports de l’ouvrage…'] : ['Contributions…', 'Review…', 'Work contributions…'],
    );
    await clickPanelButton(page, fr ? 'Apports de l’ouvrage…' : 'Work contributions…');
    expect(await panelHeader(page)).toMatchObject({ section: fr ? 'Apports de l’ouvrage' : 'Work contributions' });
    await page.locator('.library-link').click();

    // The library's commands, back to the library.
    for (const [button, section] of [
      [fr ? 'Rejoindre un ouvrage…' : 'Join a work…', fr ? 'Rejoindre un ouvrage' : 'Join a work'],
      [fr ? 'Ouvrir une copie…' : 'Open a copy…', fr ? 'Ouvrir une copie' : 'Open a copy'],
      [fr ? 'Copie de la bibliothèque…' : 'Library copy…', fr ? 'Copie de la bibliothèque' : 'Library copy'],
    ]) {
      await page.locator('.library-link').click();
      if ((await panelHeader(page))?.heading !== t.library) await page.locator('.rail .universe-link').click();
      await clickPanelButton(page, button);
      expect(await panelHeader(page)).toMatchObject({ section, back: back(t.library), heading: t.library, family: 'library' });
      expect(await page.locator('.atelier').getAttribute('class')).toBe(button.startsWith(fr ? 'Copie' : 'Library') ? 'atelier library-view' : 'atelier');
    }

    // The author's panels: privacy from the settings, the personal tabs, all back to the settings.
    await page.locator('.rail .author-button').click();
    await clickPanelButton(page, fr ? 'Confidentialité…' : 'Privacy…');
    expect(await panelHeader(page)).toMatchObject({ section: fr ? 'Confidentialité' : 'Privacy', back: back(fr ? 'Atelier' : 'Workshop'), heading: t.author });
    expect(await page.locator('#work-panel-content p').count()).toBe(2);
    await page.locator('.library-link').click();
    for (const [index, label] of [[1, 'Assistant'], [2, 'Velm']] as const) {
      await page.locator('.personal-tabs button', { hasText: t.personal[index] }).click();
      expect(await panelHeader(page)).toMatchObject({ pressed: t.personal[index], back: back(fr ? 'Atelier' : 'Workshop'), label, section: null });
    }
    await page.locator('.personal-tabs button', { hasText: t.personal[0] }).click();
    expect(await panelHeader(page)).toMatchObject({ pressed: t.personal[0], back: back(t.library), label: fr ? 'Atelier' : 'Workshop' });
    assertClean();
    await page.context().close();
  });

  it('gives the focus to the new panel’s heading when the control that opened it is gone', async () => {
    const { page, assertClean } = await openView(browser, bundle.url, { language });
    await page.locator('.rail .scene-link').click();
    // The rail button stays: the focus stays on it.
    expect(await activeTag(page)).toBe('button.scene-link');
    await clickPanelButton(page, fr ? 'Corbeille' : 'Trash');
    await expect.poll(() => activeTag(page)).toBe('h2.panel-section-title');
    expect(await page.evaluate(() => document.activeElement!.textContent)).toBe(fr ? 'Corbeille' : 'Trash');
    // The back button stays in place: it keeps the focus.
    await page.locator('.library-link').click();
    expect(await activeTag(page)).toBe('button.library-link');
    // Plan → library: the library has no back button, so its heading takes the focus.
    await page.locator('.library-link').click();
    expect(await panelHeader(page)).toMatchObject({ heading: t.library, back: null });
    await expect.poll(() => activeTag(page)).toBe('h1.library-heading');
    // Library → join → back: the library heading again; into the plan, its selected tab.
    await clickPanelButton(page, fr ? 'Rejoindre un ouvrage…' : 'Join a work…');
    await expect.poll(() => activeTag(page)).toBe('h2.panel-section-title');
    assertClean();
    await page.context().close();
  });

  it('renames the work in the inline form, which hides the tabs and closes alone', async () => {
    const { page, assertClean } = await openView(browser, bundle.url, { language });
    await page.locator('.rail .scene-link').click();
    const title = page.locator('.panel-header .work-title');
    await expect(title.getAttribute('title')).resolves.toBe(t.rename);
    await title.click();
    const form = page.locator('#work-panel-content .inline-action.rename-dialog');
    await form.waitFor();
    expect(await panelHeader(page)).toMatchObject({ back: back(t.tabs[0]), tab: null, section: null, label: t.rename });
    await expect(page.locator('#work-panel-content').getAttribute('role')).resolves.toBe('region');
    await expect(form.locator('h2#scene-action-title').textContent()).resolves.toBe(t.rename);
    await expect(form.getAttribute('aria-labelledby')).resolves.toBe('scene-action-title');
    const field = await page.evaluate(() => {
      const input = document.activeElement as HTMLInputElement;
      return [input.name, input.value, input.selectionStart, input.selectionEnd, input.maxLength, input.required, input.autocomplete];
    });
    expect(field).toEqual(['title', t.work, 0, t.work.length, 160, true, 'off']);

    // Escape closes the form only; the focus returns to the title button.
    await page.keyboard.press('Escape');
    expect(await form.count()).toBe(0);
    expect(await panelHeader(page)).toMatchObject({ tab: t.tabs[0] });
    await expect.poll(() => activeTag(page)).toBe('button.work-title');
    // The back button closes it too.
    await title.click();
    await page.locator('.library-link').click();
    expect(await form.count()).toBe(0);
    expect(await panelHeader(page)).toMatchObject({ tab: t.tabs[0], back: back(t.library) });

    // A title is trimmed; a blank one changes nothing.
    await title.click();
    await page.keyboard.type('  Les Heures claires  ');
    await page.keyboard.press('Enter');
    expect(await form.count()).toBe(0);
    await expect.poll(() => harness(page, 'state').then((state) => state.title)).toBe('Les Heures claires');
    expect(await title.textContent()).toBe('Les Heures claires');
    expect(await page.locator('.writing-title').textContent()).toBe('Les Heures claires');
    expect(await page.locator('.rail .scene-link').getAttribute('aria-label')).toBe(`${t.workLabel}Les Heures claires`);
    await expect.poll(() => activeTag(page)).toBe('button.work-title');
    await title.click();
    await page.keyboard.type('   ');
    await page.keyboard.press('Enter');
    expect(await form.count()).toBe(0);
    expect((await harness(page, 'state')).title).toBe('Les Heures claires');
    assertClean();
    await page.context().close();
  });

  it('offers a choice in the inline form, shows ids without labels, and keeps Escape for the open menu', async () => {
    const { page, assertClean } = await openView(browser, bundle.url, { language, fixture: true });
    await page.locator('.rail .scene-link').click();
    await page.locator('#fixture-choice-form').click();
    const form = page.locator('.inline-action');
    await form.waitFor();
    expect(await activeTag(page)).toBe('button.select-trigger');
    await expect(form.locator('label span').first().textContent()).resolves.toBe('Saison');
    await expect(form.locator('.select-trigger').getAttribute('data-select-value')).resolves.toBe('s2');
    await page.keyboard.press('Enter');
    const menu = page.locator('.select-menu');
    await menu.waitFor();
    expect(await menu.locator('.select-option').allTextContents()).toEqual(['Saison 1', 'Saison 2✓', 's3']);
    // Escape closes the menu, not the form nor the panel.
    await page.keyboard.press('Escape');
    await expect.poll(() => menu.count()).toBe(0);
    expect(await form.count()).toBe(1);
    expect(await panelHeader(page)).not.toBeNull();
    // A choice with the mouse inside the form closes nothing either.
    await form.locator('.select-trigger').click();
    await menu.locator('.select-option', { hasText: 's3' }).click();
    await expect.poll(() => menu.count()).toBe(0);
    expect(await form.count()).toBe(1);
    await form.locator('button[type="submit"]').click();
    expect(await form.count()).toBe(0);
    expect(await page.evaluate(() => (window as unknown as { chosen: string }).chosen)).toBe('s3');
    expect(await panelHeader(page)).not.toBeNull();
    assertClean();
    await page.context().close();
  });
});

// The workshop itself, where only some areas are plugged in: no way into the slot may open an empty panel.
describe('the workshop’s panels', () => {
  // The buttons of the composed layouts that open another panel.
  const ONWARD = '.work-tools button, .library-commands button, .coauthor-invitation button, .coauthor-tools button, .settings-fold-body button, #work-panel-content > .prose-panel > .export-button';

  const contentText = (page: Page) => page.locator('#work-panel-content').evaluate((element) => (element as HTMLElement).innerText.trim());
  const openFold = async (page: Page) => {
    const fold = page.locator('details.settings-fold:not([open]) > .settings-fold-summary');
    if (await fold.count()) await fold.click();
  };
  const where = async (page: Page) => {
    const header = await panelHeader(page);
    return header && (header.section ?? header.tab ?? header.pressed ?? header.heading);
  };

  it('offers from the rail, the tabs, the layouts and the back buttons only panels that show something', async () => {
    const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
    const { page, assertClean } = await watchedPage(context);
    await page.goto(`${baseUrl()}/`);
    await page.locator('.editor-host .cm-content').waitFor();
    const seen = new Set<string>();
    const look = async (how: string) => {
      const name = `${how} → ${await where(page)}`;
      expect(await panelHeader(page), how).not.toBeNull();
      expect(await contentText(page), name).not.toBe('');
      seen.add(name);
    };
    // Each way in, and from the panel it opens, each onward button and the back button.
    const ways = await page.locator('.rail [aria-controls="work-panel"]').evaluateAll((buttons) => buttons.map((button) => button.className));
    expect(ways).toEqual(expect.arrayContaining(['scene-link', 'author-button']));
    for (const rail of ways) {
      const openRail = async () => {
        if (await panelHeader(page)) await page.keyboard.press('Escape');
        await page.locator(`.rail .${rail}`).click();
      };
      await openRail();
      await look(rail);
      const tabs = await page.locator('.panel-header [role="tab"], .panel-header .personal-tabs button').allTextContents();
      for (const tab of tabs.length ? tabs : [null]) {
        if (tab) {
          await page.locator('.panel-header [role="tab"], .panel-header .personal-tabs button').filter({ hasText: tab }).click();
          await look(`${rail} ${tab}`);
        }
        await openFold(page);
        const onward = await page.locator(ONWARD).allTextContents();
        for (const label of onward) {
          await page.locator(ONWARD).filter({ hasText: label }).first().click();
          await look(`${rail} ${tab ?? ''} ${label}`);
          if (await page.locator('.library-link').count()) {
            await page.locator('.library-link').click();
            await look(`${rail} ${tab ?? ''} ${label} ‹`);
          }
          await openRail();
          if (tab) await page.locator('.panel-header [role="tab"], .panel-header .personal-tabs button').filter({ hasText: tab }).click();
          await openFold(page);
        }
      }
    }
    expect(seen.size).toBeGreaterThan(4);
    // Ctrl+F opens no empty search panel: without one, the key stays the browser's.
    await page.keyboard.press('Escape');
    await page.locator('.editor-host .cm-content').click();
    await page.keyboard.press('Control+f');
    if (await panelHeader(page)) expect(await contentText(page)).not.toBe('');
    assertClean();
    await context.close();
  });

  it.each([
    ['fr', 'Les mises à jour se préparent automatiquement et s’appliquent à la prochaine ouverture.'],
    ['en', 'Updates prepare automatically and apply the next time you open Velm.'],
  ] as const)('shows the about panel of the web build under the personal tab “Velm” (%s)', async (language, note) => {
    const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
    await context.addInitScript((stored) => localStorage.setItem('velm.preferences.v1', stored), JSON.stringify({ language }));
    const { page, assertClean } = await watchedPage(context);
    await page.goto(`${baseUrl()}/`);
    await page.locator('.editor-host .cm-content').waitFor();
    await page.locator('.rail .author-button').click();
    await page.locator('.personal-tabs button', { hasText: 'Velm' }).click();
    expect(await panelHeader(page)).toMatchObject({ pressed: 'Velm', label: 'Velm', family: 'author' });
    expect(await page.locator('#work-panel-content .application-info .panel-feedback').textContent()).toBe(note);
    assertClean();
    await context.close();
  });
});
