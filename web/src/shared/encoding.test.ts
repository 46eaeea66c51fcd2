import { createHash } from 'node:crypto';
import { describe, expect, it } from 'vitest';
import { DEFAULT_DECODE_LIMIT, decodeBase64Url, encodeBase64Url, hexOf, sha256Hex } from './encoding';

const bytesOf = (...values: number[]) => Uint8Array.from(values);
const counting = (length: number) => Uint8Array.from({ length }, (_, i) => (i * 37 + 11) & 0xff);
const nodeBase64Url = (bytes: Uint8Array) => Buffer.from(bytes).toString('base64url');

describe('encodeBase64Url', () => {
  it.each([
    [bytesOf(), ''],
    [bytesOf(0), 'AA'],
    [bytesOf(0, 0), 'AAA'],
    [bytesOf(0, 0, 0), 'AAAA'],
    [bytesOf(0xfb, 0xff), '-_8'],
    [bytesOf(0xff, 0xff, 0xfe), '___-'],
    [new TextEncoder().encode('Velm'), 'VmVsbQ'],
  ])('encodes %o as %j', (bytes, text) => {
    expect(encodeBase64Url(bytes)).toBe(text);
  });

  it.each([1, 8191, 8192, 8193, 3 * 8192 + 2, 100_000])('matches the platform encoder across slices (%i bytes)', (length) => {
    const bytes = counting(length);
    expect(encodeBase64Url(bytes)).toBe(nodeBase64Url(bytes));
  });

  it('encodes a subarray by its own bytes, not its buffer', () => {
    const whole = counting(64);
    expect(encodeBase64Url(whole.subarray(5, 20))).toBe(nodeBase64Url(whole.subarray(5, 20)));
  });
});

describe('decodeBase64Url', () => {
  const thirtyTwo = counting(32);
  const thirtyTwoText = encodeBase64Url(thirtyTwo);

  it('decodes the 43-character text of 32 bytes', () => {
    expect(thirtyTwoText).toHaveLength(43);
    expect(decodeBase64Url(thirtyTwoText, 32)).toEqual(thirtyTwo);
  });

  it('decodes the empty text to no bytes, whatever the limit', () => {
    expect(decodeBase64Url('')).toEqual(new Uint8Array(0));
    expect(decodeBase64Url('', 0)).toEqual(new Uint8Array(0));
  });

  it.each([0, 1, 2, 3, 4, 5, 31, 32, 33, 255, 256, 8192, 8193])('round-trips %i bytes', (length) => {
    const bytes = counting(length);
    expect(decodeBase64Url(encodeBase64Url(bytes), length)).toEqual(bytes);
  });

  // Stray bits: with 2 or 3 characters in the last group, the low bits of the last one carry no byte.
  it.each([
    ['AB', 'one byte, low four bits set'],
    ['AP', 'one byte, low bit set'],
    ['AAB', 'two bytes, low two bits set'],
    ['AAC', 'two bytes, second low bit set'],
    [`${thirtyTwoText.slice(0, 42)}B`, '32 bytes, last character with a low bit'],
    [`${thirtyTwoText.slice(0, 42)}D`, '32 bytes, last character with both low bits'],
  ])('refuses %j (%s) as non-canonical', (text) => {
    expect(() => decodeBase64Url(text)).toThrow('VELM_INVALID_SYNC_ENCODING');
  });

  it.each([
    ['AA', bytesOf(0)],
    ['AQ', bytesOf(1)],
    ['_w', bytesOf(0xff)],
    ['AAE', bytesOf(0, 1)],
    ['__8', bytesOf(0xff, 0xff)],
    ['-_-_', bytesOf(0xfb, 0xff, 0xbf)],
  ])('accepts the canonical %j', (text, bytes) => {
    expect(decodeBase64Url(text)).toEqual(bytes);
  });

  it.each([
    ['AA==', 'padding'],
    ['AAA=', 'one fill character'],
    ['+/8', 'standard alphabet "+"'],
    ['_/8', 'standard alphabet "/"'],
    ['AA AA', 'a space'],
    ['AAAA\n', 'a line break'],
    ['AAÀA', 'a non-ASCII letter'],
    ['A', 'one character'],
    ['AAAAA', 'five characters'],
    ['AAAAAAAAA', 'nine characters'],
  ])('refuses %j (%s)', (text) => {
    expect(() => decodeBase64Url(text)).toThrow('VELM_INVALID_SYNC_ENCODING');
  });

  it.each([[undefined], [null], [42], [['AA']], [{ toString: () => 'AA' }], [new String('AA')]])(
    'refuses the non-text %o',
    (value) => {
      expect(() => decodeBase64Url(value)).toThrow('VELM_INVALID_SYNC_ENCODING');
    },
  );

  describe('byte limits', () => {
    const thirtyThree = encodeBase64Url(counting(33));

    it('refuses a 44-character text with the limit 32 before decoding', () => {
      // The 44-character encoding of 33 bytes is canonical; only its length is over the limit.
      expect(thirtyThree).toHaveLength(44);
      expect(() => decodeBase64Url(thirtyThree, 32)).toThrow('VELM_INVALID_SYNC_ENCODING');
    });

    it('decodes the 44-character encoding of 33 bytes with the limit 33', () => {
      expect(decodeBase64Url(thirtyThree, 33)).toEqual(counting(33));
    });

    // ceil(4 × limit ÷ 3) characters never hold more than `limit` bytes: the longest admitted text
    // decodes, and one character more is refused by its length.
    it.each([1, 2, 3, 4, 5, 31, 32, 100])('admits exactly ceil(4 × %i ÷ 3) characters', (limit) => {
      const admitted = Math.ceil((4 * limit) / 3);
      expect(decodeBase64Url(encodeBase64Url(counting(limit)), limit)).toEqual(counting(limit));
      expect(decodeBase64Url('A'.repeat(admitted), limit)).toHaveLength(limit);
      expect(() => decodeBase64Url('A'.repeat(admitted + 1), limit)).toThrow('VELM_INVALID_SYNC_ENCODING');
      expect(() => decodeBase64Url(encodeBase64Url(counting(limit + 1)), limit)).toThrow('VELM_INVALID_SYNC_ENCODING');
    });

    it('takes one frame, 2,097,152 bytes, as the default limit', () => {
      expect(DEFAULT_DECODE_LIMIT).toBe(2_097_152);
      const full = counting(2_097_152);
      // Buffer comparison: a deep equality over two million elements is far slower.
      expect(Buffer.compare(decodeBase64Url(encodeBase64Url(full)), full)).toBe(0);
      expect(() => decodeBase64Url(encodeBase64Url(counting(2_097_153)))).toThrow('VELM_INVALID_SYNC_ENCODING');
    });

    it('refuses decoded bytes over a limit that is not a whole number', () => {
      // 44 characters fit ceil(4 × 32.5 ÷ 3) but hold 33 bytes.
      expect(() => decodeBase64Url(encodeBase64Url(counting(33)), 32.5)).toThrow('VELM_SYNC_TOO_LARGE');
    });

    it('admits only the empty text with the limit 0', () => {
      expect(() => decodeBase64Url('AA', 0)).toThrow('VELM_INVALID_SYNC_ENCODING');
    });
  });
});

describe('sha256Hex and hexOf', () => {
  it.each([
    [bytesOf(), 'e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855'],
    [new TextEncoder().encode('abc'), 'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad'],
  ])('hashes %o', async (bytes, hex) => {
    expect(await sha256Hex(bytes)).toBe(hex);
  });

  it('hashes a subarray by its own bytes and agrees with the platform hash', async () => {
    const whole = counting(1000);
    const part = whole.subarray(100, 900);
    expect(await sha256Hex(part)).toBe(createHash('sha256').update(part).digest('hex'));
  });

  it('writes every byte as two lower-case digits', () => {
    expect(hexOf(bytesOf(0, 9, 10, 15, 16, 171, 255))).toBe('00090a0f10abff');
    expect(hexOf(new Uint8Array(0))).toBe('');
  });
});
