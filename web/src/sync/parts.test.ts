import { describe, expect, it } from 'vitest';
import { encodeBase64Url } from '../shared/encoding';
import { type UpdatePartMessage } from './messages';
import { PartAssembler } from './parts';

const PART = 131_072;
const SENDER = '0123abcd-4567-89ef-a0b1-c2d3e4f56789';
const TARGET = 'f0e1d2c3-b4a5-4697-8879-6a5b4c3d2e1f';
const REQUEST = '11111111-2222-4333-8444-555555555555';
const transferId = (n: number) => `aaaaaaaa-bbbb-4ccc-8ddd-${n.toString(16).padStart(12, '0')}`;

const whole = (size: number, seed = 1) => Uint8Array.from({ length: size }, (_, i) => (i * 31 + seed) & 0xff);

function partsOf(bytes: Uint8Array, transfer = transferId(1), extra: Partial<UpdatePartMessage> = {}): UpdatePartMessage[] {
  const out: UpdatePartMessage[] = [];
  for (let index = 0; index * PART < bytes.length; index += 1) {
    out.push({
      type: 'update-part',
      sender: SENDER,
      target: TARGET,
      request: REQUEST,
      transfer,
      index,
      size: bytes.length,
      update: encodeBase64Url(bytes.subarray(index * PART, (index + 1) * PART)),
      ...extra,
    });
  }
  return out;
}

// Only the first part of a large transfer, without building the whole update.
function firstPart(size: number, transfer: string): UpdatePartMessage {
  return { ...partsOf(whole(Math.min(size, PART)), transfer)[0], size };
}

const same = (a: Uint8Array | undefined, b: Uint8Array) => a !== undefined && Buffer.compare(a, b) === 0;

function clock(start = 1_000_000) {
  const time = { now: start };
  return { time, read: () => time.now };
}

describe('PartAssembler', () => {
  it.each([
    ['in order', [0, 1, 2]],
    ['backwards', [2, 1, 0]],
    ['last part first', [2, 0, 1]],
  ])('returns the whole update when the last missing part arrives %s', (_, order) => {
    const bytes = whole(2 * PART + 5);
    const parts = partsOf(bytes);
    const assembler = new PartAssembler();
    order.slice(0, -1).forEach((i) => expect(assembler.add(parts[i])).toBeUndefined());
    expect(same(assembler.add(parts[order[order.length - 1]]), bytes)).toBe(true);
    expect(assembler.size).toBe(0);
  });

  it('rebuilds a one-part transfer at once, and two parts of 131,073 bytes', () => {
    const assembler = new PartAssembler();
    const small = whole(1);
    expect(same(assembler.add(partsOf(small)[0]), small)).toBe(true);
    const two = whole(PART + 1, 5);
    const [first, last] = partsOf(two, transferId(2));
    expect(assembler.add(last)).toBeUndefined();
    expect(same(assembler.add(first), two)).toBe(true);
  });

  it('ignores a repeated identical part', () => {
    const bytes = whole(PART + 10);
    const [first, last] = partsOf(bytes);
    const assembler = new PartAssembler();
    expect(assembler.add(first)).toBeUndefined();
    expect(assembler.add({ ...first })).toBeUndefined();
    expect(same(assembler.add(last), bytes)).toBe(true);
  });

  it('drops the transfer when a repeated part carries other bytes', () => {
    const bytes = whole(PART + 10);
    const [first, last] = partsOf(bytes);
    const altered = partsOf(whole(PART + 10, 2))[0];
    const assembler = new PartAssembler();
    assembler.add(first);
    expect(() => assembler.add(altered)).toThrow('VELM_INVALID_SYNC_PART');
    expect(assembler.size).toBe(0);
    // The last part now starts the transfer anew rather than completing it.
    expect(assembler.add(last)).toBeUndefined();
    expect(assembler.size).toBe(1);
  });

  it.each([
    ['sender', { sender: 'ffffffff-ffff-4fff-8fff-ffffffffffff' }],
    ['target', { target: 'ffffffff-ffff-4fff-8fff-ffffffffffff' }],
    ['request', { request: 'ffffffff-ffff-4fff-8fff-ffffffffffff' }],
  ])('drops the transfer when a part comes with another %s', (_, change) => {
    const bytes = whole(2 * PART);
    const [first, last] = partsOf(bytes);
    const assembler = new PartAssembler();
    assembler.add(first);
    expect(() => assembler.add({ ...last, ...change })).toThrow('VELM_INVALID_SYNC_PART');
    expect(assembler.size).toBe(0);
  });

  it('drops the transfer when a part announces another size', () => {
    const assembler = new PartAssembler();
    assembler.add(partsOf(whole(3 * PART))[0]);
    const other = partsOf(whole(2 * PART))[1];
    expect(() => assembler.add(other)).toThrow('VELM_INVALID_SYNC_PART');
    expect(assembler.size).toBe(0);
  });

  it('leaves other transfers untouched when one fails', () => {
    const a = whole(2 * PART, 3);
    const b = whole(2 * PART, 4);
    const partsA = partsOf(a, transferId(1));
    const partsB = partsOf(b, transferId(2));
    const assembler = new PartAssembler();
    assembler.add(partsA[0]);
    assembler.add(partsB[0]);
    expect(() => assembler.add({ ...partsA[1], sender: TARGET })).toThrow('VELM_INVALID_SYNC_PART');
    expect(same(assembler.add(partsB[1]), b)).toBe(true);
  });

  it.each([
    ['an index past the last part', { index: 2 }],
    ['a negative index', { index: -1 }],
    ['a fractional index', { index: 0.5 }],
    ['size 0', { size: 0 }],
    ['a size over 33,554,432 bytes', { size: 33_554_433 }],
    ['a part one byte short', { update: encodeBase64Url(whole(PART - 1)) }],
    ['an update that is not canonical', { update: 'AB' }],
    ['an update over 131,072 bytes', { update: encodeBase64Url(whole(PART + 1)) }],
    ['another message type', { type: 'update' }],
  ])('refuses %s without keeping anything', (_, change) => {
    const assembler = new PartAssembler();
    const part = { ...partsOf(whole(PART + 1))[0], ...change } as UpdatePartMessage;
    expect(() => assembler.add(part)).toThrow('VELM_INVALID_SYNC_PART');
    expect(assembler.size).toBe(0);
  });

  describe('limits', () => {
    const started = (assembler: PartAssembler, n: number, size = 2 * PART) => {
      for (let i = 1; i <= n; i += 1) expect(assembler.add(firstPart(size, transferId(i)))).toBeUndefined();
    };

    it('refuses a fifth concurrent transfer but still takes parts of the four', () => {
      const assembler = new PartAssembler();
      started(assembler, 4);
      expect(() => assembler.add(partsOf(whole(2 * PART, 5), transferId(5))[0])).toThrow('VELM_SYNC_PART_LIMIT');
      expect(assembler.size).toBe(4);
      expect(same(assembler.add(partsOf(whole(2 * PART), transferId(2))[1]), whole(2 * PART))).toBe(true);
      // With one finished, a new transfer fits again.
      expect(assembler.add(partsOf(whole(2 * PART, 5), transferId(5))[0])).toBeUndefined();
    });

    it('holds pending sizes to 33,554,432 bytes in all', () => {
      const assembler = new PartAssembler();
      // Three transfers of 8,388,608 bytes and one that fills the rest exactly.
      started(assembler, 3, 64 * PART);
      expect(assembler.add(firstPart(64 * PART, transferId(9)))).toBeUndefined();
      assembler.clear();
      started(assembler, 3, 64 * PART);
      expect(() => assembler.add(firstPart(64 * PART + 1, transferId(9)))).toThrow('VELM_SYNC_PART_LIMIT');
      expect(assembler.size).toBe(3);
    });

    it('admits one transfer of the whole 33,554,432 bytes, then nothing beside it', () => {
      const assembler = new PartAssembler();
      const first = firstPart(256 * PART, transferId(1));
      expect(first.size).toBe(33_554_432);
      expect(assembler.add(first)).toBeUndefined();
      expect(() => assembler.add(partsOf(whole(1), transferId(2))[0])).toThrow('VELM_SYNC_PART_LIMIT');
    });

    it('drops a transfer 180 s after its first part and starts it anew', () => {
      const { time, read } = clock();
      const assembler = new PartAssembler(read);
      const bytes = whole(2 * PART);
      const [first, last] = partsOf(bytes);
      assembler.add(first);
      time.now += 179_999;
      expect(same(assembler.add(last), bytes)).toBe(true);

      assembler.add(first);
      time.now += 180_000;
      // The first part is gone with its transfer: the last part opens a new one.
      expect(assembler.add(last)).toBeUndefined();
      expect(same(assembler.add(first), bytes)).toBe(true);
    });

    it('counts expiry from the first part, not the latest', () => {
      const { time, read } = clock();
      const assembler = new PartAssembler(read);
      const bytes = whole(3 * PART);
      const parts = partsOf(bytes);
      assembler.add(parts[0]);
      time.now += 100_000;
      assembler.add(parts[1]);
      time.now += 80_000;
      expect(assembler.add(parts[2])).toBeUndefined();
      expect(assembler.size).toBe(1);
    });

    it('frees the place of expired transfers before counting the limit', () => {
      const { time, read } = clock();
      const assembler = new PartAssembler(read);
      started(assembler, 4);
      time.now += 180_000;
      expect(assembler.add(partsOf(whole(2 * PART, 5), transferId(5))[0])).toBeUndefined();
      expect(assembler.size).toBe(1);
    });
  });

  it('clear drops every pending transfer', () => {
    const assembler = new PartAssembler();
    const bytes = whole(2 * PART);
    const [first, last] = partsOf(bytes);
    assembler.add(first);
    assembler.clear();
    expect(assembler.size).toBe(0);
    expect(assembler.add(last)).toBeUndefined();
  });
});
