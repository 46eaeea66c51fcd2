// Test page for the reading view's page check: DOMParser is the browser's own.
import { checkScreenplayPage } from '../../src/files/export/screenplayPage';

const api = {
  /** The checked page of `html` as UTF-8, or the failure's code. */
  check(html: string) {
    try {
      return checkScreenplayPage(new TextEncoder().encode(html));
    } catch (error) {
      return { error: (error as Error).message };
    }
  },
  /** Bytes that are not UTF-8 at all. */
  checkBytes(bytes: number[]) {
    try {
      return checkScreenplayPage(new Uint8Array(bytes));
    } catch (error) {
      return { error: (error as Error).message };
    }
  },
};

(globalThis as unknown as { velmScreenplayPageTest: typeof api }).velmScreenplayPageTest = api;
document.body.dataset.ready = 'true';
