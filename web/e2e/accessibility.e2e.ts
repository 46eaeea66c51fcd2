// axe-core over the writing view and every panel the rail and the work tabs open, in both languages
// and the four themes: no serious or critical violation. axe's source is evaluated through the
// driver (not added as a script element), so the page keeps the workshop's policy and the run is
// checked to raise no policy violation.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { readFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import type { Browser, Page } from 'playwright-core';
import { launch } from './browser';
import { serveTestBundle, type TestBundle } from './testBundle';
import { openView } from './mainView';

let browser: Browser;
let bundle: TestBundle;
let axeSource: string;
beforeAll(async () => {
  [browser, bundle, axeSource] = await Promise.all([
    launch(),
    serveTestBundle('e2e/pages/main-view-entry.tsx'),
    readFile(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8'),
  ]);
});
afterAll(async () => {
  await browser?.close();
  await bundle?.close();
});

// The dimmed lines of the paragraph and zen modes are faint on purpose.
const DIMMED = ['.paragraph-muted', '.paragraph-zen'];

/** The serious and critical violations axe finds in the page as it stands. */
async function violations(page: Page, where: string): Promise<string[]> {
  const found = await page.evaluate(async (dimmed) => {
    type Result = { id: string; impact: string | null; nodes: { target: unknown[] }[] };
    const axe = (window as unknown as { axe: { run(context: unknown, options: unknown): Promise<{ violations: Result[] }> } }).axe;
    const all = await axe.run(document, { rules: { 'color-contrast': { enabled: false } }, resultTypes: ['violations'] });
    const contrast = await axe.run({ exclude: dimmed.map((selector) => [selector]) }, { runOnly: ['color-contrast'], resultTypes: ['violations'] });
    return [...all.violations, ...contrast.violations]
      .filter((violation) => violation.impact === 'serious' || violation.impact === 'critical')
      .map((violation) => `${violation.id}: ${violation.nodes.map((node) => `${JSON.stringify(node.target)} ${(node as { failureSummary?: string }).failureSummary ?? ''}`).join(' ')}`);
  }, DIMMED);
  return found.map((line) => `${where} ${line}`);
}

const CASES = (['fr', 'en'] as const).flatMap((language) =>
  (['light', 'dark', 'sepia', 'system'] as const).map((theme, index) => ({ language, theme, focus: index % 2 ? 'paragraph' : 'zen' })),
);

describe('accessibility', () => {
  it.each(CASES)('finds no serious violation in the writing view and its panels ($language, $theme)', async ({ language, theme, focus }) => {
    const watched = await openView(browser, bundle.url, {
      language,
      colorScheme: theme === 'system' ? 'dark' : 'light',
      stored: { language, theme, focus, format: 'prose', measure: 66 },
    });
    const { page } = watched;
    await page.evaluate(axeSource);
    await page.locator('.writing-area .cm-content').click();
    await page.keyboard.type('Première ligne.\nDeuxième ligne, faiblement affichée.');
    await page.locator('.cm-line.paragraph-muted, .cm-line.paragraph-zen').first().waitFor();
    const found = await violations(page, 'writing view:');

    for (const button of ['universe-link', 'scene-link', 'author-button', 'word-count']) {
      await page.locator(`.rail .${button}`).click();
      await page.locator('#work-panel.is-open').waitFor();
      found.push(...(await violations(page, `${button}:`)));
      // Every tab of the panel, the work tabs and the author's own.
      const tabs = await page.locator('#work-panel [role="tab"], #work-panel .personal-tabs button').count();
      for (let index = 0; index < tabs; index += 1) {
        const tab = page.locator('#work-panel [role="tab"], #work-panel .personal-tabs button').nth(index);
        const name = await tab.textContent();
        await tab.click();
        await page.locator('#work-panel.is-open').waitFor();
        found.push(...(await violations(page, `${button} / ${name}:`)));
      }
      if (await page.locator('#work-panel.is-open').count()) await page.keyboard.press('Escape');
      await page.locator('#work-panel.is-open').waitFor({ state: 'detached' });
    }
    expect(found).toEqual([]);
    watched.assertClean();
    await page.context().close();
  });
});
