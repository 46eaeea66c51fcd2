// Browser harness: Debian's Chromium through playwright-core; every page error or policy violation fails the test.
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { inject } from 'vitest';

export const baseUrl = () => inject('baseUrl');

/// Where a test's screenshots go: a folder of this checkout's own, so runs side by side never
/// write the same file.
export const shotsFolder = fileURLToPath(new URL('../test-results/shots', import.meta.url));
export const shotPath = (name: string) => {
  mkdirSync(shotsFolder, { recursive: true });
  return `${shotsFolder}/${name}`;
};

function chromiumPath(): string {
  if (process.env.CHROMIUM_PATH) return process.env.CHROMIUM_PATH;
  return execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
}

export async function launch(): Promise<Browser> {
  return chromium.launch({
    executablePath: chromiumPath(),
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
}

export interface WatchedPage {
  page: Page;
  /** Problems seen so far: page errors and policy violations. */
  problems: string[];
  /** Throws when any problem was seen. */
  assertClean(): void;
}

/** Opens a page that records page errors and content-security-policy violations. */
export async function watchedPage(context: BrowserContext): Promise<WatchedPage> {
  const page = await context.newPage();
  const problems: string[] = [];
  page.on('pageerror', (error) => problems.push(`pageerror: ${error.message}`));
  await page.exposeBinding('__velmTestViolation', (_source, text: string) => problems.push(`csp: ${text}`));
  await page.addInitScript(() => {
    document.addEventListener('securitypolicyviolation', (event) => {
      (window as unknown as { __velmTestViolation(t: string): void }).__velmTestViolation(
        `${event.violatedDirective} ${event.blockedURI}`,
      );
    });
  });
  return {
    page,
    problems,
    assertClean() {
      if (problems.length) throw new Error(`Page problems:\n${problems.join('\n')}`);
    },
  };
}

/**
 * A caller of the API that a test page exposes as `globalThis[name]`: each call waits first until the
 * page says it is ready, unless `ready` is false.
 */
export function pageApi<Api extends Record<keyof Api, (...args: never[]) => unknown>>(name: string, { ready = true } = {}) {
  return async <K extends keyof Api & string>(page: Page, method: K, ...args: Parameters<Api[K]>): Promise<Awaited<ReturnType<Api[K]>>> => {
    if (ready) await page.locator('body[data-ready="true"]').waitFor({ state: 'attached' });
    return page.evaluate(
      ([global, method, params]) =>
        (globalThis as unknown as Record<string, Record<string, (...a: unknown[]) => unknown>>)[global][method](...params),
      [name, method, args] as [string, string, unknown[]],
    ) as Promise<Awaited<ReturnType<Api[K]>>>;
  };
}
