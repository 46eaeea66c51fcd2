// The export panel in Chromium: each button hands over a file with its safe name and the bytes the
// writers make of the open work; failures show the panel's texts and lose nothing.
import { describe, expect, it } from 'vitest';
import { readFile } from 'node:fs/promises';
import type { Page } from 'playwright-core';
import { shotPath } from './browser';
import { harness, openView, type Language } from './mainView';
import { testPage } from './testBundle';
import { safeFileName } from '../src/files/safeFileName';
import { writeWordDocument } from '../src/files/export/wordDocument';
import { writeFountainDocument } from '../src/files/export/fountainDocument';

const setup = testPage('e2e/pages/main-view-entry.tsx');

const T = {
  fr: { open: 'Exporter le texte…', reading: 'Lecture', done: 'Votre copie de lecture est prête.', characters: 'Le manuscrit contient des caractères que ce format ne peut pas enregistrer.' },
  en: { open: 'Export text…', reading: 'Reading', done: 'Your reading copy is ready.', characters: 'The manuscript contains characters this format cannot store.' },
} as const;

const panel = (page: Page) => page.locator('#work-panel-content .document-export');
const feedback = (page: Page) =>
  panel(page)
    .locator('.panel-feedback')
    .evaluateAll((all) => all.map((p) => `${p.getAttribute('role')}: ${p.textContent}`));

async function openExport(page: Page, language: Language) {
  await page.locator('.rail .scene-link').click();
  await page.locator('#work-panel-content button', { hasText: T[language].open }).first().click();
  await panel(page).waitFor();
}

async function download(page: Page, label: string) {
  const [file] = await Promise.all([page.waitForEvent('download'), panel(page).getByRole('button', { name: label, exact: true }).click()]);
  return { name: file.suggestedFilename(), bytes: await readFile((await file.path())!) };
}

describe.each(['fr', 'en'] as const)('export panel (%s)', (language) => {
  it('saves Markdown, Word in both layouts and Fountain with their safe names and the writers’ bytes', async () => {
    const watched = await openView(setup.browser, setup.bundle.url, { language, acceptDownloads: true });
    const { page } = watched;
    await harness(page, 'addScenes', ['Sur le quai', 'Le wagon'], 'Elle attend.\tLe train tarde.\n\n« Déjà ? » 😀');
    await openExport(page, language);
    const { markdown, manuscript } = await harness(page, 'exportInput');
    const title = (await harness(page, 'state')).title;

    const md = await download(page, 'Markdown (.md)');
    expect(md).toEqual({ name: safeFileName(title, 'md'), bytes: Buffer.from(markdown, 'utf8') });
    await expect.poll(() => feedback(page)).toEqual([`status: ${T[language].done}`]);

    const review = await download(page, 'Word (.docx)');
    expect(review.name).toBe(safeFileName(manuscript.title, 'docx'));
    expect(review.bytes).toEqual(Buffer.from(writeWordDocument(manuscript, language, 'review')));

    await panel(page).getByLabel(T[language].reading, { exact: true }).check();
    // A new layout clears the done line of the last export.
    await expect.poll(() => feedback(page)).toEqual([]);
    const reading = await download(page, 'Word (.docx)');
    expect(reading.bytes).toEqual(Buffer.from(writeWordDocument(manuscript, language, 'reading')));

    const fountain = await download(page, 'Fountain (.fountain)');
    expect(fountain).toEqual({ name: safeFileName(manuscript.title, 'fountain'), bytes: Buffer.from(writeFountainDocument(manuscript)) });
    await expect.poll(() => feedback(page)).toEqual([`status: ${T[language].done}`]);
    await page.screenshot({ path: shotPath(`export-panel-${language}.png`) });
    watched.assertClean();
    await page.context().close();
  });
});

describe('export panel failures', () => {
  it('refuses a character Word cannot store with its text, and still saves the Markdown text', async () => {
    const watched = await openView(setup.browser, setup.bundle.url, { language: 'fr', acceptDownloads: true });
    const { page } = watched;
    await harness(page, 'addScenes', ['Brisée'], 'avant\u000baprès');
    await openExport(page, 'fr');
    const downloads: string[] = [];
    page.on('download', (file) => downloads.push(file.suggestedFilename()));
    await panel(page).getByRole('button', { name: 'Word (.docx)', exact: true }).click();
    await expect.poll(() => feedback(page)).toEqual([`alert: ${T.fr.characters}`]);
    await expect(panel(page).getByRole('button', { name: 'Word (.docx)', exact: true }).isEnabled()).resolves.toBe(true);
    const md = await download(page, 'Markdown (.md)');
    expect(md.bytes.toString('utf8')).toContain('avant\u000baprès');
    expect(downloads).toEqual([md.name]);
    await expect.poll(() => feedback(page)).toEqual([`status: ${T.fr.done}`]);
    watched.assertClean();
    await page.context().close();
  });
});
