import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { pageApi, watchedPage } from './browser';
import { testPage } from './testBundle';

const setup = testPage('e2e/pages/journal-entry.ts');

type Api = {
  write(name: string, words: string[], label: string): Promise<{ updates: number; head: number }>;
  read(name: string): Promise<{ text: string; versions: { head: number; kind: string; label: string }[]; heads: number[]; signer: unknown }>;
  inspect(needles: string[]): Promise<{
    found: { database: string; store: string; key: string; path: string }[];
    records: { database: string; store: string; shape: string[]; version: unknown; iv: number; ciphertext: number }[];
    keys: { database: string; entry: string; type: string; extractable: boolean; algorithm: { name: string; length?: number; namedCurve?: string }; usages: string[] }[];
  }>;
  storePlain(name: string, text: string): Promise<void>;
  openMissing(name: string): Promise<{ error: string; names: string[] }>;
  identityKey(name: string): Promise<string>;
};

const call = pageApi<Api>('velmJournalTest');

const words = ['Le', 'phare', 'veillait', 'sur', 'la', 'baie', 'endormie'];
const journalName = 'velm-work-0c0ffee0-0000-4000-8000-000000000001';

describe('work journal in the browser', () => {
  it('reads back after a reload what it wrote, and keeps nothing of the work in clear', async () => {
    const context = await setup.browser.newContext();
    const watched = await watchedPage(context);
    const { page } = watched;
    await page.goto(`${setup.bundle.url}/`);
    const written = await call(page, 'write', journalName, words, 'Avant la tempête');
    expect(written).toEqual({ updates: words.length, head: words.length });

    await page.reload();
    const back = await call(page, 'read', journalName);
    expect(back.text).toBe(words.join(' '));
    expect(back.heads).toEqual(words.map((_, i) => i + 1));
    expect(back.versions).toEqual([{ head: words.length, kind: 'manual', label: 'Avant la tempête' }]);
    expect(back.signer).toEqual({ type: 'public', algorithm: { name: 'ECDSA', namedCurve: 'P-256' } });

    // A clear marker in a database of its own shows that the search does find clear text.
    await call(page, 'storePlain', 'velm-test-plain', 'marqueur-en-clair');
    const needles = ['phare', 'endormie', 'veillait', 'tempête', 'marqueur-en-clair'];
    const seen = await call(page, 'inspect', needles);
    expect(seen.found).toEqual([{ database: 'velm-test-plain', store: 'plain', key: 'note', path: 'value.bytes' }]);

    const journalRecords = seen.records.filter((r) => r.database === journalName);
    expect(journalRecords.filter((r) => r.store === 'updates')).toHaveLength(words.length);
    expect(journalRecords.filter((r) => r.store === 'versions')).toHaveLength(1);
    for (const record of journalRecords) {
      expect(record).toMatchObject({ shape: ['ciphertext', 'iv', 'version'], version: 1, iv: 12 });
      expect(record.ciphertext).toBeGreaterThan(16);
    }
    const keys = seen.keys.filter((k) => k.database === journalName);
    expect(keys).toEqual([
      { database: journalName, entry: 'key', type: 'secret', extractable: false, algorithm: { name: 'AES-GCM', length: 256 }, usages: ['encrypt', 'decrypt'] },
      { database: journalName, entry: 'signer.privateKey', type: 'private', extractable: false, algorithm: { name: 'ECDSA', namedCurve: 'P-256' }, usages: ['sign'] },
    ]);
    watched.assertClean();
    await context.close();
  });

  it('refuses a journal that was never created and leaves no database behind', async () => {
    const context = await setup.browser.newContext();
    const watched = await watchedPage(context);
    await watched.page.goto(`${setup.bundle.url}/`);
    const name = 'velm-work-0c0ffee0-0000-4000-8000-000000000002';
    expect(await call(watched.page, 'openMissing', name)).toEqual({ error: 'VELM_LOCAL_DATABASE_MISSING', names: [] });
    watched.assertClean();
    await context.close();
  });

  it('gives two tabs asking for the signing key at once the same pair', async () => {
    const context = await setup.browser.newContext();
    const tabs = await Promise.all([watchedPage(context), watchedPage(context)]);
    await Promise.all(tabs.map((tab) => tab.page.goto(`${setup.bundle.url}/`)));
    const name = 'velm-work-0c0ffee0-0000-4000-8000-000000000003';
    const [a, b] = await Promise.all(tabs.map((tab) => call(tab.page, 'identityKey', name)));
    expect(a).toHaveLength(87);
    expect(b).toBe(a);
    for (const tab of tabs) tab.assertClean();
    await context.close();
  });
});
