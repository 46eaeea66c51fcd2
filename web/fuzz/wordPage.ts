// Runs the Word round trip in Chromium: the test page bundled and served under the workshop's policy.
import { launch, watchedPage } from '../e2e/browser';
import { serveTestBundle } from '../e2e/testBundle';
import { keptRecipes } from './support';

export async function runWordPage(seconds: number, runs?: number): Promise<{ runs: number; failure?: { recipe: unknown; error: string } }> {
  const [browser, bundle] = await Promise.all([launch(), serveTestBundle('fuzz/pages/word-entry.ts')]);
  try {
    const { page, assertClean } = await watchedPage(await browser.newContext());
    await page.goto(`${bundle.url}/index.html`);
    await page.waitForFunction(() => document.getElementById('app')?.textContent === 'ready', undefined, { timeout: 30_000 });
    const outcome = await page.evaluate(([s, kept, n]) => window.__fuzz(s as number, kept as unknown[], n as number | undefined), [
      seconds,
      keptRecipes('word_document'),
      runs,
    ] as const);
    assertClean();
    return outcome;
  } finally {
    await browser.close();
    await bundle.close();
  }
}
