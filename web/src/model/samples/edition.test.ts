import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { LITERARY_SAMPLE, SCREENPLAY_SAMPLE, openCatalog } from '../catalog';
import { Library } from '../library';
import { sampleInstaller } from './install';
import { loadLiterarySample } from './loader';
import { parseLiterarySample } from './parse';

// The shipped text as the loader sees it, altered by each test.
const shipped = vi.hoisted(() => ({ alter: (text: string) => text, original: '' }));
vi.mock('./literary-text', async (importOriginal) => {
  const module = await importOriginal<typeof import('./literary-text')>();
  shipped.original = module.LITERARY_TEXT;
  return {
    get LITERARY_TEXT() {
      return shipped.alter(module.LITERARY_TEXT);
    },
  };
});

beforeEach(() => {
  vi.stubGlobal('indexedDB', new IDBFactory());
});
afterEach(() => {
  shipped.alter = (text) => text;
  vi.unstubAllGlobals();
});

describe('a literary edition other than the one shipped', () => {
  it.each<[string, (text: string) => string]>([
    ['one letter changed', (text) => text.replace('Wren Okafor', 'Wran Okafor')],
    ['one byte added at the end', (text) => `${text} `],
    ['one line end without its CR', (text) => text.replace('\r\n', '\n')],
  ])('is refused with %s, and no sample is reserved', async (_name, alter) => {
    shipped.alter = alter;
    await expect(loadLiterarySample()).rejects.toThrow('VELM_EXAMPLE_EDITION');
    // The parse alone would take it: only the length and digest tell it apart.
    expect(parseLiterarySample(alter(shipped.original)).chapters).toHaveLength(14);

    const library = await Library.open({ installExample: sampleInstaller() });
    try {
      expect((library.exampleError as Error).message).toBe('VELM_EXAMPLE_EDITION');
      expect(library.books.map((entry) => entry.example)).toEqual([undefined]);
      shipped.alter = (text) => text;
      await library.retryExample();
      expect(library.exampleError).toBeUndefined();
      expect(library.books.map((entry) => entry.example)).toEqual([undefined, LITERARY_SAMPLE, SCREENPLAY_SAMPLE]);
    } finally {
      library.close();
    }
    const catalog = await openCatalog();
    try {
      expect((await catalog.list()).map((entry) => entry.example)).toEqual([undefined, LITERARY_SAMPLE, SCREENPLAY_SAMPLE]);
    } finally {
      catalog.close();
    }
  });
});
