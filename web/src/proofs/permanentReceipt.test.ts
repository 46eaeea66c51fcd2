import { readFileSync } from 'node:fs';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { checkPermanentReceipt, parsePermanentReceipt } from './permanentReceipt';

// Made once by fixtures/makeReceipts.mjs: the tests make no key.
const fixture = (name: string) => new Uint8Array(readFileSync(new URL(`./fixtures/${name}`, import.meta.url)));
const ARCHIVE = fixture('receipt-archive.velm');
const SEAL = fixture('receipt-seal.velmgen');
const ONE = fixture('receipt-one.velmreceipt');
const TWO = fixture('receipt-two.velmreceipt');
const OTHER_SEAL = JSON.parse(new TextDecoder().decode(fixture('receipt-other-seal.json')));

type Json = Record<string, any>;
const json = (bytes: Uint8Array): Json => JSON.parse(new TextDecoder().decode(bytes));
const bytesOf = (value: unknown) => new TextEncoder().encode(JSON.stringify(value));
const blob = (bytes: Uint8Array) => new Blob([bytes as BlobPart]);

/** The code a call fails with, or "ok". */
async function outcome(call: () => unknown): Promise<string> {
  try {
    await call();
    return 'ok';
  } catch (error) {
    return (error as Error).message;
  }
}

/** Replaces one base64url character in the middle of `text`, keeping it canonical. */
const flipped = (text: string) => {
  const at = Math.floor(text.length / 2);
  return text.slice(0, at) + (text[at] === 'A' ? 'B' : 'A') + text.slice(at + 1);
};

let fetches = 0;
beforeEach(() => {
  fetches = 0;
  vi.stubGlobal('fetch', () => {
    fetches += 1;
    throw new Error('No request may leave the receipt check.');
  });
});
afterEach(() => {
  expect(fetches).toBe(0);
  vi.unstubAllGlobals();
});

describe('parsePermanentReceipt', () => {
  const cases: [string, (receipt: Json) => void, string][] = [
    ['the committed receipt', () => undefined, 'ok'],
    ['an extra key', (r) => (r.note = 'x'), 'VELM_PERMANENT_INVALID_RECEIPT'],
    ['another gateway', (r) => (r.gateway = 'https://gateway.example'), 'VELM_PERMANENT_INVALID_RECEIPT'],
    ['an observation null', (r) => (r.files[0].observation = null), 'VELM_PERMANENT_INVALID_RECEIPT'],
    ['no observation at all', (r) => delete r.files[0].observation, 'ok'],
    ['a ceiling "00"', (r) => (r.ceilingWinston = '00'), 'VELM_INVALID_ARWEAVE_AMOUNT'],
    ['a ceiling of 31 digits', (r) => (r.ceilingWinston = '1'.repeat(31)), 'VELM_INVALID_ARWEAVE_AMOUNT'],
    ['a ceiling that is no text', (r) => (r.ceilingWinston = 0), 'VELM_PERMANENT_INVALID_RECEIPT'],
    ['a reward above a ceiling of "0"', (r) => (r.files[1].transaction.reward = '1'), 'VELM_PERMANENT_CEILING_EXCEEDED'],
    [
      'rewards summing to a 30-digit ceiling',
      (r) => {
        r.ceilingWinston = '9'.repeat(30);
        r.files[0].transaction.reward = '9'.repeat(29) + '8';
        r.files[1].transaction.reward = '1';
      },
      'ok',
    ],
    [
      'rewards one winston above a 30-digit ceiling',
      (r) => {
        r.ceilingWinston = '9'.repeat(30);
        r.files[0].transaction.reward = '9'.repeat(30);
        r.files[1].transaction.reward = '1';
      },
      'VELM_PERMANENT_CEILING_EXCEEDED',
    ],
    ['a reward "01"', (r) => (r.files[0].transaction.reward = '01'), 'VELM_INVALID_ARWEAVE_AMOUNT'],
    ['a last_tx of 32 bytes', (r) => (r.files[0].transaction.last_tx = 'A'.repeat(43)), 'ok'],
    ['a last_tx of 48 bytes', (r) => (r.files[0].transaction.last_tx = 'A'.repeat(64)), 'ok'],
    ['a last_tx of 44 characters', (r) => (r.files[0].transaction.last_tx = 'A'.repeat(44)), 'VELM_ARWEAVE_INVALID_TRANSACTION'],
    ['a non-canonical owner', (r) => (r.files[0].transaction.owner = r.files[0].transaction.owner.slice(0, -1) + 'B'), 'VELM_INVALID_SYNC_ENCODING'],
    ['a transaction with its data', (r) => (r.files[0].transaction.data = ''), 'VELM_ARWEAVE_INVALID_TRANSACTION'],
    ['a transaction with a tag', (r) => (r.files[0].transaction.tags = [{ name: 'YQ', value: 'Yg' }]), 'VELM_ARWEAVE_INVALID_TRANSACTION'],
    ['a data size above 32 MiB', (r) => (r.files[0].transaction.data_size = '33554433'), 'VELM_INVALID_ARWEAVE_SIZE'],
    ['a data size other than the bytes', (r) => (r.files[0].transaction.data_size = '299999'), 'VELM_PERMANENT_INVALID_RECEIPT'],
    ['a seal above 4096 bytes', (r) => (r.files[1].bytes = 4097), 'VELM_PERMANENT_INVALID_RECEIPT'],
    ['the kinds swapped', (r) => r.files.reverse(), 'VELM_PERMANENT_INVALID_RECEIPT'],
    ['a repeated transaction id', (r) => (r.files[1].transaction.id = r.files[0].transaction.id), 'VELM_PERMANENT_INVALID_RECEIPT'],
    ['recovered with an included observation', (r) => (r.files[0].recovered = true), 'ok'],
    [
      'recovered with a pending observation',
      (r) => {
        r.files[0].observation = { state: 'pending' };
        r.files[0].recovered = true;
      },
      'VELM_PERMANENT_INVALID_RECEIPT',
    ],
    ['a pending observation with a block', (r) => (r.files[0].observation = { state: 'pending', blockHeight: 1 }), 'VELM_PERMANENT_INVALID_RECEIPT'],
    ['an observation without an attempt', (r) => (r.files[0].attempted = false), 'VELM_PERMANENT_INVALID_RECEIPT'],
    ['no attempt and no observation', (r) => ((r.files[0].attempted = false), delete r.files[0].observation), 'ok'],
    ['two owners', (r) => (r.files[1] = OTHER_SEAL), 'VELM_PERMANENT_CEILING_EXCEEDED'],
    ['three files', (r) => r.files.push(r.files[1]), 'VELM_PERMANENT_INVALID_RECEIPT'],
  ];
  it.each(cases)('answers %s with %s', async (_name, change, expected) => {
    const receipt = json(TWO);
    change(receipt);
    expect(await outcome(() => parsePermanentReceipt(bytesOf(receipt)))).toBe(expected);
  });

  it('refuses files that are no receipt, and answers a frozen receipt', async () => {
    const texts: [Uint8Array, string][] = [
      [new Uint8Array(0), 'empty'],
      [new Uint8Array(16_385).fill(0x20), 'too long'],
      [new Uint8Array([0x7b, 0xff, 0x7d]), 'not UTF-8'],
      [new TextEncoder().encode('{"version":1'), 'not JSON'],
    ];
    for (const [bytes, name] of texts) expect(await outcome(() => parsePermanentReceipt(bytes)), name).toBe('VELM_PERMANENT_INVALID_RECEIPT');
    const receipt = parsePermanentReceipt(TWO);
    expect([receipt, receipt.files, receipt.files[1], receipt.files[1].transaction, receipt.files[1].transaction.tags].every(Object.isFrozen)).toBe(true);
  });
});

describe('checkPermanentReceipt', () => {
  it('finds the signatures valid and the files matching, without verifying the chain', async () => {
    const two = await checkPermanentReceipt(blob(TWO), blob(ARCHIVE), blob(SEAL));
    expect(two).toMatchObject({ signatures: 'valid', files: 'match', chain: 'not-verified' });
    expect(two.receipt.files.map((entry) => entry.kind)).toEqual(['archive', 'seal']);
    expect((await checkPermanentReceipt(blob(ONE), blob(ARCHIVE))).receipt.files).toHaveLength(1);
  });

  it.each<[string, () => [Uint8Array, Uint8Array, Uint8Array?], string]>([
    ['a seal given to a receipt of one file', () => [ONE, ARCHIVE, SEAL], 'VELM_RECOVERY_INVALID_RECEIPT_INPUT'],
    ['no seal for a receipt of two files', () => [TWO, ARCHIVE], 'VELM_RECOVERY_INVALID_RECEIPT_INPUT'],
    ['an archive one byte short', () => [ONE, ARCHIVE.subarray(1)], 'VELM_RECOVERY_INVALID_RECEIPT_INPUT'],
    ['an empty seal', () => [TWO, ARCHIVE, new Uint8Array(0)], 'VELM_RECOVERY_INVALID_RECEIPT_INPUT'],
    [
      'one archive byte changed',
      () => {
        const changed = ARCHIVE.slice();
        changed[200_000] ^= 1;
        return [ONE, changed];
      },
      'VELM_ARWEAVE_CONTENT_MISMATCH',
    ],
    [
      'a seal byte changed',
      () => {
        const changed = SEAL.slice();
        changed[10] ^= 1;
        return [TWO, ARCHIVE, changed];
      },
      'VELM_ARWEAVE_CONTENT_MISMATCH',
    ],
    [
      'an inner signature character changed',
      () => {
        const receipt = json(ONE);
        receipt.files[0].transaction.signature = flipped(receipt.files[0].transaction.signature);
        return [bytesOf(receipt), ARCHIVE];
      },
      'VELM_ARWEAVE_INVALID_SIGNATURE',
    ],
    [
      'a reward that was not signed',
      () => {
        const receipt = json(ONE);
        receipt.ceilingWinston = '10';
        receipt.files[0].transaction.reward = '10';
        return [bytesOf(receipt), ARCHIVE];
      },
      'VELM_ARWEAVE_INVALID_SIGNATURE',
    ],
    [
      'a SHA-256 that is not the file’s',
      () => {
        const receipt = json(ONE);
        receipt.files[0].sha256 = '0'.repeat(64);
        return [bytesOf(receipt), ARCHIVE];
      },
      'VELM_ARWEAVE_CONTENT_MISMATCH',
    ],
  ])('refuses %s', async (_name, files, expected) => {
    const [receipt, archive, seal] = files();
    expect(await outcome(() => checkPermanentReceipt(blob(receipt), blob(archive), seal && blob(seal)))).toBe(expected);
  });

  it('stops at the abort', async () => {
    const controller = new AbortController();
    controller.abort(new Error('VELM_TEST_ABORT'));
    expect(await outcome(() => checkPermanentReceipt(blob(TWO), blob(ARCHIVE), blob(SEAL), controller.signal))).toBe('VELM_TEST_ABORT');
  });
});
