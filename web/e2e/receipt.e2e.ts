// The offline receipt check in Chromium, with the browser's own crypto: the committed receipts match their
// files, a changed archive or signature is refused, and the page makes no request while checking.
import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { pageApi, watchedPage } from './browser';
import { testPage } from './testBundle';

const setup = testPage('e2e/pages/receipt-entry.ts');
const call = pageApi<{ check(receipt: string, archive: string, seal?: string): Promise<string> }>('velmReceiptTest');
const fixture = (name: string) => readFileSync(new URL(`../src/proofs/fixtures/${name}`, import.meta.url));

describe('permanent receipts in the browser', () => {
  it('checks the committed receipts offline and refuses changed files', async () => {
    const context = await setup.browser.newContext();
    const watched = await watchedPage(context);
    const { page } = watched;
    await page.goto(`${setup.bundle.url}/`);
    await page.locator('body[data-ready="true"]').waitFor({ state: 'attached' });
    const requests: string[] = [];
    page.on('request', (request) => requests.push(request.url()));

    const [archive, seal, one, two] = ['receipt-archive.velm', 'receipt-seal.velmgen', 'receipt-one.velmreceipt', 'receipt-two.velmreceipt'].map(fixture);
    const text = (bytes: Buffer) => bytes.toString('base64');
    const changed = Buffer.from(archive);
    changed[123_456] ^= 1;
    const receipt = JSON.parse(one.toString('utf8'));
    const signature: string = receipt.files[0].transaction.signature;
    receipt.files[0].transaction.signature = signature.slice(0, 100) + (signature[100] === 'A' ? 'B' : 'A') + signature.slice(101);
    const forged = Buffer.from(JSON.stringify(receipt));

    expect(await call(page, 'check', text(two), text(archive), text(seal))).toBe('valid match not-verified');
    expect(await call(page, 'check', text(one), text(archive))).toBe('valid match not-verified');
    expect(await call(page, 'check', text(one), text(changed))).toBe('VELM_ARWEAVE_CONTENT_MISMATCH');
    expect(await call(page, 'check', text(forged), text(archive))).toBe('VELM_ARWEAVE_INVALID_SIGNATURE');
    expect(requests).toEqual([]);
    watched.assertClean();
    await context.close();
  });
});
