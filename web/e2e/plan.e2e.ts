// The plan in Chromium over the main view: rows, the row menu and its keys, the move form, drag and
// drop with real pointer events, the plan's undo and the structure kind, in both languages.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { pageApi, shotPath, watchedPage, type WatchedPage } from './browser';
import type { OutlineSpec } from './pages/plan-entry';
import { testPage } from './testBundle';

const setup = testPage('e2e/pages/plan-entry.tsx');

type Outline = { kind: string; chapters: string[]; scenes: Record<string, string[]>; seasons: { title: string; episodes: string[] }[] };
type Api = {
  build(spec: OutlineSpec): void;
  outline(): Outline;
  changeId(): number;
  versions(): { kind: string; label: string }[];
  settled(): Promise<void>;
};
const call = pageApi<Api>('velmPlanTest');

const TEXTS = {
  fr: {
    options: 'Actions pour',
    sceneMenu: ['Déplacer…', 'Renommer', 'Mettre à la corbeille'],
    episodeMenu: ['Déplacer…', 'Renommer', 'Changer de saison'],
    heading: 'Déplacer… Suite',
    hint: 'Choisissez le chapitre et la position. Les textes restent intacts.',
    chapterHint: 'Choisissez la position dans ce groupe. Les textes restent intacts.',
    chapter: 'Chapitre',
    position: 'Position',
    end: 'À la fin',
    before: 'Avant Ouverture',
    confirm: 'Déplacer',
    cancel: 'Annuler',
    moved: 'Déplacement effectué.',
    undo: 'Annuler le déplacement',
    undone: 'Déplacement annulé.',
    drag: 'Déplacement en cours. Échap pour annuler.',
    failure: 'Déplacement impossible : le plan a changé. Aucun déplacement n’a été effectué.',
    structure: 'Organisation de l’ouvrage',
    kinds: ['Chapitres', 'Série', 'Mini-série'],
    firstSeason: 'Saison 1',
    words: '4 mots',
    newScene: 'Scène +',
    newChapter: 'Chapitre +',
    newEpisode: 'Épisode +',
    newSeason: 'Saison +',
    unassigned: 'Épisodes à classer',
    keepOne: 'Gardez au moins une scène active.',
  },
  en: {
    options: 'Actions for',
    sceneMenu: ['Move…', 'Rename', 'Move to trash'],
    episodeMenu: ['Move…', 'Rename', 'Move to season'],
    heading: 'Move… Suite',
    hint: 'Choose the chapter and position. All text remains intact.',
    chapterHint: 'Choose the position within this group. All text remains intact.',
    chapter: 'Chapter',
    position: 'Position',
    end: 'At the end',
    before: 'Before Ouverture',
    confirm: 'Move',
    cancel: 'Cancel',
    moved: 'Move completed.',
    undo: 'Undo the move',
    undone: 'Move undone.',
    drag: 'Moving. Escape to cancel.',
    failure: 'Unable to move: the plan has changed. No move was made.',
    structure: 'Work organization',
    kinds: ['Chapters', 'Series', 'Mini-series'],
    firstSeason: 'Season 1',
    words: '4 words',
    newScene: 'Scene +',
    newChapter: 'Chapter +',
    newEpisode: 'Episode +',
    newSeason: 'Season +',
    unassigned: 'Unassigned episodes',
    keepOne: 'Keep at least one active scene.',
  },
} as const;
type Language = keyof typeof TEXTS;

// "Premier" holds three scenes, "Second" one, "Vide" none.
const PROSE: OutlineSpec = {
  chapters: [
    { id: 'Premier', scenes: ['Ouverture', 'Suite', 'Fin'] },
    { id: 'Second', scenes: ['Autre'] },
    { id: 'Vide', scenes: [] },
  ],
};
// Two seasons: "Un" holds A and B, "Deux" holds C; D has no season.
const SERIES: OutlineSpec = {
  seasons: ['Un', 'Deux'],
  chapters: [
    { id: 'A', title: 'Arrivée', season: 'Un', scenes: ['a1', 'a2'] },
    { id: 'B', title: 'Bascule', season: 'Un', scenes: ['b1'] },
    { id: 'C', title: 'Crise', season: 'Deux', scenes: ['c1'] },
    { id: 'D', title: 'Détour', scenes: ['d1'] },
  ],
};

async function openPlan(spec: OutlineSpec, language: Language = 'fr', height = 900): Promise<WatchedPage> {
  const context = await setup.browser.newContext({ viewport: { width: 1400, height } });
  await context.addInitScript((stored) => localStorage.setItem('velm.preferences.v1', stored), JSON.stringify({ language, theme: 'light' }));
  const watched = await watchedPage(context);
  await watched.page.goto(`${setup.bundle.url}/`);
  await watched.page.locator('.editor-host .cm-content').waitFor();
  await call(watched.page, 'build', spec);
  await watched.page.locator('.rail .scene-link').click();
  await watched.page.locator('.work-plan [data-plan-chapter]').first().waitFor();
  return watched;
}

async function done(watched: WatchedPage) {
  watched.assertClean();
  await watched.page.context().close();
}

const plan = (page: Page) => page.locator('#work-panel-content .work-plan');
const dragging = (page: Page) => plan(page).getAttribute('data-plan-dragging');
const feedback = (page: Page) => page.locator('.plan-feedback').allTextContents();
const selectedScene = (page: Page) => page.locator('.scene-row.selected').getAttribute('data-plan-scene');
/** The middle of an element found by a selector built in the page, ids escaped there. */
const centreOf = (page: Page, selector: string) =>
  page.locator(selector).first().boundingBox().then((box) => ({ x: box!.x + box!.width / 2, y: box!.y + box!.height / 2 }));
const titleOf = (id: string) => `[data-plan-title-id="${id}"]`;

/** Presses on a title, moves in steps to the point, and leaves the pointer down there. */
async function dragTo(page: Page, from: string, to: { x: number; y: number }) {
  const start = await centreOf(page, titleOf(from));
  await page.mouse.move(start.x, start.y);
  await page.mouse.down();
  await page.mouse.move(to.x, to.y, { steps: 8 });
  await expect.poll(() => dragging(page)).toBe('true');
}

describe('the plan', () => {
  it('drags a scene into an empty chapter after 8 px, swallows the click, and undoes the move', async () => {
    const watched = await openPlan(PROSE);
    const { page } = watched;
    const initial = await call(page, 'outline');
    expect(await selectedScene(page)).toBe('Ouverture');

    // Under 8 px it is a plain click: the scene is selected, nothing moves.
    const suite = await centreOf(page, titleOf('Suite'));
    await page.mouse.move(suite.x, suite.y);
    await page.mouse.down();
    await page.mouse.move(suite.x + 5, suite.y + 5);
    expect(await dragging(page)).toBe('false');
    await page.mouse.up();
    await expect.poll(() => selectedScene(page)).toBe('Suite');
    const ouverture = await centreOf(page, titleOf('Ouverture'));
    await page.mouse.click(ouverture.x, ouverture.y);
    await expect.poll(() => selectedScene(page)).toBe('Ouverture');

    // Out and back onto its own place: a real drag whose drop changes nothing, and whose click is swallowed.
    const before = await call(page, 'changeId');
    await dragTo(page, 'Suite', { x: suite.x + 40, y: suite.y });
    await page.mouse.move(suite.x, suite.y, { steps: 4 });
    await page.mouse.up();
    await expect.poll(() => dragging(page)).toBe('false');
    expect(await selectedScene(page)).toBe('Ouverture');
    expect(await call(page, 'changeId')).toBe(before);
    expect(await feedback(page)).toEqual([]);

    // Into the empty chapter: the line sits 5 px above its add button.
    const add = (await page.locator('[data-plan-chapter="Vide"] .add-link').boundingBox())!;
    await dragTo(page, 'Suite', { x: add.x + 30, y: add.y + add.height / 2 });
    await expect.poll(() => page.locator('.plan-drop-line').count()).toBe(1);
    const line = (await page.locator('.plan-drop-line').boundingBox())!;
    expect(Math.abs(line.y - (add.y - 5))).toBeLessThan(1);
    expect(await page.locator('.plan-drag-preview').textContent()).toBe('Suite');
    expect(await page.locator('[data-plan-scene="Suite"]').getAttribute('class')).toContain('is-plan-drag-source');
    expect(await page.locator('.work-plan .sr-only[role="status"]').textContent()).toBe(TEXTS.fr.drag);
    await page.screenshot({ path: shotPath('plan-drag-empty-chapter.png') });
    await page.mouse.up();
    await expect.poll(() => call(page, 'outline').then((outline) => outline.scenes)).toEqual({ Premier: ['Ouverture', 'Fin'], Second: ['Autre'], Vide: ['Suite'] });
    expect(await feedback(page)).toEqual([TEXTS.fr.moved]);
    expect(await page.locator('.plan-drop-line, .plan-drag-preview').count()).toBe(0);
    expect(await selectedScene(page)).toBe('Ouverture');

    // Between two scenes of another chapter's rows: before the first whose middle lies below the pointer.
    const autre = (await page.locator('[data-plan-scene="Autre"]').boundingBox())!;
    await dragTo(page, 'Fin', { x: autre.x + 40, y: autre.y + 2 });
    await page.mouse.up();
    await expect.poll(() => call(page, 'outline').then((outline) => outline.scenes.Second)).toEqual(['Fin', 'Autre']);

    // The undo takes back the last move only, then the first.
    await page.locator('.plan-undo button').click();
    await expect.poll(() => call(page, 'outline').then((outline) => outline.scenes)).toEqual({ Premier: ['Ouverture', 'Fin'], Second: ['Autre'], Vide: ['Suite'] });
    expect(await feedback(page)).toEqual([TEXTS.fr.undone]);
    await page.locator('.plan-undo button').click();
    await expect.poll(() => call(page, 'outline')).toEqual(initial);
    await expect.poll(() => page.locator('.plan-undo').count()).toBe(0);
    await done(watched);
  });

  it('moves nothing for a drop outside every target, Escape, a secondary button or an open menu', async () => {
    const watched = await openPlan(PROSE);
    const { page } = watched;
    const initial = await call(page, 'outline');
    const before = await call(page, 'changeId');

    // Released over the editor, outside the plan.
    const editor = await centreOf(page, '.editor-host .cm-content');
    await dragTo(page, 'Suite', editor);
    expect(await page.locator('.plan-drop-line').count()).toBe(0);
    await page.mouse.up();
    await expect.poll(() => dragging(page)).toBe('false');

    // Escape ends the drag; the panel stays open.
    const autre = await centreOf(page, titleOf('Autre'));
    await dragTo(page, 'Suite', autre);
    await page.keyboard.press('Escape');
    await expect.poll(() => dragging(page)).toBe('false');
    await page.mouse.up();
    expect(await plan(page).count()).toBe(1);

    // A secondary button, or a pointer-down while a row menu is open, starts no drag.
    const suite = await centreOf(page, titleOf('Suite'));
    await page.mouse.move(suite.x, suite.y);
    await page.mouse.down({ button: 'right' });
    await page.mouse.move(autre.x, autre.y, { steps: 6 });
    expect(await dragging(page)).toBe('false');
    await page.mouse.up({ button: 'right' });
    await page.locator('[data-plan-more-id="Suite"]').click();
    await page.locator('.plan-menu').waitFor();
    await page.mouse.move(suite.x, suite.y);
    await page.mouse.down();
    await page.mouse.move(autre.x, autre.y, { steps: 6 });
    expect(await dragging(page)).toBe('false');
    await page.mouse.up();

    expect(await call(page, 'outline')).toEqual(initial);
    expect(await call(page, 'changeId')).toBe(before);
    expect(await feedback(page)).toEqual([]);
    await done(watched);
  });

  it('drags a scene into another season’s episode, and chapters only within their season', async () => {
    const watched = await openPlan(SERIES);
    const { page } = watched;
    const c1 = (await page.locator('[data-plan-scene="c1"]').boundingBox())!;
    await dragTo(page, 'a2', { x: c1.x + 40, y: c1.y + c1.height - 2 });
    await page.mouse.up();
    await expect.poll(() => call(page, 'outline').then((outline) => outline.scenes.C)).toEqual(['c1', 'a2']);

    // Over the other season's group an episode shows no line and drops nothing.
    const before = await call(page, 'outline');
    await dragTo(page, 'A', await centreOf(page, titleOf('C')));
    expect(await page.locator('.plan-drop-line').count()).toBe(0);
    await page.mouse.up();
    await expect.poll(() => dragging(page)).toBe('false');
    expect(await call(page, 'outline')).toEqual(before);

    // Within its season, before the first episode.
    const a = (await page.locator('[data-plan-chapter="A"]').boundingBox())!;
    await dragTo(page, 'B', { x: a.x + 60, y: a.y + 4 });
    await expect.poll(() => page.locator('.plan-drop-line').count()).toBe(1);
    await page.mouse.up();
    await expect.poll(() => call(page, 'outline').then((outline) => outline.chapters)).toEqual(['B', 'A', 'C', 'D']);
    await page.screenshot({ path: shotPath('plan-series.png') });
    await done(watched);
  });

  it('scrolls a long outline while the pointer is held near its bottom, the line following', async () => {
    const chapters = Array.from({ length: 40 }, (_, index) => ({ id: `Partie ${String.fromCharCode(65 + (index % 26))}${index}`, scenes: [`s${index}a`, `s${index}b`] }));
    const watched = await openPlan({ chapters }, 'fr', 700);
    const { page } = watched;
    // The panel slot is what scrolls.
    const content = page.locator('#work-panel');
    const box = (await content.boundingBox())!;
    const scrolled = () => content.evaluate((element) => element.scrollTop);
    expect(await scrolled()).toBe(0);
    await dragTo(page, 's0a', { x: box.x + box.width / 2, y: box.y + box.height - 10 });
    // Scrolled by frames while the pointer stays still, the line still under it over the outline.
    const line = () => page.locator('.plan-drop-line').count();
    await expect.poll(async () => (await scrolled()) > 200 && (await line()) === 1).toBe(true);
    await page.keyboard.press('Escape');
    await expect.poll(() => dragging(page)).toBe('false');
    await page.mouse.up();

    // Chapters far below are drawn in full once the panel scrolls near them.
    const last = page.locator('[data-plan-chapter="Partie N39"]');
    await content.evaluate((element) => (element.scrollTop = 0));
    await expect.poll(() => last.getAttribute('class')).toContain('plan-placeholder');
    await content.evaluate((element) => (element.scrollTop = element.scrollHeight));
    await expect.poll(() => last.getAttribute('class')).toBe('chapter');

    // A menu opened on a row at the bottom of the panel opens above its button.
    await page.locator('[data-plan-chapter="Partie E30"]').evaluate((element) => element.scrollIntoView({ block: 'end' }));
    const more = page.locator('[data-plan-more-id="s30a"]');
    // Chapters drawn around it change heights above it; it must stay at the bottom for two frames
    // (within a pixel: the layout's fractions round either way).
    const gapBelow = () =>
      more.evaluate(
        (element) =>
          new Promise<number>((resolve) => {
            element.scrollIntoView({ block: 'end' });
            requestAnimationFrame(() =>
              requestAnimationFrame(() => resolve(Math.round(document.getElementById('work-panel')!.getBoundingClientRect().bottom - element.getBoundingClientRect().bottom))),
            );
          }),
      );
    await expect.poll(async () => Math.abs(await gapBelow()) <= 1).toBe(true);
    const at = (await more.boundingBox())!;
    await page.mouse.click(at.x + at.width / 2, at.y + at.height / 2);
    await page.locator('.plan-menu').waitFor();
    const menu = (await page.locator('.plan-menu').boundingBox())!;
    const button = (await more.boundingBox())!;
    expect(menu.y + menu.height).toBeLessThanOrEqual(button.y);
    // Its right edge is the button's, kept 8 px inside the panel content.
    const inner = (await page.locator('#work-panel-content').boundingBox())!;
    expect(Math.abs(menu.x + menu.width - Math.min(button.x + button.width, inner.x + inner.width - 8))).toBeLessThan(1);
    expect(menu.y).toBeGreaterThanOrEqual(box.y + 8 - 0.5);
    await page.screenshot({ path: shotPath('plan-menu-above.png') });
    await done(watched);
  });

  it('opens the menu of a chapter whose id holds `"]` and a newline, walks it with the keys and moves it by the form', async () => {
    const odd = 'Fin "]\nsuite\\';
    const watched = await openPlan({ chapters: [{ id: odd, scenes: ['x1'] }, { id: 'Calme', scenes: ['y1'] }] });
    const { page } = watched;
    const opener = (id: string) =>
      page.evaluate((id) => {
        const found = document.querySelector<HTMLElement>(`[data-plan-more-id="${CSS.escape(id)}"][data-plan-more-kind="chapter"]`)!;
        const box = found.getBoundingClientRect();
        return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
      }, id);
    const focusedMore = () => page.evaluate(() => (document.activeElement as HTMLElement | null)?.dataset.planMoreId ?? null);
    const focusedItem = () => page.evaluate(() => (document.activeElement?.getAttribute('role') === 'menuitem' ? document.activeElement.textContent : null));

    const at = await opener(odd);
    await page.mouse.click(at.x, at.y);
    await page.locator('.plan-menu').waitFor();
    expect(await page.locator('.plan-menu').getAttribute('aria-label')).toBe(`Actions pour ${odd}`);
    expect(await focusedItem()).toBe('Déplacer…');
    for (const [key, item] of [['ArrowDown', 'Renommer'], ['ArrowDown', 'Déplacer…'], ['ArrowUp', 'Renommer'], ['Home', 'Déplacer…'], ['End', 'Renommer']] as const) {
      await page.keyboard.press(key);
      expect(await focusedItem()).toBe(item);
    }
    // Escape closes the menu only: the panel stays, the button has the focus.
    await page.keyboard.press('Escape');
    await expect.poll(() => page.locator('.plan-menu').count()).toBe(0);
    expect(await focusedMore()).toBe(odd);
    expect(await plan(page).count()).toBe(1);

    // A pointer-down outside closes it.
    await page.keyboard.press('Enter');
    await page.locator('.plan-menu').waitFor();
    await page.locator('.series-settings legend').click();
    await expect.poll(() => page.locator('.plan-menu').count()).toBe(0);

    // The move form, by the keyboard, to the end of the work.
    await page.mouse.click(at.x, at.y);
    await page.keyboard.press('Enter');
    const form = page.locator('.plan-move-dialog');
    await form.waitFor();
    expect(await form.locator('#plan-move-note').textContent()).toBe(TEXTS.fr.chapterHint);
    expect(await form.locator('[data-select-name="plan-move-position"]').textContent()).toContain(TEXTS.fr.end);
    await form.locator('button[type="submit"]').click();
    await expect.poll(() => call(page, 'outline').then((outline) => outline.chapters)).toEqual(['Calme', odd]);
    await expect.poll(() => page.locator('.plan-move-dialog').count()).toBe(0);
    await expect.poll(focusedMore).toBe(odd);
    expect(await feedback(page)).toEqual([TEXTS.fr.moved]);
    await done(watched);
  });

  it('adds scenes, episodes and seasons and renames through the inline forms; those are not moves to undo', async () => {
    const watched = await openPlan(SERIES);
    const { page } = watched;
    const inline = page.locator('#work-panel-content .rename-dialog');
    const submit = async (value: string) => {
      await inline.locator('input[name="title"]').fill(value);
      await inline.locator('button[type="submit"]').click();
    };
    // A new scene lands at the end of its chapter and is selected.
    await page.locator('[data-plan-chapter="C"] .add-link').click();
    expect(await inline.locator('h2').textContent()).toBe('Scène');
    await submit('  Rebond ');
    await page.locator('[data-plan-scene]', { hasText: 'Rebond' }).waitFor();
    expect((await call(page, 'outline')).scenes.C).toEqual(['c1', 'Rebond']);
    await expect.poll(() => page.locator('.scene-row.selected .plan-title').textContent()).toBe('Rebond');

    // An episode in the second season, then a third season.
    await page.locator('[data-plan-group] > .add-chapter').nth(1).click();
    await submit('Dénouement');
    await expect.poll(() => call(page, 'outline').then((outline) => outline.seasons[1].episodes)).toEqual(['C', 'Dénouement']);
    await page.locator('.add-season').click();
    await submit('Trois');
    await expect.poll(() => page.locator('.season-heading h2').allTextContents()).toEqual(['Un', 'Deux', 'Trois', 'Épisodes à classer']);
    // An empty season keeps its heading and its add button.
    expect(await page.locator('[data-plan-group]').nth(2).locator('.add-chapter').count()).toBe(1);

    // A season cannot take another's title; the form stays open and nothing changes.
    await page.locator('.season-heading .plan-rename').first().click();
    expect(await inline.locator('input[name="title"]').inputValue()).toBe('Un');
    await submit('Deux');
    await expect.poll(() => page.locator('.notice').count()).toBe(1);
    expect(await inline.count()).toBe(1);
    await submit('Premier temps');
    await expect.poll(() => page.locator('.season-heading h2').first().textContent()).toBe('Premier temps');

    // The unassigned episode goes to the third season through its menu.
    await page.locator('[data-plan-more-id="D"]').click();
    await page.locator('.plan-menu [role="menuitem"]', { hasText: 'Changer de saison' }).click();
    await inline.locator('[data-select-name="title"]').click();
    await page.locator('.select-menu .select-option', { hasText: 'Trois' }).click();
    await inline.locator('button[type="submit"]').click();
    await expect.poll(() => call(page, 'outline').then((outline) => outline.seasons.map((season) => season.episodes))).toEqual([['A', 'B'], ['C', 'Dénouement'], ['D']]);
    expect(await page.locator('.season-heading h2').allTextContents()).toEqual(['Premier temps', 'Deux', 'Trois']);
    expect(await page.locator('.plan-undo').count()).toBe(0);
    await page.screenshot({ path: shotPath('plan-series-added.png') });
    await done(watched);
  });

  it('switches to a series with one first season, and each switch keeps one moment', async () => {
    const watched = await openPlan(PROSE);
    const { page } = watched;
    const chooser = page.locator('.plan-controls .series-settings');
    const pressed = () => chooser.locator('[aria-pressed="true"]').textContent();
    const versions = () => call(page, 'versions');
    const kept = (await versions()).length;
    const choose = async (label: string, count: number) => {
      await chooser.locator('button', { hasText: new RegExp(`^${label}$`) }).click();
      await expect.poll(() => versions().then((list) => list.length)).toBe(count);
      await expect.poll(pressed).toBe(label);
      await expect.poll(() => chooser.locator('button:disabled').count()).toBe(0);
    };
    await choose('Série', kept + 1);
    expect((await versions())[0]).toEqual({ kind: 'manual', label: TEXTS.fr.structure });
    expect((await call(page, 'outline')).seasons).toEqual([{ title: 'Saison 1', episodes: ['Premier', 'Second', 'Vide'] }]);
    expect(await page.locator('.season-heading h2').allTextContents()).toEqual(['Saison 1']);
    await choose('Chapitres', kept + 2);
    expect((await call(page, 'outline')).kind).toBe('chapters');
    await choose('Mini-série', kept + 3);
    await choose('Série', kept + 4);
    expect((await call(page, 'outline')).seasons).toEqual([{ title: 'Saison 1', episodes: ['Premier', 'Second', 'Vide'] }]);
    // Choosing the current kind again does nothing.
    await chooser.locator('button', { hasText: /^Série$/ }).click();
    await call(page, 'settled');
    expect((await versions()).length).toBe(kept + 4);
    await done(watched);
  });
});

describe.each(['fr', 'en'] as const)('the plan’s texts in %s', (language) => {
  const t = TEXTS[language];
  it('shows the rows, the menu, the move form, the feedback and the undo in the interface language', async () => {
    const watched = await openPlan(PROSE, language);
    const { page } = watched;
    expect(await page.locator('[data-plan-chapter="Premier"] > .chapter-heading .plan-word-count').textContent()).toBe(`${3 * 4} ${t.words.split(' ')[1]}`);
    expect(await page.locator('[data-plan-scene="Suite"] .plan-word-count').textContent()).toBe(t.words);
    expect(await page.locator('[data-plan-chapter="Vide"] .add-link').textContent()).toBe(t.newScene);
    expect(await page.locator('.work-plan > [data-plan-group] > .add-chapter').textContent()).toBe(t.newChapter);
    expect(await page.locator('.series-settings legend').textContent()).toBe(t.structure);
    expect(await page.locator('.series-settings .choices button').allTextContents()).toEqual(t.kinds);

    await page.locator('[data-plan-more-id="Suite"]').click();
    expect(await page.locator('.plan-menu [role="menuitem"]').allTextContents()).toEqual(t.sceneMenu);
    expect(await page.locator('[data-plan-more-id="Suite"]').getAttribute('aria-label')).toBe(`${t.options} Suite`);
    await page.locator('.plan-menu [role="menuitem"]').first().click();
    const form = page.locator('.plan-move-dialog');
    expect(await form.locator('h2').textContent()).toBe(t.heading);
    expect(await form.locator('#plan-move-note').textContent()).toBe(t.hint);
    expect(await form.locator('label').allTextContents()).toEqual([expect.stringContaining(t.chapter), expect.stringContaining(t.position)]);
    expect(await form.locator('.dialog-actions button').allTextContents()).toEqual([t.confirm, t.cancel]);

    // Into "Second", before its first scene… then back to the start of "Premier".
    await form.locator('[data-select-name="plan-move-chapter"]').click();
    await page.locator('.select-menu .select-option', { hasText: 'Second' }).click();
    await form.locator('[data-select-name="plan-move-position"]').click();
    const options = await page.locator('.select-menu .select-option').allTextContents();
    expect(options.map((option) => option.replace(/✓$/, ''))).toEqual([`${t.before.split(' ')[0]} Autre`, t.end]);
    await page.locator('.select-menu .select-option').first().click();
    await form.locator('button[type="submit"]').click();
    await expect.poll(() => call(page, 'outline').then((outline) => outline.scenes.Second)).toEqual(['Suite', 'Autre']);
    expect(await feedback(page)).toEqual([t.moved]);
    expect(await page.locator('.plan-undo button').textContent()).toBe(t.undo);
    await page.locator('.plan-undo button').click();
    await expect.poll(() => call(page, 'outline').then((outline) => outline.scenes.Premier)).toEqual(['Ouverture', 'Suite', 'Fin']);
    expect(await feedback(page)).toEqual([t.undone]);

    // Moving onto its own place shows nothing new.
    await page.locator('[data-plan-more-id="Fin"]').click();
    await page.locator('.plan-menu [role="menuitem"]').first().click();
    await form.locator('button[type="submit"]').click();
    await expect.poll(() => form.count()).toBe(0);
    expect(await feedback(page)).toEqual([t.undone]);

    // The drag's status.
    await dragTo(page, 'Suite', await centreOf(page, titleOf('Autre')));
    expect(await page.locator('.work-plan .sr-only[role="status"]').textContent()).toBe(t.drag);
    await page.keyboard.press('Escape');
    await page.mouse.up();

    // Trashing down to the last active scene is refused with its own text.
    for (const scene of ['Ouverture', 'Suite', 'Fin']) {
      await page.locator(`[data-plan-more-id="${scene}"]`).click();
      await page.locator('.plan-menu [role="menuitem"]').last().click();
      await page.locator(`[data-plan-scene="${scene}"]`).waitFor({ state: 'detached' });
    }
    await page.locator('[data-plan-more-id="Autre"]').click();
    await page.locator('.plan-menu [role="menuitem"]').last().click();
    await expect.poll(() => page.locator('.notice').textContent()).toContain(t.keepOne);
    await done(watched);
  });

  it('shows a series with its seasons, the unassigned group and the season texts', async () => {
    const watched = await openPlan(SERIES, language);
    const { page } = watched;
    expect(await page.locator('.season-heading h2').allTextContents()).toEqual(['Un', 'Deux', t.unassigned]);
    const adds = await page.locator('.work-plan .add-chapter').allTextContents();
    expect(adds).toEqual([t.newEpisode, t.newEpisode, t.newSeason]);
    await page.locator('[data-plan-more-id="A"]').click();
    expect(await page.locator('.plan-menu [role="menuitem"]').allTextContents()).toEqual(t.episodeMenu);
    await page.keyboard.press('Escape');

    // A season moves through its form, before the first one.
    await page.locator('[data-plan-more-kind="season"]').last().click();
    await page.locator('.plan-menu [role="menuitem"]').first().click();
    const form = page.locator('.plan-move-dialog');
    expect(await form.locator('#plan-move-note').textContent()).toBe(t.chapterHint);
    await form.locator('[data-select-name="plan-move-position"]').click();
    await page.locator('.select-menu .select-option').first().click();
    await form.locator('button[type="submit"]').click();
    await expect.poll(() => page.locator('.season-heading h2').allTextContents()).toEqual(['Deux', 'Un', t.unassigned]);
    expect(await feedback(page)).toEqual([t.moved]);
    await page.screenshot({ path: shotPath(`plan-series-${language}.png`) });
    await done(watched);
  });
});
