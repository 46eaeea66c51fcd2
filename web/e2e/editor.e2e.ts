import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { launch, watchedPage, type WatchedPage } from './browser';
import { serveTestBundle, type TestBundle } from './testBundle';

let browser: Browser;
let bundle: TestBundle;
beforeAll(async () => {
  [browser, bundle] = await Promise.all([launch(), serveTestBundle('e2e/pages/editor-entry.tsx')]);
});
afterAll(async () => {
  await browser?.close();
  await bundle?.close();
});

interface EditorState {
  doc: string | null;
  words: number | null;
  fresh: number | null;
  anchor: number | null;
  head: number | null;
  focused: boolean;
  views: number;
  shared: string;
  saveState: string;
}

type Api = {
  set(change: Record<string, unknown>): void;
  presence(on: boolean): void;
  cursor(): unknown;
  state(): EditorState;
  journalTexts(): string[];
  stopCapturing(): void;
  outsideInsert(index: number, text: string): void;
  select(anchor: number, head?: number): void;
  actions(): string[];
  setAuthor(author: string): void;
};

async function call<K extends keyof Api>(page: Page, name: K, ...args: Parameters<Api[K]>): Promise<Awaited<ReturnType<Api[K]>>> {
  return page.evaluate(
    ([method, params]) => (globalThis as unknown as { velmEditorTest: Record<string, (...a: unknown[]) => unknown> }).velmEditorTest[method](...params),
    [name, args] as [string, unknown[]],
  ) as Promise<Awaited<ReturnType<Api[K]>>>;
}

/** Two frames later: decorations and reconfigurations are drawn. */
const frames = (page: Page) => page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));

async function open(params: Record<string, string> = {}): Promise<WatchedPage> {
  const context = await browser.newContext();
  const watched = await watchedPage(context);
  await watched.page.emulateMedia({ reducedMotion: 'reduce' });
  await watched.page.goto(`${bundle.url}/?${new URLSearchParams(params)}`);
  await watched.page.locator('body[data-ready="true"] .cm-content').waitFor();
  return watched;
}

async function done(watched: WatchedPage) {
  watched.assertClean();
  await watched.page.context().close();
}

const lines = (page: Page) =>
  page.locator('.cm-line').evaluateAll((all) =>
    all.map((line) => ({ classes: line.className.replace('cm-line', '').trim(), opacity: getComputedStyle(line).opacity })),
  );

describe('ManuscriptEditor in Chromium', () => {
  it('sends typing through the Writer to the journal, and shows outside changes with the right count', async () => {
    const watched = await open({ text: '' });
    const { page } = watched;
    await page.locator('.cm-content').click();
    await page.keyboard.type('Il était une fois');
    await page.keyboard.press('Enter');
    await page.keyboard.insertText('Noël à l’été, c’est-à-dire');
    let state = await call(page, 'state');
    expect(state.doc).toBe('Il était une fois\nNoël à l’été, c’est-à-dire');
    expect(state.shared).toBe(state.doc);
    expect(state.words).toBe(8);
    expect(await call(page, 'journalTexts')).toEqual([state.doc, 'Seconde scène.']);

    await call(page, 'outsideInsert', 0, 'Oui. ');
    state = await call(page, 'state');
    expect(state.doc).toBe('Oui. Il était une fois\nNoël à l’été, c’est-à-dire');
    expect(state.words).toBe(state.fresh);

    await call(page, 'journalTexts');
    await page.reload();
    await page.locator('body[data-ready="true"] .cm-content').waitFor();
    expect((await call(page, 'state')).doc).toBe('Oui. Il était une fois\nNoël à l’été, c’est-à-dire');
    await done(watched);
  });

  it('keeps carriage returns of the shared text as they are, so typing lands where the cursor is', async () => {
    const watched = await open({ text: 'Ligne\r\nSuite\rFin' });
    const { page } = watched;
    await page.locator('.cm-content').click();
    await page.keyboard.press('Control+End');
    await page.keyboard.type('!');
    let state = await call(page, 'state');
    expect(state.shared).toBe('Ligne\r\nSuite\rFin!');
    expect(state.doc).toBe(state.shared);

    // Pasted line breaks arrive as line feeds.
    await page.locator('.cm-content').evaluate((content) => {
      const data = new DataTransfer();
      data.setData('text/plain', 'a\r\nb\rc');
      content.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    });
    state = await call(page, 'state');
    expect(state.shared).toBe('Ligne\r\nSuite\rFin!a\nb\nc');
    expect(await call(page, 'journalTexts')).toEqual([state.shared, 'Seconde scène.']);
    await done(watched);
  });

  it('undoes with the keys and the buttons through the Writer’s undo manager, down to nothing left', async () => {
    const watched = await open({ text: '' });
    const { page } = watched;
    const undo = page.getByRole('button', { name: 'Annuler' });
    const redo = page.getByRole('button', { name: 'Rétablir' });
    const doc = async () => (await call(page, 'state')).doc;
    expect(await undo.isDisabled()).toBe(true);
    expect(await redo.isDisabled()).toBe(true);

    await page.locator('.cm-content').click();
    await page.keyboard.type('abc');
    await call(page, 'stopCapturing');
    await page.keyboard.type('def');
    expect(await undo.isEnabled()).toBe(true);
    await page.keyboard.press('Control+z');
    expect(await doc()).toBe('abc');
    await undo.click();
    expect(await doc()).toBe('');
    expect(await undo.isDisabled()).toBe(true);
    expect(await redo.isEnabled()).toBe(true);

    await redo.click();
    expect(await doc()).toBe('abc');
    await page.locator('.cm-content').focus();
    await page.keyboard.press('Control+Shift+Z');
    expect(await doc()).toBe('abcdef');
    expect(await redo.isDisabled()).toBe(true);
    await page.keyboard.press('Control+z');
    await page.keyboard.press('Control+y');
    expect(await doc()).toBe('abcdef');
    // The undo brings the cursor back to where the undone text was typed.
    await page.keyboard.press('Control+z');
    expect(await call(page, 'state')).toMatchObject({ doc: 'abc', head: 3 });
    expect(await call(page, 'journalTexts')).toEqual(['abc', 'Seconde scène.']);
    await done(watched);
  });

  it('starts the line after an indented one at its first column, for Enter and Shift+Enter', async () => {
    const watched = await open({ text: '' });
    const { page } = watched;
    await page.locator('.cm-content').click();
    await page.keyboard.type('    abc');
    await page.keyboard.press('Enter');
    await page.keyboard.type('x');
    await page.keyboard.press('Shift+Enter');
    await page.keyboard.type('y');
    expect((await call(page, 'state')).doc).toBe('    abc\nx\ny');
    await done(watched);
  });

  it('selects with the keyboard, draws the selection and replaces it by typing', async () => {
    const watched = await open({ text: 'Bonjour le monde' });
    const { page } = watched;
    await page.locator('.cm-content').click();
    await page.keyboard.press('Control+End');
    for (let i = 0; i < 5; i += 1) await page.keyboard.press('Shift+ArrowLeft');
    expect(await call(page, 'state')).toMatchObject({ anchor: 16, head: 11 });
    expect(await page.locator('.cm-selectionBackground').count()).toBeGreaterThan(0);
    await page.keyboard.type('Z');
    expect((await call(page, 'state')).doc).toBe('Bonjour le Z');
    await page.keyboard.press('Control+Backspace');
    expect((await call(page, 'state')).doc).toBe('Bonjour le ');
    await done(watched);
  });

  it('dims the other lines in the focus modes and reconfigures the running view', async () => {
    const long = Array.from({ length: 60 }, (_, i) => `mot${i}`).join(' ');
    const watched = await open({ text: `Premier paragraphe.\n${long}\nTroisième paragraphe.` });
    const { page } = watched;
    await call(page, 'select', 30);
    expect((await lines(page)).map((line) => line.opacity)).toEqual(['1', '1', '1']);

    await call(page, 'set', { mode: 'paragraph' });
    await frames(page);
    expect(await lines(page)).toEqual([
      { classes: 'paragraph-muted', opacity: '0.35' },
      { classes: '', opacity: '1' },
      { classes: 'paragraph-muted', opacity: '0.35' },
    ]);
    // The bright paragraph wraps over several rows and stays bright as a whole.
    const rows = await page.locator('.cm-line').nth(1).evaluate((line) => (line as HTMLElement).offsetHeight > 60);
    expect(rows).toBe(true);

    await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'dark'));
    expect((await lines(page)).map((line) => line.opacity)).toEqual(['0.45', '1', '0.45']);

    await call(page, 'select', 2);
    await frames(page);
    expect((await lines(page)).map((line) => line.classes)).toEqual(['', 'paragraph-muted', 'paragraph-muted']);

    await call(page, 'set', { mode: 'zen' });
    await frames(page);
    expect(await lines(page)).toEqual([
      { classes: '', opacity: '1' },
      { classes: 'paragraph-zen', opacity: '0.18' },
      { classes: 'paragraph-zen', opacity: '0.18' },
    ]);
    expect(await page.locator('.atelier.zen-mode').count()).toBe(1);

    await call(page, 'set', { mode: 'all' });
    await frames(page);
    expect((await lines(page)).map((line) => line.classes)).toEqual(['', '', '']);
    expect((await call(page, 'state')).views).toBe(1);
    await done(watched);
  });

  it('classes screenplay lines in the fountain format and follows format changes and edits', async () => {
    const text = 'INT. MAISON - JOUR\n\nMARIE\n(doucement)\nBonjour.\n\nCut to:';
    const watched = await open({ text, format: 'fountain' });
    const { page } = watched;
    const classes = async () => (await lines(page)).map((line) => line.classes);
    expect(await page.locator('.editor-host.screenplay').count()).toBe(1);
    expect(await classes()).toEqual(['fountain-heading', '', 'fountain-character', 'fountain-parenthetical', 'fountain-dialogue', '', '']);
    const font = await page.locator('.cm-content').evaluate((content) => getComputedStyle(content).fontFamily);
    expect(font).toContain('IBM Plex Mono');
    // Indents as fractions of the line box: character 32% left, parenthetical 25/20%, dialogue 18% both sides.
    const indents = await page.locator('.cm-line').evaluateAll((all) =>
      all.slice(2, 5).map((line) => {
        const style = getComputedStyle(line);
        const width = line.getBoundingClientRect().width;
        return [parseFloat(style.paddingLeft) / width, parseFloat(style.paddingRight) / width].map((part) => Math.round(part * 100));
      }),
    );
    expect(indents).toEqual([
      [32, 0],
      [25, 20],
      [18, 18],
    ]);

    await call(page, 'set', { format: 'prose' });
    await frames(page);
    expect(await page.locator('.editor-host.screenplay').count()).toBe(0);
    expect(await classes()).toEqual(['', '', '', '', '', '', '']);

    await call(page, 'set', { format: 'fountain' });
    await frames(page);
    expect(await classes()).toEqual(['fountain-heading', '', 'fountain-character', 'fountain-parenthetical', 'fountain-dialogue', '', '']);

    // Deleting the empty line joins the heading to the speech: the whole block is read again.
    await page.locator('.cm-content').click();
    await call(page, 'select', 19);
    await page.keyboard.press('Backspace');
    await frames(page);
    expect(await classes()).toEqual(['fountain-character', 'fountain-dialogue', 'fountain-parenthetical', 'fountain-dialogue', '', '']);
    expect((await call(page, 'state')).views).toBe(1);
    await done(watched);
  });

  it('labels the editing surface and updates its label and language in place', async () => {
    const watched = await open({ text: 'Texte.' });
    const { page } = watched;
    const attributes = () =>
      page.locator('.cm-content').evaluate((content) =>
        Object.fromEntries(['aria-label', 'aria-multiline', 'lang', 'spellcheck', 'autocapitalize', 'contenteditable'].map((name) => [name, content.getAttribute(name)])),
      );
    expect(await attributes()).toEqual({
      'aria-label': 'Texte du manuscrit',
      'aria-multiline': 'true',
      lang: 'fr',
      spellcheck: 'true',
      autocapitalize: 'sentences',
      contenteditable: 'true',
    });
    await call(page, 'set', { label: 'Manuscript text', language: 'en' });
    await frames(page);
    expect(await attributes()).toMatchObject({ 'aria-label': 'Manuscript text', lang: 'en' });
    await call(page, 'set', { language: undefined });
    await frames(page);
    expect(await attributes()).toMatchObject({ lang: 'fr' });
    expect((await call(page, 'state')).views).toBe(1);
    await done(watched);
  });

  it('keeps the cursor when the view is rebuilt for the same scene, publishes it while focused and starts another scene at its beginning', async () => {
    const watched = await open({ text: 'Une phrase assez longue.' });
    const { page } = watched;
    await page.locator('.cm-content').click();
    await call(page, 'select', 4, 10);
    await call(page, 'presence', true);
    await frames(page);
    expect(await call(page, 'state')).toMatchObject({ views: 2, anchor: 4, head: 10 });

    await page.locator('.cm-content').focus();
    await frames(page);
    expect(await call(page, 'cursor')).not.toBeNull();
    await page.locator('button.outside').focus();
    expect(await call(page, 'cursor')).toBeNull();

    await call(page, 'set', { scene: 1 });
    await frames(page);
    expect(await call(page, 'state')).toMatchObject({ views: 3, doc: 'Seconde scène.', anchor: 0, head: 0 });
    await done(watched);
  });

  it('takes the focus on an empty scene unless a panel is open', async () => {
    const free = await open({ text: '' });
    await free.page.waitForFunction(() => document.activeElement?.classList.contains('cm-content'));
    await done(free);

    const withPanel = await open({ text: '', panel: '1' });
    await frames(withPanel.page);
    await frames(withPanel.page);
    expect(await withPanel.page.evaluate(() => document.activeElement === document.body)).toBe(true);
    await done(withPanel);
  });
});

describe('writing-area pieces', () => {
  const pieces = (page: Page) =>
    page.evaluate(() => {
      const text = (selector: string) => document.querySelector(selector)?.textContent ?? null;
      const bar = document.querySelector('.writing-location');
      const buttons = bar ? [...bar.querySelectorAll('button')] : [];
      return {
        titlePage: text('.manuscript-opening .manuscript-title-page'),
        heading: text('.manuscript-opening h2'),
        sceneBreak: document.querySelector('.manuscript-opening .scene-break')?.getAttribute('aria-hidden') ?? null,
        bar: bar && [bar.getAttribute('role'), bar.getAttribute('aria-label')],
        place: [text('.writing-location-chapter'), text('.writing-location-separator'), text('.writing-location-scene')],
        buttons: buttons.map((button) => [button.textContent, button.title, button.getAttribute('aria-label'), button.disabled]),
      };
    });

  it('opens the manuscript with its title page and chapter, and later scenes with a break', async () => {
    const watched = await open({ text: 'Début.' });
    const { page } = watched;
    expect(await pieces(page)).toEqual({
      titlePage: 'Essai',
      heading: 'Chapitre I',
      sceneBreak: null,
      bar: ['group', 'Position dans l’ouvrage'],
      place: ['Chapitre I', '·', 'Scène 1'],
      buttons: [
        ['‹', 'Scène précédente', 'Scène précédente', true],
        ['›', 'Scène suivante', 'Scène suivante', false],
      ],
    });
    await call(page, 'setAuthor', 'Anne Autrice');
    await call(page, 'set', { ui: 'en' });
    await frames(page);
    expect(await pieces(page)).toMatchObject({ titlePage: 'EssaiAnne Autrice', heading: 'Chapter I', bar: ['group', 'Place in the work'] });

    await page.getByRole('button', { name: 'Next scene' }).click();
    await frames(page);
    expect(await pieces(page)).toMatchObject({
      titlePage: null,
      heading: null,
      sceneBreak: 'true',
      place: ['Chapter I', '·', 'Scene 2'],
      buttons: [
        ['‹', 'Previous scene', 'Previous scene', false],
        ['›', 'Next scene', 'Next scene', true],
      ],
    });
    expect((await call(page, 'state')).doc).toBe('Seconde scène.');
    await done(watched);
  });

  it('shows the empty-manuscript notice with its two actions', async () => {
    const watched = await open({ text: 'Début.' });
    const { page } = watched;
    await call(page, 'set', { empty: true });
    const notice = page.getByRole('region', { name: 'Toutes les scènes sont dans la corbeille.' });
    await notice.waitFor();
    expect(await notice.locator('h2').getAttribute('tabindex')).toBe('-1');
    expect(await notice.locator('p').textContent()).toBe('Leurs textes sont conservés. Restaurez une scène ou commencez-en une nouvelle.');
    await notice.getByRole('button', { name: 'Voir la corbeille' }).click();
    await notice.getByRole('button', { name: 'Créer une scène' }).click();
    expect(await call(page, 'actions')).toEqual(['restore', 'create']);
    expect(await page.locator('.cm-editor').count()).toBe(0);
    await done(watched);
  });
});
