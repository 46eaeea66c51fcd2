// Shared helpers of the main-view browser tests: one page of the test entry per test, in a language.
import type { Browser, Page } from 'playwright-core';
import type { ExportManuscript } from '../src/shared/exportManuscript';
import { watchedPage, type WatchedPage } from './browser';

export type Language = 'fr' | 'en';

export interface OpenOptions {
  language: Language;
  fixture?: boolean;
  width?: number;
  height?: number;
  theme?: string;
  colorScheme?: 'light' | 'dark';
  acceptDownloads?: boolean;
  /** A sample id the active work's catalog entry names. */
  example?: string;
  /** The stored preference record, when not only language and theme. */
  stored?: Record<string, unknown>;
  /** Draw the view only on the harness's `mount`; the editor is not waited for. */
  defer?: boolean;
  /** Installs the controllable clock at this time before the page loads. */
  clock?: number;
  /** The whole workspace, with its error boundary and full-screen button, instead of the main view alone. */
  root?: boolean;
}

/** A fresh context (fresh IndexedDB) showing the main view over its Library. */
export async function openView(browser: Browser, url: string, options: OpenOptions): Promise<WatchedPage> {
  const context = await browser.newContext({
    viewport: { width: options.width ?? 1400, height: options.height ?? 900 },
    colorScheme: options.colorScheme ?? 'light',
    acceptDownloads: options.acceptDownloads ?? false,
  });
  const record = JSON.stringify(options.stored ?? { language: options.language, theme: options.theme ?? 'light' });
  await context.addInitScript((stored) => {
    if (!sessionStorage.getItem('seeded')) {
      localStorage.setItem('velm.preferences.v1', stored);
      sessionStorage.setItem('seeded', '1');
    }
  }, record);
  if (options.clock !== undefined) await context.clock.install({ time: options.clock });
  const watched = await watchedPage(context);
  const query = new URLSearchParams();
  if (options.fixture) query.set('fixture', '');
  if (options.defer) query.set('defer', '');
  if (options.example) query.set('example', options.example);
  if (options.root) query.set('root', '');
  await watched.page.goto(`${url}/${query.size ? `?${query}` : ''}`);
  await watched.page.locator('body[data-ready="true"]').waitFor({ state: 'attached' });
  if (!options.defer) await watched.page.locator('.editor-host .cm-content').waitFor();
  return watched;
}

type Api = {
  failAppends(on: boolean): void;
  holdSaves(on: boolean): void;
  releaseSaves(): void;
  failPreferences(on: boolean): void;
  state(): {
    save: string;
    appends: number;
    title: string;
    scenes: { id: string; title: string; trashed: boolean; text: string }[];
    chapters: string[];
    chapterTitles: string[];
    changeId: number;
    heldSaves: number;
  };
  trashAll(dropChapters?: boolean): void;
  addScenes(titles: string[], text: string): void;
  setFirstText(text: string): void;
  checkpoint(label: string): void;
  review(kind: 'approve' | 'changes-needed', name: string, body: string): string;
  versions(): { kind: string; label: string }[];
  setTrashed(index: number, trashed: boolean): void;
  trashScene(title: string): void;
  mount(): void;
  addWork(title: string): string;
  breakCard(): void;
  mendCard(): void;
  storedRecords(): string;
  exportInput(): { markdown: string; manuscript: ExportManuscript };
  addSceneTexts(list: { title: string; text: string }[]): void;
};

/** Calls the test page's harness. */
export function harness<K extends keyof Api>(page: Page, name: K, ...args: Parameters<Api[K]>): Promise<Awaited<ReturnType<Api[K]>>> {
  return page.evaluate(
    ([name, args]) => {
      const api = (globalThis as unknown as { velmMainViewTest: Record<string, (...a: unknown[]) => unknown> }).velmMainViewTest;
      return api[name as string](...(args as unknown[]));
    },
    [name, args] as const,
  ) as Promise<Awaited<ReturnType<Api[K]>>>;
}

/** The text and attributes that describe the open panel's header. */
export async function panelHeader(page: Page) {
  return page.evaluate(() => {
    const slot = document.getElementById('work-panel')!;
    const header = slot.querySelector('.panel-header');
    if (!header) return null;
    const back = header.querySelector('.library-link');
    return {
      back: back ? back.textContent : null,
      heading: header.querySelector('.library-heading, .work-title')?.textContent ?? null,
      section: header.querySelector('.panel-section-title')?.textContent ?? null,
      tab: header.querySelector('[role="tab"][aria-selected="true"]')?.textContent ?? null,
      pressed: header.querySelector('.personal-tabs [aria-pressed="true"]')?.textContent ?? null,
      label: slot.querySelector('#work-panel-content')?.getAttribute('aria-label') ?? null,
      family: document.querySelector('.atelier')!.getAttribute('data-menu-family'),
    };
  });
}

/** The focused element as tag, id and first class. */
export const activeTag = (page: Page) =>
  page.evaluate(() => {
    const active = document.activeElement;
    if (!active || active === document.body) return 'body';
    const cls = active.classList[0];
    return `${active.tagName.toLowerCase()}${active.id ? `#${active.id}` : ''}${cls ? `.${cls}` : ''}`;
  });
