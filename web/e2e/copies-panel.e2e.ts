// The copies panels in Chromium: a work copy and a library copy kept from the workshop, saved through the
// real download and opened again on a fresh device; refusals of a wrong code, a wrong kind of code and
// an oversized file; and a library restore cancelled between two works, then resumed.
import { readFile } from 'node:fs/promises';
import { describe, expect, it } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import { baseUrl, pageApi, shotPath, watchedPage, type WatchedPage } from './browser';
import { testPage } from './testBundle';

const setup = testPage('e2e/pages/copies-panel-entry.tsx');

const TEXT = {
  archiveFailed: 'Opération sur la copie impossible. Vérifiez le fichier et le code, puis réessayez.',
  archiveOpen: 'Cette copie dépasse la capacité admise. Elle n’a pas été ouverte. Vos ouvrages actuels restent disponibles.',
  interrupted: 'Ajout interrompu. Les ouvrages déjà ajoutés restent disponibles. Rouvrez la même copie pour continuer sans doublons.',
};

async function newDevice(): Promise<{ context: BrowserContext; watched: WatchedPage }> {
  const context = await setup.browser.newContext({ acceptDownloads: true, viewport: { width: 1400, height: 900 } });
  await context.addInitScript(() => localStorage.setItem('velm.preferences.v1', JSON.stringify({ language: 'fr', theme: 'light' })));
  const watched = await watchedPage(context);
  return { context, watched };
}

async function openWorkshop(page: Page, url = baseUrl()) {
  await page.goto(`${url}/`);
  await page.locator('.editor-host .cm-content').waitFor();
}

const panelButton = (page: Page, text: string) => page.locator('#work-panel-content button', { hasText: text });
const notice = (page: Page) => page.locator('.notice[role="alert"] .notice-text');

async function openKeepCopy(page: Page) {
  await page.locator('.rail .scene-link').click();
  await panelButton(page, 'Garder une copie…').click();
  await page.locator('#archive-create-heading').waitFor();
}

async function openLibraryPanel(page: Page, button: string) {
  // The rail opens the library from any other panel, and closes it only when it is the one open.
  if ((await page.locator('#work-panel-content .library-commands').count()) === 0) await page.locator('.rail .universe-link').click();
  await panelButton(page, button).click();
}

/** Chooses a file and types a code in "Open a copy", then opens it. */
async function openCopy(page: Page, file: { name: string; buffer: Buffer }, code: string) {
  const panel = page.locator('.archive-panel');
  await panel.locator('input[type="file"]').setInputFiles({ ...file, mimeType: 'application/octet-stream' });
  await panel.locator('input[type="password"]').fill(code);
  await panel.locator('button', { hasText: 'Ouvrir la copie' }).click();
}

/** Saves the prepared copy once its code is ticked; answers the downloaded file. */
async function saveKept(page: Page, scope: string): Promise<{ name: string; buffer: Buffer; code: string }> {
  const root = page.locator(scope);
  const code = await root.locator('.pairing-code').inputValue();
  await root.locator('.copy-tick input').check();
  const [download] = await Promise.all([page.waitForEvent('download'), root.locator('button', { hasText: 'Enregistrer la copie' }).click()]);
  const path = await download.path();
  return { name: download.suggestedFilename(), buffer: await readFile(path!), code };
}

const editorText = (page: Page) => page.locator('.editor-host .cm-content').innerText();
const moments = async (page: Page) => {
  await page.locator('.rail .scene-link').click();
  await page.locator('#work-tab-timeline').click();
  await page.locator('.timeline-panel .version-list').waitFor();
  return page.locator('.timeline-panel .version-list li').allInnerTexts();
};

describe('keeping and opening copies by hand', () => {
  it('keeps a work copy and a library copy, and opens both on a fresh device with every saved moment', async () => {
    const source = await newDevice();
    const page = source.watched.page;
    await source.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: baseUrl() });
    await openWorkshop(page);
    await page.locator('.editor-host .cm-content').click();
    await page.keyboard.type('La nuit tombait sur la baie.');
    await page.locator('.save-state.saved').waitFor();
    await page.locator('.rail .scene-link').click();
    await page.locator('#work-tab-timeline').click();
    await page.locator('.timeline-panel button', { hasText: 'Marquer ce moment' }).click();
    await expect.poll(() => page.locator('.timeline-panel .version-list li').count()).toBeGreaterThan(0);
    const kept = await moments(page);
    const text = await editorText(page);

    await openKeepCopy(page);
    await page.locator('.archive-panel button', { hasText: 'Préparer la copie' }).click();
    const codeField = page.locator('.archive-panel .pairing-code');
    await codeField.waitFor();
    await page.locator('.archive-panel button', { hasText: 'Copier' }).click();
    await page.locator('.archive-panel button', { hasText: 'Copié' }).waitFor();
    const clipboard = await page.evaluate(() => navigator.clipboard.readText());
    expect(clipboard).toBe(await codeField.inputValue());
    await page.screenshot({ path: shotPath('copies-keep-prepared.png') });
    const work = await saveKept(page, '.archive-panel');
    expect(work.name).toBe('manuscrit.velm');
    expect(work.code).toMatch(/^VELMR1\.[A-Za-z0-9_-]{43}$/);
    expect(work.buffer.subarray(0, 8).toString('latin1')).toBe('VELMPK2\n');

    await openLibraryPanel(page, 'Copie de la bibliothèque…');
    await page.locator('.library-copy button', { hasText: 'Préparer la copie' }).click();
    await page.locator('.library-copy .pairing-code').waitFor();
    await expect(page.locator('.library-copy-summary').innerText()).resolves.toMatch(/^3 ouvrages · /);
    await page.screenshot({ path: shotPath('copies-library-prepared.png') });
    const library = await saveKept(page, '.library-copy');
    expect(library.name).toBe('atelier.velmworkshop');
    expect(library.code).toMatch(/^VELMW1\./);
    source.watched.assertClean();
    await source.context.close();

    // A fresh device: the work is gone until its copy is opened with its code.
    const target = await newDevice();
    const fresh = target.watched.page;
    await openWorkshop(fresh);
    expect(await editorText(fresh)).not.toContain('La nuit tombait');
    await openLibraryPanel(fresh, 'Ouvrir une copie…');
    await openCopy(fresh, work, `  ${work.code}\n`);
    const heading = fresh.locator('.opened-copy h3');
    await expect(heading.innerText()).resolves.toBe('Nouvel ouvrage');
    await expect.poll(() => fresh.evaluate(() => document.activeElement?.tagName)).toBe('H3');
    await expect(fresh.locator('.opened-copy p').first().innerText()).resolves.toBe(`${kept.length} ${kept.length === 1 ? 'version' : 'versions'}`);
    await fresh.screenshot({ path: shotPath('copies-open-work.png') });
    await fresh.locator('.opened-copy button', { hasText: 'Restaurer cet ouvrage' }).click();
    await expect.poll(() => editorText(fresh)).toBe(text);
    expect(await moments(fresh)).toEqual(kept);

    // The library copy adds its three works beside the four already there.
    await openLibraryPanel(fresh, 'Ouvrir une copie…');
    await openCopy(fresh, library, library.code);
    await expect.poll(() => fresh.locator('.opened-works li').count()).toBe(3);
    await fresh.screenshot({ path: shotPath('copies-open-library.png') });
    await fresh.locator('.opened-copy button', { hasText: 'Ajouter les ouvrages à la bibliothèque' }).click();
    await fresh.locator('.archive-panel [role="status"]', { hasText: '3 ouvrages ajoutés à la bibliothèque.' }).waitFor();
    // The file field takes the focus back once the opened copy is gone.
    await expect.poll(() => fresh.evaluate(() => (document.activeElement as HTMLInputElement | null)?.type)).toBe('file');
    await openCopy(fresh, library, library.code);
    await fresh.locator('.opened-copy button', { hasText: 'Ajouter les ouvrages à la bibliothèque' }).click();
    await fresh.locator('.archive-panel [role="status"]', { hasText: 'Ces ouvrages sont déjà dans votre bibliothèque.' }).waitFor();
    target.watched.assertClean();
    await target.context.close();
  });

  it('keeps the file and code after a refusal, and tells an oversized copy apart', async () => {
    const device = await newDevice();
    const page = device.watched.page;
    await openWorkshop(page);
    await openKeepCopy(page);
    // The save button follows the tick.
    await page.locator('.archive-panel button', { hasText: 'Préparer la copie' }).click();
    const save = page.locator('.archive-panel button', { hasText: 'Enregistrer la copie' });
    await save.waitFor();
    const tick = page.locator('.archive-panel .copy-tick input');
    const states: boolean[] = [await save.isDisabled()];
    await tick.check();
    states.push(await save.isDisabled());
    await tick.uncheck();
    states.push(await save.isDisabled());
    expect(states).toEqual([true, false, true]);
    const work = await saveKept(page, '.archive-panel');

    await openLibraryPanel(page, 'Copie de la bibliothèque…');
    await page.locator('.library-copy button', { hasText: 'Préparer la copie' }).click();
    await page.locator('.library-copy .pairing-code').waitFor();
    const library = await saveKept(page, '.library-copy');

    await openLibraryPanel(page, 'Ouvrir une copie…');
    const otherCode = `VELMR1.${'A'.repeat(43)}`;
    const cases: [string, { name: string; buffer: Buffer }, string, string][] = [
      ['a wrong code', work, otherCode, TEXT.archiveFailed],
      ['a library copy with a work code', library, work.code, TEXT.archiveFailed],
      ['an oversized work copy', { name: 'grand.velm', buffer: Buffer.concat([Buffer.from('VELMPK2\n'), Buffer.alloc(33_554_425)]) }, work.code, TEXT.archiveOpen],
    ];
    for (const [name, file, code, shown] of cases) {
      await openCopy(page, file, code);
      await expect.poll(() => notice(page).innerText(), { message: name }).toBe(shown);
      await page.locator('.notice-close').click();
      // Nothing is lost: the same file and code can be tried again.
      const kept = await page.locator('.archive-panel').evaluate((panel) => ({
        files: panel.querySelector<HTMLInputElement>('input[type="file"]')!.files!.length,
        code: panel.querySelector<HTMLInputElement>('input[type="password"]')!.value,
      }));
      expect(kept, name).toEqual({ files: 1, code });
    }
    expect(cases[2][1].buffer.length).toBe(33_554_433);
    device.watched.assertClean();
    await device.context.close();
  });

  it('cancels a library restore between two works, and the same copy then adds only the others', async () => {
    type Api = {
      holdRestores(on: boolean): void;
      heldRestores(): number;
      releaseRestores(): void;
      addWork(title: string): Promise<void>;
      sealLibrary(): Promise<{ file: string; code: string }>;
      restored(): string[];
    };
    const call = pageApi<Api>('velmCopiesPanelTest');
    const device = await newDevice();
    const page = device.watched.page;
    await openWorkshop(page, setup.bundle.url);
    await call(page, 'addWork', 'Deux');
    await call(page, 'addWork', 'Trois');
    const sealed = await call(page, 'sealLibrary');
    const file = { name: 'atelier.velmworkshop', buffer: Buffer.from(sealed.file, 'base64') };

    await openLibraryPanel(page, 'Ouvrir une copie…');
    await openCopy(page, file, sealed.code);
    await call(page, 'holdRestores', true);
    await page.locator('.opened-copy button', { hasText: 'Ajouter les ouvrages à la bibliothèque' }).click();
    await expect.poll(() => call(page, 'heldRestores')).toBe(1);
    // The workspace is inert while the Library works: the cancel button stands outside it.
    await expect(page.locator('.workspace').getAttribute('inert')).resolves.not.toBeNull();
    await page.screenshot({ path: shotPath('copies-library-restoring.png') });
    await page.locator('.copy-operation button', { hasText: 'Annuler' }).click();
    await page.locator('.copy-operation', { hasText: 'Annulation…' }).waitFor();
    await call(page, 'holdRestores', false);
    await call(page, 'releaseRestores');
    await page.locator('.archive-panel [role="status"]', { hasText: TEXT.interrupted }).waitFor();
    await expect.poll(() => page.locator('.workspace[inert]').count()).toBe(0);
    expect(await page.locator('.copy-operation').count()).toBe(0);
    expect(await call(page, 'restored')).toHaveLength(1);

    await openCopy(page, file, sealed.code);
    await page.locator('.opened-copy button', { hasText: 'Ajouter les ouvrages à la bibliothèque' }).click();
    await page.locator('.archive-panel [role="status"]', { hasText: '2 ouvrages ajoutés à la bibliothèque.' }).waitFor();
    expect(await call(page, 'restored')).toEqual(['Deux', 'Nouvel ouvrage', 'Trois']);
    device.watched.assertClean();
    await device.context.close();
  });
});

describe('sealing the open work', () => {
  it('shows the seal’s fingerprints, saves seal and manuscript once agreed, and goes stale when the work changes', async () => {
    const device = await newDevice();
    const page = device.watched.page;
    await openWorkshop(page);
    await page.locator('.editor-host .cm-content').click();
    await page.keyboard.type('Le phare veillait.');
    await page.locator('.save-state.saved').waitFor();
    await openKeepCopy(page);
    await page.locator('.settings-fold-summary').click();
    await panelButton(page, 'Signature du manuscrit').click();
    await page.locator('.archive-panel button', { hasText: 'Préparer le certificat' }).click();
    const preview = page.locator('.genesis-preview');
    await preview.waitFor();
    const lines = await preview.locator('.genesis-line small').allInnerTexts();
    expect(lines).toHaveLength(3);
    for (const line of lines) expect(line).toMatch(/^[0-9a-f]{64}$/);
    const seal = preview.locator('button', { hasText: 'Enregistrer le certificat' });
    const manuscript = preview.locator('button', { hasText: 'Enregistrer le manuscrit scellé' });
    expect([await seal.isDisabled(), await manuscript.isDisabled()]).toEqual([true, true]);
    await preview.locator('.copy-tick input').check();
    await page.screenshot({ path: shotPath('copies-genesis-preview.png') });

    const saved = async (button: typeof seal) => {
      const [download] = await Promise.all([page.waitForEvent('download'), button.click()]);
      return { name: download.suggestedFilename(), bytes: await readFile((await download.path())!) };
    };
    const sealFile = await saved(seal);
    const markdown = await saved(manuscript);
    expect([sealFile.name, markdown.name]).toEqual(['manuscrit.velmgen', 'manuscrit.md']);
    const parsed = JSON.parse(sealFile.bytes.toString('utf8'));
    expect(Object.keys(parsed)).toEqual(['version', 'scope', 'manuscriptHash', 'journalHash', 'publicKey', 'signature']);
    expect(JSON.stringify(parsed)).toBe(sealFile.bytes.toString('utf8'));
    expect([parsed.manuscriptHash, parsed.journalHash]).toEqual(lines.slice(0, 2));
    expect(markdown.bytes.toString('utf8')).toContain('Le phare veillait.');
    const { createHash } = await import('node:crypto');
    expect(createHash('sha256').update(markdown.bytes).digest('hex')).toBe(parsed.manuscriptHash);
    expect(createHash('sha256').update(Buffer.from(parsed.publicKey, 'base64url')).digest('hex')).toBe(lines[2]);

    // Typing after the seal was prepared makes it stale: both downloads are off.
    await page.locator('.editor-host .cm-content').click();
    await page.keyboard.type(' Encore.');
    await preview.locator('[role="status"]', { hasText: 'L’ouvrage a changé depuis la préparation de ce certificat.' }).waitFor();
    expect([await seal.isDisabled(), await manuscript.isDisabled()]).toEqual([true, true]);
    device.watched.assertClean();
    await device.context.close();
  });
});
