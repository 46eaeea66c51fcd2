// Reading invitations from QR images in Chromium, through a barcode detector stand-in over jsQR.
import { describe, expect, it } from 'vitest';
import { createSyncChannel, invitationText } from '../src/shared/channel';
import { pageApi, watchedPage } from './browser';
import { testPage } from './testBundle';

type Case = { kind: 'tiles'; items: Array<{ invitation?: string; text?: string }> } | { kind: 'blank'; width: number; height: number } | { kind: 'big' } | { kind: 'bomb' };
type Api = { read(item: Case, detector?: boolean): Promise<{ result: string; decodes: number }> };
const call = pageApi<Api>('velmQrTest');
const session = testPage('e2e/pages/pairing-entry.tsx');

const first = invitationText(createSyncChannel());
const second = invitationText(createSyncChannel());
const others = Array.from({ length: 64 }, (_, i) => ({ text: `note ${i}` }));

describe('reading an invitation from a QR image', () => {
  it.each<[string, Case, string]>([
    ['one invitation', { kind: 'tiles', items: [{ invitation: first }] }, first],
    ['one invitation beside another code', { kind: 'tiles', items: [{ text: 'bonjour' }, { invitation: first }] }, first],
    ['the same invitation twice', { kind: 'tiles', items: [{ invitation: first }, { invitation: first }] }, first],
    ['two invitations', { kind: 'tiles', items: [{ invitation: first }, { invitation: second }] }, 'VELM_INVALID_QR'],
    ['no invitation', { kind: 'tiles', items: [{ text: 'bonjour' }] }, 'VELM_INVALID_QR'],
    ['65 codes', { kind: 'tiles', items: [{ invitation: first }, ...others] }, 'VELM_INVALID_QR'],
    ['an image of 9000 × 100 pixels', { kind: 'blank', width: 9000, height: 100 }, 'VELM_QR_IMAGE_TOO_LARGE'],
    ['a file of 6 MB', { kind: 'big' }, 'VELM_QR_UNAVAILABLE'],
    ['a small file declaring 30,000 × 30,000 pixels', { kind: 'bomb' }, 'VELM_QR_IMAGE_TOO_LARGE'],
  ])('%s', async (_name, item, expected) => {
    const { page, assertClean } = await watchedPage(await session.browser.newContext());
    try {
      await page.goto(`${session.bundle.url}/index.html`);
      const { result, decodes } = await call(page, 'read', item);
      expect(result).toBe(expected);
      // Refused by size, nothing reaches the detector.
      if (expected === 'VELM_QR_IMAGE_TOO_LARGE' || expected === 'VELM_QR_UNAVAILABLE') expect(decodes).toBe(0);
      assertClean();
    } finally {
      await page.context().close();
    }
  });

  it('is unavailable without a detector, as in Chromium on Linux', async () => {
    const { page, assertClean } = await watchedPage(await session.browser.newContext());
    try {
      await page.goto(`${session.bundle.url}/index.html`);
      expect(await page.evaluate(() => 'BarcodeDetector' in globalThis)).toBe(false);
      expect((await call(page, 'read', { kind: 'tiles', items: [{ invitation: first }] }, false)).result).toBe('VELM_QR_UNAVAILABLE');
      assertClean();
    } finally {
      await page.context().close();
    }
  });
});
