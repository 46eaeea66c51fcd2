// Manuscript import in Chromium: each kind of file chosen through the file input, its preview, and
// confirmation into the open work (the main view's import panel) or as a new work (the Library).
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { pageApi, shotPath, watchedPage, type WatchedPage } from './browser';
import { activeTag, harness as viewCall, openView, panelHeader, type Language } from './mainView';
import { testPage } from './testBundle';
import { p, wordFile } from './wordFiles';

const view = testPage('e2e/pages/main-view-entry.tsx');
const alone = testPage('e2e/pages/import-entry.tsx');

const T = {
  fr: {
    tool: 'Ajouter un texte…',
    button: 'Ajouter un manuscrit',
    newWork: 'Importer dans un nouvel ouvrage',
    confirm: 'Ajouter à l’ouvrage',
    create: 'Créer l’ouvrage',
    failed: 'Ce fichier ne peut pas être lu. Choisissez un fichier texte, Markdown, Fountain ou Word dans les limites admises.',
    unsupported: 'Ce document Word ne peut pas être importé. Enregistrez-le en texte ou en Markdown, puis réessayez.',
    capacity: 'Cet ajout dépasse la capacité de cet ouvrage. Rien n’a été importé. Vous pouvez importer ce texte dans un nouvel ouvrage depuis la Bibliothèque.',
    notSaved: 'Le texte a été ajouté, mais il n’est pas encore enregistré sur cet appareil.',
    word: 'Seul le texte du document Word est repris : ni la mise en forme, ni les images, ni les commentaires.',
    plan: 'Plan',
  },
  en: {
    tool: 'Add text…',
    button: 'Add a manuscript',
    newWork: 'Import into a new work',
    confirm: 'Add to the work',
    create: 'Create the work',
    failed: 'This file cannot be read. Choose a text, Markdown, Fountain or Word file within the supported limits.',
    unsupported: 'This Word document cannot be imported. Save it as text or Markdown, then try again.',
    capacity: 'This addition exceeds the capacity of this work. Nothing has been imported. You can import this text into a new work from the Library.',
    notSaved: 'The text has been added but is not yet saved on this device.',
    word: 'Only the text of the Word document is kept: not its formatting, images or comments.',
    plan: 'Outline',
  },
} as const;

const MIME: Record<string, string> = {
  txt: 'text/plain',
  md: 'text/markdown',
  fountain: 'text/plain',
  docx: 'application/vnd.openxmlformats-officedocument.wordprocessingml.document',
};

const choose = (page: Page, name: string, content: string | Uint8Array) =>
  page.locator('.import-control .file-input').setInputFiles({
    name,
    mimeType: MIME[name.split('.').pop()!] ?? 'application/octet-stream',
    buffer: Buffer.from(content),
  });

const dialog = (page: Page) => page.locator('.import-dialog');

/** The preview as the author reads it: title, outline (chapter then its scenes) and excerpt. */
const preview = (page: Page) =>
  dialog(page).evaluate((section) => ({
    title: section.querySelector('h3')!.textContent,
    outline: [...section.querySelectorAll('.import-outline > li')].map((item) => [
      item.querySelector('strong')!.textContent,
      ...[...item.querySelectorAll('li')].map((scene) => scene.textContent),
    ]),
    excerpt: section.querySelector('.import-excerpt')!.textContent,
    word: section.querySelector('.import-word-note')?.textContent ?? null,
    label: section.getAttribute('aria-label'),
    described: section.getAttribute('aria-describedby'),
  }));

async function openImportPanel(page: Page, language: Language) {
  await page.locator('.rail .scene-link').click();
  await page.locator('#work-panel-content button', { hasText: T[language].tool }).click();
  await page.locator('.import-control .add-chapter').waitFor();
}

async function done(watched: WatchedPage) {
  watched.assertClean();
  await watched.page.context().close();
}

const longText = `${'Mot '.repeat(150)}fin`;

describe('the import panel of the main view', () => {
  it.each<[Language, string, string | Uint8Array, { title: string; outline: string[][]; excerpt: string; word: boolean }]>([
    ['fr', 'Nouvelles.txt', 'Il pleuvait.\r\nEncore.', { title: 'Nouvelles', outline: [['Nouvelles', 'Nouvelles']], excerpt: 'Il pleuvait.\nEncore.', word: false }],
    ['en', 'roman.md', `# Roman\n\n## Un\n\n### A\n\n${longText}\n\n## Deux\n\nTexte B\n`, { title: 'Roman', outline: [['Un', 'A'], ['Deux', 'Deux']], excerpt: longText.slice(0, 400), word: false }],
    ['fr', 'pilote.FOUNTAIN', 'INT. CUISINE - JOUR\n\nMarie entre.', { title: 'pilote', outline: [['pilote', 'pilote']], excerpt: 'INT. CUISINE - JOUR\n\nMarie entre.', word: false }],
    ['en', 'essai.docx', wordFile(p('Heading1', 'Chapitre Word') + p(null, 'Texte ', 'Word') + p('Heading2', 'Scène Word') + p(null, 'Suite')), { title: 'essai', outline: [['Chapitre Word', 'Chapitre Word', 'Scène Word']], excerpt: 'Texte Word', word: true }],
  ])('previews and adds a %s file "%s" after the work, opening its first scene in the plan', async (language, name, content, expected) => {
    const watched = await openView(view.browser, view.bundle.url, { language });
    const { page } = watched;
    const before = await viewCall(page, 'state');
    await openImportPanel(page, language);
    await choose(page, name, content);
    await dialog(page).waitFor();
    expect(await preview(page)).toEqual({
      title: expected.title,
      outline: expected.outline,
      excerpt: expected.excerpt,
      word: expected.word ? T[language].word : null,
      label: T[language].button,
      described: 'import-explanation',
    });
    // The dialog's first button holds the focus.
    expect(await activeTag(page)).toBe('button');
    expect(await page.evaluate(() => document.activeElement!.closest('.import-dialog') !== null)).toBe(true);
    await page.screenshot({ path: shotPath(`velm-import-preview-${name.replace(/\W/g, '-')}.png`) });
    // Nothing is written before confirmation.
    expect((await viewCall(page, 'state')).changeId).toBe(before.changeId);

    await dialog(page).locator('button', { hasText: T[language].confirm }).click();
    await expect.poll(async () => (await panelHeader(page))?.tab).toBe(T[language].plan);
    const after = await viewCall(page, 'state');
    const added = expected.outline.map(([chapter]) => chapter);
    expect(after.chapterTitles).toEqual([...before.chapterTitles, ...added]);
    const firstNew = after.scenes[before.scenes.length];
    await expect.poll(async () => (await page.locator('.editor-host .cm-line').allTextContents()).join('\n')).toBe(firstNew.text);
    expect(await viewCall(page, 'versions')).toContainEqual(expect.objectContaining({ kind: 'before-import' }));
    await expect.poll(async () => (await viewCall(page, 'state')).save).toBe('saved');
    await done(watched);
  });

  it.each<Language>(['fr', 'en'])('refuses a file it cannot read with the right text, and lets the same file be chosen again (%s)', async (language) => {
    const watched = await openView(view.browser, view.bundle.url, { language });
    const { page } = watched;
    await openImportPanel(page, language);
    const alert = page.locator('.import-control > .panel-feedback[role="alert"]');
    for (const [name, content, text] of [
      ['lettre.rtf', '{\\rtf1 texte}', T[language].failed],
      ['utf16.txt', new Uint8Array([0xff, 0xfe, 0x61, 0x00]), T[language].failed],
      ['table.docx', wordFile(`${p(null, 'x')}<w:tbl/>`), T[language].unsupported],
      ['table.docx', wordFile(`${p(null, 'x')}<w:tbl/>`), T[language].unsupported],
      ['vide.md', '\n\n', T[language].failed],
    ] as const) {
      await choose(page, name, content);
      await expect.poll(() => alert.textContent()).toBe(text);
      expect(await page.locator('.import-control .file-input').inputValue()).toBe('');
      expect(await dialog(page).count()).toBe(0);
    }
    await page.screenshot({ path: shotPath(`velm-import-refused-${language}.png`) });
    await done(watched);
  });

  it('closes the preview with Escape or Cancel, hands the focus back to the import button and writes nothing', async () => {
    const watched = await openView(view.browser, view.bundle.url, { language: 'fr' });
    const { page } = watched;
    const before = await viewCall(page, 'state');
    await openImportPanel(page, 'fr');
    for (const close of [() => page.keyboard.press('Escape'), () => dialog(page).locator('button', { hasText: 'Annuler' }).click()]) {
      await choose(page, 'a.md', '## Un\nx');
      await dialog(page).waitFor();
      await close();
      await expect.poll(() => dialog(page).count()).toBe(0);
      expect(await activeTag(page)).toBe('button.add-chapter');
      // Escape stopped in the dialog: the panel is still open.
      expect(await panelHeader(page)).toMatchObject({ section: 'Ajouter un texte' });
    }
    const after = await viewCall(page, 'state');
    expect(after.changeId).toBe(before.changeId);
    expect(await viewCall(page, 'versions')).not.toContainEqual(expect.objectContaining({ kind: 'before-import' }));
    await done(watched);
  });

  it('keeps the preview with the capacity text when the work cannot take the import, and adds nothing', async () => {
    const watched = await openView(view.browser, view.bundle.url, { language: 'fr' });
    const { page } = watched;
    await viewCall(page, 'addScenes', Array.from({ length: 9_999 }, (_, index) => `S${index}`), '');
    const before = await viewCall(page, 'state');
    await openImportPanel(page, 'fr');
    await choose(page, 'a.md', '## Un\n### A\nx\n### B\ny');
    await dialog(page).waitFor();
    await dialog(page).locator('button', { hasText: T.fr.confirm }).click();
    await expect.poll(() => dialog(page).locator('[role="alert"]').textContent()).toBe(T.fr.capacity);
    const after = await viewCall(page, 'state');
    expect([after.chapterTitles, after.scenes.length]).toEqual([before.chapterTitles, before.scenes.length]);
    expect(await dialog(page).locator('button', { hasText: T.fr.confirm }).isEnabled()).toBe(true);
    await done(watched);
  });

  it('tells the author when the added text is not saved yet', async () => {
    const watched = await openView(view.browser, view.bundle.url, { language: 'en' });
    const { page } = watched;
    const before = await viewCall(page, 'state');
    await openImportPanel(page, 'en');
    await choose(page, 'a.md', '## One\nx');
    await dialog(page).waitFor();
    await viewCall(page, 'failAppends', true);
    await dialog(page).locator('button', { hasText: T.en.confirm }).click();
    await expect.poll(() => page.locator('.notice[role="alert"]').textContent()).toContain(T.en.notSaved);
    expect((await viewCall(page, 'state')).chapterTitles).toEqual([...before.chapterTitles, 'One']);
    await viewCall(page, 'failAppends', false);
    await done(watched);
  });
});

type Work = { title: string; chapters: { title: string; scenes: { title: string; text: string }[] }[] };
type AloneApi = {
  state(): { activeId: string; works: string[]; work: Work; versions: string[]; saved: string; imported: string[]; notices: string[] };
  seed(texts: string[]): void;
  exportText(): string;
  settled(): Promise<void>;
};
const call = pageApi<AloneApi>('velmImportTest');

async function openAlone(language: Language, mode: 'create' | 'add'): Promise<WatchedPage> {
  const watched = await watchedPage(await alone.browser.newContext({ viewport: { width: 900, height: 800 } }));
  await watched.page.goto(`${alone.bundle.url}/?language=${language}&mode=${mode}`);
  await watched.page.locator('body[data-ready="true"]').waitFor({ state: 'attached' });
  return watched;
}

describe('importing as a new work', () => {
  it.each<Language>(['fr', 'en'])('makes a new active work of the preview, repeated chapter titles numbered as shown (%s)', async (language) => {
    const watched = await openAlone(language, 'create');
    const { page } = watched;
    const first = await call(page, 'state');
    await choose(page, 'recueil.md', '# Recueil\n\n## Nouvelle\n\nUne.\n\n## Nouvelle\n\nDeux.\n');
    await dialog(page).waitFor();
    const shown = await preview(page);
    expect(shown).toMatchObject({ title: 'Recueil', outline: [['Nouvelle', 'Nouvelle'], ['Nouvelle (2)', 'Nouvelle']], label: T[language].newWork });
    expect(await page.locator('#import-explanation').textContent()).toContain(language === 'fr' ? 'nouvel ouvrage' : 'new work');
    await page.screenshot({ path: shotPath(`velm-import-new-work-${language}.png`) });
    await dialog(page).locator('button', { hasText: T[language].create }).click();
    await expect.poll(() => dialog(page).count()).toBe(0);
    const after = await call(page, 'state');
    expect(after.activeId).not.toBe(first.activeId);
    expect(after.works).toEqual([first.work.title, 'Recueil']);
    expect(after.work).toEqual({
      title: 'Recueil',
      chapters: [
        { title: 'Nouvelle', scenes: [{ title: 'Nouvelle', text: 'Une.' }] },
        { title: 'Nouvelle (2)', scenes: [{ title: 'Nouvelle', text: 'Deux.' }] },
      ],
    });
    await done(watched);
  });

  it('gives back the same work from its own Markdown export', async () => {
    const watched = await openAlone('fr', 'create');
    const { page } = watched;
    await call(page, 'seed', ['# pas un titre\n\\# déjà échappé\n```\n## dans un bloc', 'Deux lignes\n\nséparées\n', '']);
    await call(page, 'settled');
    const original = (await call(page, 'state')).work;
    await choose(page, 'export.md', await call(page, 'exportText'));
    await dialog(page).waitFor();
    await dialog(page).locator('button', { hasText: T.fr.create }).click();
    await expect.poll(async () => (await call(page, 'state')).works.length).toBe(2);
    const imported = (await call(page, 'state')).work;
    expect(imported).toEqual(original);
    await done(watched);
  });
});
