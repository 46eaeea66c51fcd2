// The main view's rules in Chromium: Escape, clicks outside the panel, Ctrl+F, the one notice, the
// empty manuscript and its new scene, the trash, undo and the neighbouring scenes.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { execFileSync } from 'node:child_process';
import { chromium, type Browser, type Page } from 'playwright-core';
import { launch } from './browser';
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
    prefsFailed: 'Les réglages ne peuvent pas être conservés.',
    narrow: 'Étroite',
    medium: 'Moyenne',
    close: 'Fermer',
    search: 'Recherche',
    emptyWork: 'Toutes les scènes sont dans la corbeille.',
    openTrash: 'Voir la corbeille',
    startScene: 'Créer une scène',
    sceneTitle: 'Première scène',
    restore: 'Restaurer',
    chapter: 'Chapitre I',
    titleRequired: 'Choisissez un titre pour la scène.',
    emptyTrash: 'Aucune scène dans la corbeille.',
  },
  en: {
    prefsFailed: 'Settings could not be saved.',
    narrow: 'Narrow',
    medium: 'Medium',
    close: 'Close',
    search: 'Search',
    emptyWork: 'All scenes are in the trash.',
    openTrash: 'Open the trash',
    startScene: 'Create a scene',
    sceneTitle: 'First scene',
    restore: 'Restore',
    chapter: 'Chapter I',
    titleRequired: 'Choose a scene title.',
    emptyTrash: 'No scenes in the trash.',
  },
} as const;

const isOpen = async (page: Page) => (await panelHeader(page)) !== null;
const notice = (page: Page) =>
  page.evaluate(() => [...document.querySelectorAll('.notice')].map((element) => [element.getAttribute('role'), element.querySelector('.notice-text')!.textContent]));

async function openPlan(page: Page) {
  if ((await panelHeader(page))?.tab === null || !(await isOpen(page))) {
    if (await isOpen(page)) await page.locator('.panel-close').click();
    await page.locator('.rail .scene-link').click();
  }
  await page.locator('.test-fixture').waitFor();
}

/** A notice from a refused preference store: the settings panel with storage refusing writes. */
async function raiseNotice(page: Page, language: Language, width: 'narrow' | 'medium' = 'narrow') {
  await harness(page, 'failPreferences', true);
  if ((await panelHeader(page))?.pressed === null || !(await isOpen(page))) await page.locator('.rail .author-button').click();
  await page.locator('.settings button', { hasText: T[language][width] }).click();
  // The view stores after it renders: the refusal must last until then.
  await page.locator('.notice').waitFor();
  await harness(page, 'failPreferences', false);
}

/** The middle of the manuscript's first line, a spot of text in the writing area. */
async function textSpot(page: Page) {
  const box = (await page.locator('.editor-host .cm-line').first().boundingBox())!;
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

describe.each(['fr', 'en'] as const)('Escape (%s)', (language: Language) => {
  const t = T[language];

  it('closes the panel and clears the notice, except where a form, menu or drag owns the key', async () => {
    const { page, assertClean } = await openView(browser, bundle.url, { language, fixture: true });
    // No panel: the notice alone goes.
    await raiseNotice(page, language);
    await page.locator('.panel-close').click();
    expect(await notice(page)).toEqual([['alert', t.prefsFailed]]);
    await page.keyboard.press('Escape');
    expect(await notice(page)).toEqual([]);

    // A panel and a notice: both go, and the manuscript takes the focus.
    await raiseNotice(page, language, 'medium');
    await page.locator('.settings button', { hasText: t.medium }).focus();
    await page.keyboard.press('Escape');
    expect(await isOpen(page)).toBe(false);
    expect(await notice(page)).toEqual([]);
    expect(await activeTag(page)).toBe('div.cm-content');

    // [what owns Escape, how to make it, how to undo it]
    const owners: [string, (page: Page) => Promise<void>, (page: Page) => Promise<void>][] = [
      ['the plan’s row menu', (p) => p.locator('#fixture-menu').click(), (p) => p.locator('#fixture-menu').click()],
      ['a drag in the plan', (p) => p.locator('#fixture-drag').click(), (p) => p.locator('#fixture-drag').click()],
      [
        'an open select menu',
        async (p) => {
          await p.locator('#fixture-select').click();
          await p.locator('.select-menu').waitFor();
        },
        async (p) => expect.poll(() => p.locator('.select-menu').count()).toBe(0),
      ],
    ];
    for (const [owner, make, undo] of owners) {
      await openPlan(page);
      await make(page);
      await page.keyboard.press('Escape');
      expect(await isOpen(page), owner).toBe(true);
      await undo(page);
      await page.locator('.fixture-text').focus().catch(() => undefined);
      await page.keyboard.press('Escape');
      expect(await isOpen(page), `${owner}, once gone`).toBe(false);
    }
    // The close button says which key closes too.
    await openPlan(page);
    await expect(page.locator('.panel-close').getAttribute('aria-keyshortcuts')).resolves.toBe('Escape');
    await expect(page.locator('.panel-close').getAttribute('aria-label')).resolves.toBe(t.close);
    assertClean();
    await page.context().close();
  });
});

describe.each(['fr', 'en'] as const)('clicks outside the panel (%s)', (language: Language) => {
  it('close the panel only on a plain click on empty surface or into the manuscript', async () => {
    const { page, assertClean } = await openView(browser, bundle.url, { language, fixture: true });
    await harness(page, 'setFirstText', 'La pluie tombait depuis le matin sur les toits de la ville basse.');
    const panelBlank = async (p: Page) => {
      const box = (await p.locator('.panel').boundingBox())!;
      await p.mouse.click(box.x + box.width - 6, box.y + box.height - 6);
    };
    // [case, set-up, the click, does the panel close]
    const cases: [string, (p: Page) => Promise<void>, (p: Page) => Promise<void>, boolean][] = [
      ['blank background of the panel', async () => {}, panelBlank, true],
      ['the panel’s own text', async () => {}, (p) => p.locator('.fixture-text').click(), false],
      ['a label', async () => {}, (p) => p.locator('.test-fixture label').click({ position: { x: 2, y: 2 } }), false],
      ['an element with a tab index', async () => {}, (p) => p.locator('#fixture-focusable').click(), false],
      ['an element with the role button', async () => {}, (p) => p.locator('#fixture-role').click(), false],
      ['the secondary button in the manuscript', async () => {}, async (p) => p.mouse.click(...Object.values(await textSpot(p)) as [number, number], { button: 'right' }), false],
      ['the manuscript text', async () => {}, async (p) => p.mouse.click(...Object.values(await textSpot(p)) as [number, number]), true],
      ['the blank rail', async () => {}, async (p) => p.mouse.click(18, 12), true],
      [
        'a drag that selects manuscript text',
        async () => {},
        async (p) => {
          const spot = await textSpot(p);
          await p.mouse.move(spot.x - 120, spot.y);
          await p.mouse.down();
          await p.mouse.move(spot.x + 60, spot.y, { steps: 5 });
          await p.mouse.up();
        },
        false,
      ],
      ['text typed into a panel field', (p) => p.locator('#fixture-input').fill('Nom'), async (p) => p.mouse.click(...Object.values(await textSpot(p)) as [number, number]), false],
      [
        'a panel field typed into and emptied again',
        async (p) => {
          await p.locator('#fixture-input').fill('Nom');
          await p.locator('#fixture-input').fill('  ');
        },
        async (p) => p.mouse.click(...Object.values(await textSpot(p)) as [number, number]),
        true,
      ],
      ['text typed into a search field', (p) => p.locator('#fixture-search').fill('pluie'), async (p) => p.mouse.click(...Object.values(await textSpot(p)) as [number, number]), true],
      ['a read-only field holding a code', (p) => p.locator('#fixture-code').click(), async (p) => p.mouse.click(...Object.values(await textSpot(p)) as [number, number]), false],
      ['a busy element', (p) => p.locator('#fixture-busy').click(), async (p) => p.mouse.click(...Object.values(await textSpot(p)) as [number, number]), false],
      ['an open modal dialog', (p) => p.locator('#fixture-dialog').click(), async (p) => p.mouse.click(...Object.values(await textSpot(p)) as [number, number]), false],
      [
        'a select option chosen with the mouse',
        async (p) => {
          await p.locator('#fixture-select').click();
          await p.locator('.select-menu').waitFor();
        },
        (p) => p.locator('.select-menu .select-option', { hasText: language === 'fr' ? 'Troisième' : 'Troisième' }).click(),
        false,
      ],
      [
        'the manuscript while a select menu is open',
        async (p) => {
          await p.locator('#fixture-select').click();
          await p.locator('.select-menu').waitFor();
        },
        async (p) => p.mouse.click(...Object.values(await textSpot(p)) as [number, number]),
        false,
      ],
    ];
    for (const [name, setUp, click, closes] of cases) {
      if (await isOpen(page)) await page.locator('.panel-close').click();
      await page.locator('.rail .scene-link').click();
      await page.locator('.test-fixture').waitFor();
      await setUp(page);
      await click(page);
      expect(await isOpen(page), name).toBe(!closes);
      if (closes) expect(await activeTag(page), name).toBe('div.cm-content');
      // Leave no menu, dialog or busy mark for the next case.
      await page.evaluate(() => getSelection()?.removeAllRanges());
      if (await page.locator('.select-menu').count()) await page.keyboard.press('Escape');
      if (await page.locator('#fixture-modal').count()) await page.locator('#fixture-modal button').click();
      if (await page.locator('#fixture-busy[aria-busy="true"]').count()) await page.locator('#fixture-busy').click();
    }
    // The option chosen with the mouse was taken.
    await page.locator('.rail .scene-link').click().catch(() => undefined);
    assertClean();
    await page.context().close();
  });

  it('do not close it on a click on a scrollbar', async () => {
    // Headless Chromium hides scrollbars unless told otherwise; this case needs real ones.
    const shown = await chromium.launch({
      executablePath: process.env.CHROMIUM_PATH || execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim(),
      args: ['--disable-gpu', '--no-first-run', '--disable-background-networking'],
      ignoreDefaultArgs: ['--hide-scrollbars'],
    });
    try {
      const { page, assertClean } = await openView(shown, bundle.url, { language, fixture: true, height: 420 });
      await page.locator('.rail .scene-link').click();
      const bar = (selector: string) =>
        page.locator(selector).evaluate((element: HTMLElement) => {
          const box = element.getBoundingClientRect();
          return { x: box.left + element.clientWidth + (element.offsetWidth - element.clientWidth) / 2, y: box.top + 20, width: element.offsetWidth - element.clientWidth };
        });
      for (const selector of ['#fixture-scroller', '#work-panel']) {
        const spot = await bar(selector);
        expect(spot.width, selector).toBeGreaterThan(0);
        await page.mouse.click(spot.x, spot.y);
        expect(await isOpen(page), selector).toBe(true);
      }
      // Beside the scrollbar, the same box's blank inside closes the panel.
      const box = (await page.locator('#fixture-scroller').boundingBox())!;
      await page.mouse.click(box.x + 10, box.y + 20);
      expect(await isOpen(page)).toBe(false);
      assertClean();
      await page.context().close();
    } finally {
      await shown.close();
    }
  });

  it('keeps the choice made with the mouse in a select menu', async () => {
    const { page, assertClean } = await openView(browser, bundle.url, { language, fixture: true });
    await page.locator('.rail .scene-link').click();
    await page.locator('#fixture-select').click();
    await page.locator('.select-menu .select-option', { hasText: 'Troisième' }).click();
    await expect.poll(() => page.locator('#fixture-choice').textContent()).toBe('c');
    expect(await isOpen(page)).toBe(true);
    assertClean();
    await page.context().close();
  });
});

describe.each(['fr', 'en'] as const)('Ctrl+F (%s)', (language: Language) => {
  const t = T[language];

  it('opens the search from the manuscript and leaves the browser’s search to panel fields and typed panels', async () => {
    const { page, assertClean } = await openView(browser, bundle.url, { language, fixture: true });
    // Heard after the view's own listener, in the capture phase: the view stops the key it takes.
    await page.evaluate(() => {
      const seen: boolean[] = [];
      (window as unknown as { findKeys: boolean[] }).findKeys = seen;
      window.addEventListener('keydown', (event) => event.key === 'f' && seen.push(event.defaultPrevented), true);
    });
    const pressed = async () => {
      await page.keyboard.press('Control+f');
      return page.evaluate(() => (window as unknown as { findKeys: boolean[] }).findKeys.at(-1));
    };
    await page.locator('.editor-host .cm-content').click();
    expect(await pressed()).toBe(true);
    expect(await panelHeader(page)).toMatchObject({ section: t.search, family: 'work' });

    // Inside a field of the open panel: the browser's own.
    await page.locator('.panel-close').click();
    await page.locator('.rail .scene-link').click();
    await page.locator('#fixture-input').click();
    expect(await pressed()).toBe(false);
    expect((await panelHeader(page))?.section).toBe(null);
    // With typed text in the panel, even from the manuscript.
    await page.keyboard.type('x');
    await page.locator('.editor-host .cm-content').focus();
    expect(await pressed()).toBe(false);
    expect((await panelHeader(page))?.section).toBe(null);
    // A quiet panel gives way to the search.
    await page.locator('#fixture-input').fill('');
    await page.locator('.panel-close').click();
    await page.locator('.rail .scene-link').click();
    await page.locator('.editor-host .cm-content').focus();
    expect(await pressed()).toBe(true);
    expect((await panelHeader(page))?.section).toBe(t.search);
    assertClean();
    await page.context().close();
  });
});

describe.each(['fr', 'en'] as const)('the notice (%s)', (language: Language) => {
  const t = T[language];

  it('shows one notice, cleared by its button and by the next successful small change', async () => {
    const { page, assertClean } = await openView(browser, bundle.url, { language });
    await raiseNotice(page, language);
    expect(await notice(page)).toEqual([['alert', t.prefsFailed]]);
    await expect(page.locator('.notice-close').getAttribute('aria-label')).resolves.toBe(t.close);
    expect(await page.locator('.notice-close').textContent()).toBe('×');
    await page.locator('.notice-close').click();
    expect(await notice(page)).toEqual([]);

    // Only the latest: a refused scene title replaces the settings notice.
    await raiseNotice(page, language, 'medium');
    await page.locator('.panel-close').click();
    await harness(page, 'trashAll');
    await page.locator('.empty-manuscript button', { hasText: t.startScene }).click();
    await page.keyboard.type('   ');
    await page.keyboard.press('Enter');
    expect(await notice(page)).toEqual([['alert', t.titleRequired]]);
    // The form stays open after a failure.
    expect(await page.locator('.inline-action').count()).toBe(1);
    await page.keyboard.press('Escape');

    // The text language is a small change of the view: its success clears the notice.
    await page.locator('.library-link').click().catch(() => undefined);
    if ((await panelHeader(page))?.tab === null) await page.locator('.rail .scene-link').click();
    expect(await notice(page)).toEqual([['alert', t.titleRequired]]);
    const choices = page.locator('.manuscript-language button');
    expect(await choices.evaluateAll((buttons) => buttons.map((b) => `${b.textContent}=${b.getAttribute('aria-pressed')}`))).toEqual(
      language === 'fr' ? ['Français=true', 'English=false'] : ['Français=false', 'English=true'],
    );
    await choices.filter({ hasText: language === 'fr' ? 'English' : 'Français' }).click();
    expect(await notice(page)).toEqual([]);
    expect(await choices.evaluateAll((buttons) => buttons.map((b) => b.getAttribute('aria-pressed')))).toEqual(
      language === 'fr' ? ['false', 'true'] : ['true', 'false'],
    );
    assertClean();
    await page.context().close();
  });
});

describe.each(['fr', 'en'] as const)('empty manuscript and trash (%s)', (language: Language) => {
  const t = T[language];

  it('shows the empty-manuscript notice, restores from the trash and returns to the editor', async () => {
    const { page, assertClean } = await openView(browser, bundle.url, { language });
    await page.locator('body').click({ position: { x: 700, y: 700 } });
    await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    await harness(page, 'trashAll');
    await page.locator('.empty-manuscript').waitFor();
    expect(await page.locator('.writing-location, .manuscript-opening, .editor-host').count()).toBe(0);
    await expect.poll(() => page.evaluate(() => document.activeElement?.textContent)).toBe(t.emptyWork);

    // The assistant needs a scene: it offers the same ways out as the writing area.
    await page.locator('.rail .author-button').click();
    await page.locator('.personal-tabs button', { hasText: 'Assistant' }).click();
    expect(await page.locator('#work-panel-content .empty-manuscript h2').textContent()).toBe(t.emptyWork);
    await page.locator('#work-panel-content .empty-manuscript button', { hasText: t.openTrash }).click();
    expect((await panelHeader(page))?.section).toBe(language === 'fr' ? 'Corbeille' : 'Trash');
    await page.locator('.panel-close').click();

    await page.locator('.writing-area .empty-manuscript button', { hasText: t.openTrash }).click();
    const row = page.locator('.trash-row');
    expect(await row.locator('span').allTextContents()).toEqual([t.sceneTitle]);
    await expect(row.locator('button').getAttribute('aria-label')).resolves.toBe(`${t.restore} ${t.sceneTitle}`);
    await row.locator('button').click();
    expect(await isOpen(page)).toBe(false);
    await page.locator('.editor-host .cm-content').waitFor();
    expect(await page.locator('.writing-location-scene').textContent()).toBe(t.sceneTitle);
    expect((await harness(page, 'state')).scenes.map((scene) => scene.trashed)).toEqual([false]);
    await page.locator('.rail .scene-link').click();
    await page.locator('#work-panel-content button', { hasText: language === 'fr' ? 'Corbeille' : 'Trash' }).click();
    expect(await page.locator('#work-panel-content p').textContent()).toBe(t.emptyTrash);
    assertClean();
    await page.context().close();
  });

  it('creates a scene in a work without chapters, refusing a blank title first', async () => {
    const { page, assertClean } = await openView(browser, bundle.url, { language });
    await harness(page, 'trashAll', true);
    await page.locator('.empty-manuscript button', { hasText: t.startScene }).click();
    const form = page.locator('#work-panel-content .inline-action');
    await form.waitFor();
    await expect(form.locator('h2').textContent()).resolves.toBe(t.startScene);
    expect((await panelHeader(page))?.back).toBe(`‹ ${language === 'fr' ? 'Plan' : 'Outline'}`);
    await page.keyboard.type('  ');
    await page.keyboard.press('Enter');
    expect(await notice(page)).toEqual([['alert', t.titleRequired]]);
    await page.locator('.inline-action input').fill('Départ');
    await page.keyboard.press('Enter');
    await page.locator('.editor-host .cm-content').waitFor();
    expect(await isOpen(page)).toBe(false);
    expect(await notice(page)).toEqual([]);
    const state = await harness(page, 'state');
    expect(state.chapterTitles).toEqual([t.chapter]);
    expect(state.scenes.filter((scene) => !scene.trashed).map((scene) => scene.title)).toEqual(['Départ']);
    expect(await page.locator('.writing-location-scene').textContent()).toBe('Départ');
    // The new, empty scene takes the focus for writing.
    await expect.poll(() => activeTag(page)).toBe('div.cm-content');
    await page.keyboard.type('Il était une fois');
    await expect.poll(() => harness(page, 'state').then((s) => s.scenes.find((scene) => scene.title === 'Départ')!.text)).toBe('Il était une fois');
    assertClean();
    await page.context().close();
  });
});

describe.each(['fr', 'en'] as const)('jumps from a panel (%s)', (language: Language) => {
  const changed = language === 'fr' ? 'Texte modifié. Relancez la recherche.' : 'Text changed. Search again.';
  const missing = language === 'fr' ? 'Passage indisponible — extrait conservé' : 'Passage unavailable — excerpt kept';

  it('goes to a search hit or a passage in another scene, and refuses what changed or is gone', async () => {
    const { page, assertClean } = await openView(browser, bundle.url, { language, fixture: true });
    await harness(page, 'addScenes', ['Deuxième'], 'Texte suivant dans la scène.');
    const selected = () => page.evaluate(() => getSelection()?.toString());
    const jump = async (button: string) => {
      if (!(await isOpen(page))) await page.locator('.rail .scene-link').click();
      await page.locator(`#${button}`).click();
    };
    // A hit whose work has not changed: its scene, its range selected, the editor focused.
    await jump('fixture-hit');
    expect(await isOpen(page)).toBe(false);
    expect(await page.locator('.writing-location-scene').textContent()).toBe('Deuxième');
    await expect.poll(selected).toBe('suiva');
    expect(await activeTag(page)).toBe('div.cm-content');
    // The work changed since the search: nothing moves.
    await page.locator('.writing-location button').nth(0).click();
    await jump('fixture-hit-stale');
    expect(await notice(page)).toEqual([['alert', changed]]);
    expect(await page.locator('.writing-location-scene').textContent()).not.toBe('Deuxième');
    // The text between the offsets is not the hit's any more: the scene opens, the range is not selected.
    await jump('fixture-hit-wrong');
    expect(await page.locator('.writing-location-scene').textContent()).toBe('Deuxième');
    await expect.poll(() => notice(page)).toEqual([['alert', changed]]);
    expect(await selected()).toBe('');
    // A passage without anchor opens its scene at the start; an anchor no one can resolve is missing.
    await page.locator('.notice-close').click();
    await page.locator('.writing-location button').nth(0).click();
    await jump('fixture-passage');
    expect(await page.locator('.writing-location-scene').textContent()).toBe('Deuxième');
    expect(await notice(page)).toEqual([]);
    await jump('fixture-passage-anchor');
    await expect.poll(() => notice(page)).toEqual([['alert', missing]]);
    await page.locator('.notice-close').click();
    await jump('fixture-passage-trashed');
    expect(await notice(page)).toEqual([['alert', missing]]);
    expect(await isOpen(page)).toBe(true);
    assertClean();
    await page.context().close();
  });
});

describe('writing around the editor', () => {
  it('undoes and redoes from the rail, and steps to the neighbouring scenes', async () => {
    const { page, assertClean } = await openView(browser, bundle.url, { language: 'fr' });
    const undo = page.locator('.undo-group button').nth(0);
    const redo = page.locator('.undo-group button').nth(1);
    expect([await undo.isDisabled(), await redo.isDisabled()]).toEqual([true, true]);
    await page.locator('.editor-host .cm-content').click();
    await page.keyboard.type('Une phrase');
    await expect.poll(() => undo.isDisabled()).toBe(false);
    await undo.click();
    await expect.poll(() => harness(page, 'state').then((state) => state.scenes[0].text)).toBe('');
    await expect.poll(() => redo.isDisabled()).toBe(false);
    await redo.click();
    await expect.poll(() => harness(page, 'state').then((state) => state.scenes[0].text)).toBe('Une phrase');

    await harness(page, 'addScenes', ['Deuxième', 'Troisième'], 'Texte suivant.');
    const previous = page.locator('.writing-location button').nth(0);
    const next = page.locator('.writing-location button').nth(1);
    expect([await previous.isDisabled(), await next.isDisabled()]).toEqual([true, false]);
    await next.click();
    expect(await page.locator('.writing-location-scene').textContent()).toBe('Deuxième');
    await next.click();
    expect(await page.locator('.writing-location-scene').textContent()).toBe('Troisième');
    expect(await next.isDisabled()).toBe(true);
    // Stepping closes an open panel.
    await page.locator('.rail .scene-link').click();
    await previous.click();
    expect(await page.locator('.writing-location-scene').textContent()).toBe('Deuxième');
    expect(await isOpen(page)).toBe(false);
    // The opening header follows the scene: a scene break inside a chapter.
    expect(await page.locator('.manuscript-opening .scene-break').count()).toBe(1);
    assertClean();
    await page.context().close();
  });

  it.each([
    ['screenplay-sample-v1', 'prose', 'fountain'],
    ['literary-sample-v1', 'fountain', 'prose'],
  ])('takes the format of the sample %s and keeps it', async (example, before, after) => {
    const stored = { language: 'fr', theme: 'light', focus: 'all', format: before, measure: 66 };
    const { page, assertClean } = await openView(browser, bundle.url, { language: 'fr', example, stored });
    await expect.poll(() => page.evaluate(() => JSON.parse(localStorage.getItem('velm.preferences.v1')!).format)).toBe(after);
    expect(await page.locator('.editor-host').getAttribute('class')).toBe(after === 'fountain' ? 'editor-host screenplay' : 'editor-host');
    expect(await page.locator('.manuscript-opening').count()).toBe(after === 'prose' ? 1 : 0);
    assertClean();
    await page.context().close();
  });

  it('applies the preferences to the page and the view', async () => {
    const { page, assertClean } = await openView(browser, bundle.url, { language: 'en' });
    await page.locator('.rail .author-button').click();
    await page.locator('.settings button', { hasText: 'Zen' }).click();
    await page.locator('.settings button', { hasText: 'Sepia' }).click();
    await page.locator('.settings button', { hasText: 'Medium' }).click();
    await page.locator('.settings button', { hasText: 'Français' }).click();
    expect(await page.locator('.atelier').getAttribute('class')).toBe('atelier zen-mode');
    expect(await page.locator('.atelier').getAttribute('style')).toContain('--measure: 58');
    expect(await page.evaluate(() => [document.documentElement.dataset.theme, document.documentElement.lang])).toEqual(['sepia', 'fr']);
    expect(JSON.parse((await page.evaluate(() => localStorage.getItem('velm.preferences.v1')))!)).toEqual({
      language: 'fr',
      theme: 'sepia',
      focus: 'zen',
      format: 'prose',
      measure: 58,
    });
    // The interface language also names the manuscript text and the panel.
    expect(await panelHeader(page)).toMatchObject({ heading: 'Auteur', pressed: 'Espace' });
    await expect(page.locator('.editor-host .cm-content').getAttribute('aria-label')).resolves.toBe('Texte du manuscrit');
    assertClean();
    await page.context().close();
  });
});
