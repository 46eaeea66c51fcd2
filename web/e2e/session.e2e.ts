// The progress counter in Chromium: the compact counter, its details and the panel `session` follow
// the typing, the target and the trash, share one open flag, and count minutes under a held clock.
import { beforeAll, describe, expect, it } from 'vitest';
import { mkdir } from 'node:fs/promises';
import type { Page } from 'playwright-core';
import { testPage } from './testBundle';
import { harness, openView, type Language } from './mainView';
import { shotPath } from './browser';

// Screenshots kept for looking at.
const SHOTS = shotPath('session');

const setup = testPage('e2e/pages/main-view-entry.tsx');
beforeAll(() => mkdir(SHOTS, { recursive: true }));
const open = (options: Parameters<typeof openView>[2]) => openView(setup.browser, setup.bundle.url, options);

const T = {
  fr: {
    words: 'mots',
    today: 'Cette séance',
    work: 'Ouvrage',
    delta: 'Mots de la séance',
    goal: 'Repère de mots',
    optional: 'facultatif',
    invalid: 'Choisir un entier de 1 à 100 000, ou laisser vide.',
    age: 'Ouverte depuis',
    Words: 'Mots',
    scenes: 'Scènes',
    note: 'Mots ajoutés moins mots retirés depuis l’ouverture de l’ouvrage.',
    show: 'Afficher le compteur',
  },
  en: {
    words: 'words',
    today: 'This session',
    work: 'Work',
    delta: 'Session words',
    goal: 'Word target',
    optional: 'optional',
    invalid: 'Choose a whole number from 1 to 100,000, or leave blank.',
    age: 'Open for',
    Words: 'Words',
    scenes: 'Scenes',
    note: 'Words added minus words removed since opening the work.',
    show: 'Show counter',
  },
} as const;

const button = (page: Page) => page.locator('.session-counter > button');
const summary = (page: Page) => button(page).textContent();

/** The definition lists of the details or of the panel, as [term, description] pairs per list. */
const lists = (page: Page, selector: string) =>
  page.evaluate((selector) => {
    const root = document.querySelector(selector);
    if (!root) return null;
    return [...root.querySelectorAll('dl')].map((list) =>
      [...list.querySelectorAll(':scope > div')].map((row) => [
        row.querySelector('dt')!.textContent,
        row.querySelector('dd input') ? `[${(row.querySelector('dd input') as HTMLInputElement).value}]` : row.querySelector('dd')!.textContent,
      ]),
    );
  }, selector);
const details = (page: Page) => lists(page, '#session-counter-details');
const panel = (page: Page) => lists(page, '.session-panel');
const alertText = (page: Page) => page.locator('.session-panel [role="alert"]').allTextContents();
const checkbox = (page: Page) => page.locator('.counter-setting input[type="checkbox"]');

async function typeInManuscript(page: Page, text: string) {
  await page.locator('.writing-area .cm-content').click();
  await page.keyboard.press('End');
  await page.keyboard.type(text);
}

describe.each(['fr', 'en'] as const)('progress counter (%s)', (language: Language) => {
  const t = T[language];

  it('follows the typing in the compact counter, its details and the panel, against a valid target only', async () => {
    const { page, assertClean } = await open({ language });
    expect(await summary(page)).toBe(`0 ${t.words} ⌃`);
    await expect(button(page).getAttribute('aria-controls')).resolves.toBe('session-counter-details');
    await expect(button(page).getAttribute('aria-expanded')).resolves.toBe('false');
    expect(await details(page)).toBeNull();

    await typeInManuscript(page, 'Il pleut encore');
    await expect.poll(() => summary(page)).toBe(`+3 ${t.words} ⌃`);
    await button(page).click();
    await expect(button(page).getAttribute('aria-expanded')).resolves.toBe('true');
    expect(await summary(page)).toBe(`+3 ${t.words} ⌄`);
    await expect(page.locator('#session-counter-details').getAttribute('aria-label')).resolves.toBe(t.today);
    expect(await details(page)).toEqual([
      [
        [t.delta, '+3'],
        [t.goal, '—'],
        [t.age, '0 min'],
        [t.work, `3 ${t.words}`],
      ],
    ]);
    // The details follow each key.
    await typeInManuscript(page, ' ce soir');
    await expect.poll(() => details(page)).toEqual([
      [
        [t.delta, '+5'],
        [t.goal, '—'],
        [t.age, '0 min'],
        [t.work, `5 ${t.words}`],
      ],
    ]);

    // The panel, from the rail: its switch is the compact counter's open flag.
    await page.locator('.rail .word-count').click();
    expect(await page.locator('.session-panel .session-group-title').allTextContents()).toEqual([t.today, t.work]);
    expect(await panel(page)).toEqual([
      [
        [t.delta, '+5'],
        [`${t.goal} ${t.optional}`, '[]'],
        [t.age, '0 min'],
      ],
      [
        [t.Words, '5'],
        [t.scenes, '1'],
      ],
    ]);
    expect(await page.locator('.session-panel .session-note').textContent()).toBe(t.note);
    expect(await page.locator('.counter-setting').textContent()).toBe(` ${t.show}`);
    await expect(checkbox(page).isChecked()).resolves.toBe(true);
    await checkbox(page).uncheck();
    await expect(button(page).getAttribute('aria-expanded')).resolves.toBe('false');
    expect(await details(page)).toBeNull();
    await checkbox(page).check();
    expect(await details(page)).not.toBeNull();

    // The goal field, and the target as typed: an invalid one stays in the field and is ignored.
    const goal = page.locator('#session-goal');
    expect(
      await goal.evaluate((input: HTMLInputElement) => ({
        label: input.labels?.[0]?.textContent,
        placeholder: input.placeholder,
        title: input.title,
        mode: input.inputMode,
        max: input.maxLength,
        description: document.getElementById(input.getAttribute('aria-describedby')!)?.textContent,
      })),
    ).toEqual({ label: t.goal, placeholder: '—', title: t.optional, mode: 'numeric', max: 6, description: t.optional });
    const cases: [string, string, string, string | null][] = [
      // typed, field value, summary, goal in the details (null: the target is invalid)
      ['500', '500', `+5 / 500 ${t.words} ⌄`, '500'],
      ['0', '0', `+5 ${t.words} ⌄`, null],
      ['1.5', '1.5', `+5 ${t.words} ⌄`, null],
      // A seventh digit cannot be typed.
      ['1234567', '123456', `+5 ${t.words} ⌄`, null],
      ['000100', '000100', `+5 / 100 ${t.words} ⌄`, '100'],
    ];
    for (const [typed, value, text, shown] of cases) {
      await goal.fill('');
      await goal.pressSequentially(typed);
      await expect(goal.inputValue()).resolves.toBe(value);
      expect(await summary(page)).toBe(text);
      expect((await details(page))![0][1]).toEqual([t.goal, shown ?? '—']);
      await expect(goal.getAttribute('aria-invalid')).resolves.toBe(shown === null ? 'true' : null);
      expect(await alertText(page)).toEqual(shown === null ? [t.invalid] : []);
    }

    // The panel holds typed text, so a click into the manuscript leaves it open while the words follow.
    await typeInManuscript(page, ' encore');
    await expect.poll(() => panel(page).then((groups) => groups?.[1][0])).toEqual([t.Words, '6']);
    expect((await panel(page))![0][0]).toEqual([t.delta, '+6']);
    expect(await summary(page)).toBe(`+6 / 100 ${t.words} ⌄`);
    await page.screenshot({ path: `${SHOTS}/panel-${language}.png` });

    // The compact counter's button folds the details and unticks the panel's switch.
    await button(page).click();
    await expect(checkbox(page).isChecked()).resolves.toBe(false);
    expect(await details(page)).toBeNull();
    assertClean();
    await page.context().close();
  });

  it('lowers words, scenes and the difference when a scene goes to the trash', async () => {
    const { page, assertClean } = await open({ language });
    await harness(page, 'addScenes', ['Deux', 'Trois'], 'Un deux trois quatre');
    await expect.poll(() => summary(page)).toBe(`+8 ${t.words} ⌃`);
    await page.locator('.rail .word-count').click();
    expect(await panel(page)).toEqual([
      [
        [t.delta, '+8'],
        [`${t.goal} ${t.optional}`, '[]'],
        [t.age, '0 min'],
      ],
      [
        [t.Words, '8'],
        [t.scenes, '3'],
      ],
    ]);
    await harness(page, 'trashScene', 'Trois');
    await expect.poll(() => summary(page)).toBe(`+4 ${t.words} ⌃`);
    expect((await panel(page))![0][0]).toEqual([t.delta, '+4']);
    expect((await panel(page))![1]).toEqual([
      [t.Words, '4'],
      [t.scenes, '2'],
    ]);
    assertClean();
    await page.context().close();
  });

  it('gives a negative difference, without a sign of its own, when older text is deleted', async () => {
    const { page, assertClean } = await open({ language, defer: true });
    await harness(page, 'setFirstText', 'Il pleut encore sur la ville');
    await harness(page, 'mount');
    await page.locator('.editor-host .cm-content').waitFor();
    expect(await summary(page)).toBe(`0 ${t.words} ⌃`);
    await page.locator('.writing-area .cm-content').click();
    await page.keyboard.press('ControlOrMeta+a');
    await page.keyboard.press('Backspace');
    await expect.poll(() => summary(page)).toBe(`-6 ${t.words} ⌃`);
    await page.keyboard.type('Pluie');
    await expect.poll(() => summary(page)).toBe(`-5 ${t.words} ⌃`);
    await button(page).click();
    expect((await details(page))![0]).toEqual([
      [t.delta, '-5'],
      [t.goal, '—'],
      [t.age, '0 min'],
      [t.work, `1 ${t.words}`],
    ]);
    await page.screenshot({ path: `${SHOTS}/details-${language}.png` });
    assertClean();
    await page.context().close();
  });

  it('keeps the minutes at 0 through the first minute and advances them once a minute', async () => {
    const loaded = Date.UTC(2030, 0, 7, 9, 0, 0);
    const { page, assertClean } = await open({ language, defer: true, clock: loaded });
    // The view starts on a held clock, so its start is known to the millisecond.
    const started = loaded + 10 * 60_000;
    await page.clock.pauseAt(started);
    await harness(page, 'mount');
    await page.clock.runFor(1_000);
    await page.locator('.editor-host .cm-content').waitFor();
    await button(page).click();
    await page.locator('.rail .word-count').click();
    const minutes = async () => [(await details(page))![0][2][1], (await panel(page))![0][2][1]];
    for (const [until, shown] of [
      [59_000, '0 min'],
      [60_000, '1 min'],
      [119_999, '1 min'],
      [120_000, '2 min'],
    ] as const) {
      const now = await page.evaluate(() => Date.now());
      await page.clock.runFor(started + until - now);
      await expect.poll(minutes).toEqual([shown, shown]);
    }
    // The compact summary shows no time.
    expect(await summary(page)).toBe(`0 ${t.words} ⌄`);
    assertClean();
    await page.context().close();
  });
});
