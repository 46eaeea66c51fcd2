// The printable screenplay in Chromium: the reading view shows the sample screenplay's page, saves
// those very bytes, and the page prints as US Letter pages that are turned into pictures to look at.
import { describe, expect, it } from 'vitest';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { shotPath, watchedPage } from './browser';
import { activeTag, harness, openView } from './mainView';
import { testPage } from './testBundle';
import { safeFileName } from '../src/files/safeFileName';
import { readingName } from '../src/files/export/screenplayPage';
import { writeScreenplayDocument } from '../src/files/export/screenplay/screenplayDocument';
import { SCREENPLAY_SCENES } from '../src/model/samples/screenplay-scenes';

const setup = testPage('e2e/pages/main-view-entry.tsx');

const panel = (page: Page) => page.locator('#work-panel-content .document-export');
const dialog = (page: Page) => panel(page).locator('section.screenplay-dialog');

async function openExport(page: Page) {
  await page.locator('.rail .scene-link').click();
  await page.locator('#work-panel-content button', { hasText: 'Exporter le texte…' }).first().click();
  await panel(page).waitFor();
}

/** The pages of the sample screenplay: the title page and its script pages. */
const SAMPLE_PAGES = 16;

describe('the printable screenplay', () => {
  it('shows the sample screenplay, saves the prepared page, and closes with Escape', async () => {
    const watched = await openView(setup.browser, setup.bundle.url, { language: 'fr', acceptDownloads: true });
    const { page } = watched;
    await harness(page, 'addSceneTexts', SCREENPLAY_SCENES.map(({ title, text }) => ({ title, text })));
    await openExport(page);
    const { manuscript } = await harness(page, 'exportInput');
    await panel(page).getByRole('button', { name: 'Lire le scénario mis en page', exact: true }).click();
    await dialog(page).waitFor();
    await expect.poll(() => activeTag(page)).toBe('button.export-button');
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe('Enregistrer la page (.html)');
    expect(await dialog(page).getAttribute('aria-label')).toBe('Lire le scénario mis en page');
    expect(await dialog(page).locator('.screenplay-reading main.screenplay-paper section.script-page').count()).toBe(SAMPLE_PAGES - 1);
    await page.screenshot({ path: shotPath('screenplay-reading-view.png') });

    // A later change is not in the page prepared at the click.
    await harness(page, 'addSceneTexts', [{ title: 'Plus tard', text: 'INT. AILLEURS - JOUR' }]);
    const [file] = await Promise.all([page.waitForEvent('download'), dialog(page).getByRole('button', { name: 'Enregistrer la page (.html)' }).click()]);
    expect(file.suggestedFilename()).toBe(safeFileName(readingName(manuscript.title), 'html'));
    expect(readFileSync((await file.path())!)).toEqual(Buffer.from(writeScreenplayDocument(manuscript, 'fr')));

    await dialog(page).getByRole('button', { name: 'Fermer' }).focus();
    await page.keyboard.press('Escape');
    await dialog(page).waitFor({ state: 'detached' });
    // Escape stayed inside the view: the panel is still open, and the read button has the focus.
    await expect(panel(page).isVisible()).resolves.toBe(true);
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe('Lire le scénario mis en page');
    watched.assertClean();
    await page.context().close();
  });

  it('shows the syntax text for a dual dialogue with no speech before it', async () => {
    const watched = await openView(setup.browser, setup.bundle.url, { language: 'en' });
    const { page } = watched;
    await harness(page, 'addSceneTexts', [{ title: 'Dual', text: 'She waits.\n\nBEN ^\nNo.' }]);
    await page.locator('.rail .scene-link').click();
    await page.locator('#work-panel-content button', { hasText: 'Export text…' }).first().click();
    await panel(page).getByRole('button', { name: 'Read the formatted screenplay', exact: true }).click();
    await expect
      .poll(() => panel(page).locator('.screenplay-reading-view .panel-feedback').textContent())
      .toBe('A dual dialogue holds something other than characters, dialogue and parentheticals. Fix it before formatting.');
    await expect(dialog(page).count()).resolves.toBe(0);
    watched.assertClean();
    await page.context().close();
  });

  it('prints the sample screenplay on US Letter pages', async () => {
    const manuscript = { title: 'The Allotment Array', chapters: [{ title: 'Film', scenes: SCREENPLAY_SCENES.map(({ title, text }) => ({ title, text })) }] };
    const context = await setup.browser.newContext();
    const watched = await watchedPage(context);
    await watched.page.setContent(new TextDecoder().decode(writeScreenplayDocument(manuscript, 'en')));
    const folder = mkdtempSync(join(tmpdir(), 'velm-screenplay-pdf-'));
    try {
      const pdf = join(folder, 'screenplay.pdf');
      writeFileSync(pdf, await watched.page.pdf({ preferCSSPageSize: true, printBackground: true }));
      const info = execFileSync('pdfinfo', [pdf], { encoding: 'utf8' });
      expect(info).toMatch(new RegExp(`^Pages:\\s+${SAMPLE_PAGES}$`, 'm'));
      expect(info).toMatch(/^Page size:\s+612 x 792 pts \(letter\)$/m);
      execFileSync('pdftoppm', ['-r', '60', '-png', '-f', '1', '-l', '3', pdf, shotPath('screenplay-print')]);
      // The text on the second page, as a PDF reader sees it: the page number and Courier lines.
      const second = execFileSync('pdftotext', ['-layout', '-f', '3', '-l', '3', pdf, '-'], { encoding: 'utf8' });
      expect(second).toMatch(/^\s+2\.$/m);
      const fonts = execFileSync('pdffonts', [pdf], { encoding: 'utf8' });
      expect(fonts).toMatch(/Courier|Cousine|Liberation ?Mono|FreeMono|Nimbus ?Mono/i);
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
    watched.assertClean();
    await context.close();
  });
});
