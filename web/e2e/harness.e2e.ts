import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser } from 'playwright-core';
import { baseUrl, launch, watchedPage } from './browser';

let browser: Browser;
beforeAll(async () => { browser = await launch(); });
afterAll(async () => { await browser?.close(); });

describe('loopback server', () => {
  it('serves the page under the workshop policy', async () => {
    const context = await browser.newContext();
    const watched = await watchedPage(context);
    const response = await watched.page.goto(`${baseUrl()}/`);
    const policy = response?.headers()['content-security-policy'] ?? '';
    expect(policy.split('; ')).toHaveLength(11);
    expect(policy).toContain("script-src 'self'");
    await expect(watched.page.title()).resolves.toBe('Velm — Atelier d’écriture');
    watched.assertClean();
    await context.close();
  });

  it('reports an inline script blocked by the policy', async () => {
    const context = await browser.newContext();
    const watched = await watchedPage(context);
    await watched.page.goto(`${baseUrl()}/`);
    await watched.page.evaluate(() => {
      const s = document.createElement('script');
      s.textContent = 'window.__x = 1';
      document.body.append(s);
    });
    await expect.poll(() => watched.problems.length).toBeGreaterThan(0);
    expect(() => watched.assertClean()).toThrow(/csp: script-src/);
    await context.close();
  });
});
