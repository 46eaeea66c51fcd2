import { describe, expect, it } from 'vitest';
import { encodeBase64Url } from '../shared/encoding';
import { isSyncUuid, validateSyncMessage } from './messages';

const SENDER = '0123abcd-4567-89ef-a0b1-c2d3e4f56789';
const PEER = 'f0e1d2c3-b4a5-4697-8879-6a5b4c3d2e1f';
const REQUEST = '11111111-2222-4333-8444-555555555555';
const TRANSFER = 'aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee';
const b64 = (length: number, fill = 7) => encodeBase64Url(new Uint8Array(length).fill(fill));
const DIGEST = b64(32, 9);

const hello = (extra: Record<string, unknown> = {}) => ({
  type: 'hello',
  sender: SENDER,
  request: REQUEST,
  vector: b64(3),
  digest: DIGEST,
  ...extra,
});
const update = (extra: Record<string, unknown> = {}) => ({ type: 'update', sender: SENDER, update: b64(10), ...extra });
const part = (extra: Record<string, unknown> = {}) => ({
  type: 'update-part',
  sender: SENDER,
  target: PEER,
  request: REQUEST,
  transfer: TRANSFER,
  index: 0,
  size: 5,
  update: b64(5),
  ...extra,
});
const presence = (extra: Record<string, unknown> = {}) => ({
  type: 'presence',
  sender: SENDER,
  update: b64(4),
  sentAt: 1_700_000_000_000,
  ...extra,
});
const ack = (extra: Record<string, unknown> = {}) => ({
  type: 'ack',
  sender: SENDER,
  target: PEER,
  request: REQUEST,
  digest: DIGEST,
  ...extra,
});
const pairingAck = (pairing: string, size: number, credit: number, extra: Record<string, unknown> = {}) =>
  ack({ pairing, transfer: TRANSFER, size, credit, ...extra });

// One broken character at a time in every group of the UUID pattern.
function uuidVariants(): [string, string][] {
  const groups = SENDER.split('-');
  const out: [string, string][] = [];
  groups.forEach((group, g) => {
    const swap = (text: string) => groups.map((other, i) => (i === g ? text : other)).join('-');
    out.push([`group ${g + 1} one digit short`, swap(group.slice(1))]);
    out.push([`group ${g + 1} one digit long`, swap(`${group}0`)]);
    out.push([`group ${g + 1} with "g"`, swap(`g${group.slice(1)}`)]);
    out.push([`group ${g + 1} in upper case`, swap(group.toUpperCase().replace(/^[0-9]/, 'F'))]);
  });
  for (let h = 0; h < 4; h += 1) {
    out.push([`separator ${h + 1} as "_"`, groups.map((group, i) => (i === h ? `${group}_` : i < 4 ? `${group}-` : group)).join('')]);
  }
  out.push(['a leading character', `0${SENDER}`]);
  out.push(['a trailing character', `${SENDER}0`]);
  out.push(['a trailing line break', `${SENDER}\n`]);
  out.push(['braces', `{${SENDER}}`]);
  return out;
}

describe('isSyncUuid', () => {
  it.each([SENDER, PEER, '00000000-0000-0000-0000-000000000000', 'ffffffff-ffff-ffff-ffff-ffffffffffff'])('accepts %s', (text) => {
    expect(isSyncUuid(text)).toBe(true);
  });

  it.each(uuidVariants())('refuses %s', (_, text) => {
    expect(isSyncUuid(text)).toBe(false);
  });
});

describe('validateSyncMessage', () => {
  it.each([
    ['hello', hello()],
    ['hello for pairing', hello({ purpose: 'pairing' })],
    ['hello with a 65,536-byte vector', hello({ vector: b64(65_536) })],
    ['hello with an empty vector', hello({ vector: '' })],
    ['update to everyone', update()],
    ['update to one connection', update({ target: PEER })],
    ['update answering a probe', update({ target: PEER, request: REQUEST })],
    ['update of 2,097,152 bytes', update({ update: b64(2_097_152) })],
    ['empty update', update({ update: '' })],
    ['presence', presence()],
    ['presence at time 0', presence({ sentAt: 0 })],
    ['presence at the largest safe time', presence({ sentAt: Number.MAX_SAFE_INTEGER })],
    ['presence of 1024 bytes', presence({ update: b64(1024) })],
    ['ack', ack()],
    ['pairing offer', pairingAck('offer', 131_073, 0)],
    ['pairing accept', pairingAck('accept', 131_073, 2)],
    ['pairing accept of one part', pairingAck('accept', 1, 1)],
    ['pairing credit', pairingAck('credit', 131_073, 1)],
    ['pairing credit of a whole transfer', pairingAck('credit', 33_554_432, 256)],
  ])('accepts %s and answers the same value', (_, message) => {
    expect(validateSyncMessage(message)).toBe(message);
  });

  it.each([
    ['hello', hello({ extra: 'x', target: 'not a uuid', size: -1 })],
    ['update', update({ transfer: 12, index: 'no', sentAt: null })],
    ['update-part', part({ purpose: 'other', credit: -3 })],
    ['presence', presence({ target: 7, request: [] })],
    ['ack', ack({ vector: '+', update: '=', purpose: 0 })],
  ])('ignores fields that %s does not name', (_, message) => {
    expect(validateSyncMessage(message)).toBe(message);
  });

  it.each([
    ['undefined', undefined],
    ['null', null],
    ['a text', 'hello'],
    ['an array', [hello()]],
    ['no type', { sender: SENDER }],
    ['an unknown type', hello({ type: 'goodbye' })],
    ['an upper-case type', hello({ type: 'Hello' })],
    ['no sender', hello({ sender: undefined })],
    ['a sender in upper case', hello({ sender: SENDER.toUpperCase() })],
  ])('refuses %s', (_, value) => {
    expect(() => validateSyncMessage(value)).toThrow('VELM_INVALID_SYNC_MESSAGE');
  });

  it.each(uuidVariants())('refuses a sender with %s', (_, sender) => {
    expect(() => validateSyncMessage(hello({ sender }))).toThrow('VELM_INVALID_SYNC_MESSAGE');
  });

  describe('hello', () => {
    it.each([
      ['no request', hello({ request: undefined }), 'VELM_INVALID_SYNC_MESSAGE'],
      ['a request that is not a UUID', hello({ request: PEER.toUpperCase() }), 'VELM_INVALID_SYNC_MESSAGE'],
      ['a 31-byte digest', hello({ digest: b64(31) }), 'VELM_INVALID_SYNC_MESSAGE'],
      ['an empty digest', hello({ digest: '' }), 'VELM_INVALID_SYNC_MESSAGE'],
      ['a 33-byte digest', hello({ digest: b64(33) }), 'VELM_INVALID_SYNC_ENCODING'],
      ['no digest', hello({ digest: undefined }), 'VELM_INVALID_SYNC_ENCODING'],
      ['a 65,537-byte vector', hello({ vector: b64(65_537) }), 'VELM_INVALID_SYNC_ENCODING'],
      ['a vector with "="', hello({ vector: 'AA==' }), 'VELM_INVALID_SYNC_ENCODING'],
      ['another purpose', hello({ purpose: 'sync' }), 'VELM_INVALID_SYNC_MESSAGE'],
      ['a null purpose', hello({ purpose: null }), 'VELM_INVALID_SYNC_MESSAGE'],
      ['an empty purpose', hello({ purpose: '' }), 'VELM_INVALID_SYNC_MESSAGE'],
    ])('refuses %s', (_, message, code) => {
      expect(() => validateSyncMessage(message)).toThrow(code);
    });
  });

  describe('update', () => {
    it.each([
      ['a request without a target', update({ request: REQUEST }), 'VELM_INVALID_SYNC_MESSAGE'],
      ['a target that is not a UUID', update({ target: 'peer' }), 'VELM_INVALID_SYNC_MESSAGE'],
      ['a request that is not a UUID', update({ target: PEER, request: 5 }), 'VELM_INVALID_SYNC_MESSAGE'],
      ['a null target', update({ target: null }), 'VELM_INVALID_SYNC_MESSAGE'],
      ['no update', update({ update: undefined }), 'VELM_INVALID_SYNC_ENCODING'],
      ['an update of 2,097,153 bytes', update({ update: b64(2_097_153) }), 'VELM_INVALID_SYNC_ENCODING'],
      ['an update with stray bits', update({ update: 'AB' }), 'VELM_INVALID_SYNC_ENCODING'],
    ])('refuses %s', (_, message, code) => {
      expect(() => validateSyncMessage(message)).toThrow(code);
    });
  });

  describe('update-part', () => {
    it.each([
      ['the first of two parts of 131,073 bytes', 131_073, 0, 131_072],
      ['the second of two parts of 131,073 bytes', 131_073, 1, 1],
      ['the one part of 131,072 bytes', 131_072, 0, 131_072],
      ['a one-byte transfer', 1, 0, 1],
      ['the last part of the largest transfer', 33_554_432, 255, 131_072],
      ['the last part of a transfer just under two parts', 262_143, 1, 131_071],
    ])('accepts %s', (_, size, index, length) => {
      const message = part({ size, index, update: b64(length) });
      expect(validateSyncMessage(message)).toBe(message);
    });

    it.each([
      ['index 2 of 131,073 bytes', part({ size: 131_073, index: 2, update: b64(1) }), 'VELM_INVALID_SYNC_MESSAGE'],
      ['index 1 of 131,072 bytes', part({ size: 131_072, index: 1, update: '' }), 'VELM_INVALID_SYNC_MESSAGE'],
      ['index 256 of the largest transfer', part({ size: 33_554_432, index: 256, update: '' }), 'VELM_INVALID_SYNC_MESSAGE'],
      ['index −1', part({ index: -1 }), 'VELM_INVALID_SYNC_MESSAGE'],
      ['index 0.5', part({ index: 0.5 }), 'VELM_INVALID_SYNC_MESSAGE'],
      ['index "0"', part({ index: '0' }), 'VELM_INVALID_SYNC_MESSAGE'],
      ['size 0', part({ size: 0, update: '' }), 'VELM_INVALID_SYNC_MESSAGE'],
      ['size 33,554,433', part({ size: 33_554_433, update: b64(131_072) }), 'VELM_INVALID_SYNC_MESSAGE'],
      ['size NaN', part({ size: Number.NaN }), 'VELM_INVALID_SYNC_MESSAGE'],
      ['a first part one byte short', part({ size: 131_073, index: 0, update: b64(131_071) }), 'VELM_INVALID_SYNC_MESSAGE'],
      ['a last part one byte long', part({ size: 131_073, index: 1, update: b64(2) }), 'VELM_INVALID_SYNC_MESSAGE'],
      ['a part of 131,073 bytes', part({ size: 262_144, index: 0, update: b64(131_073) }), 'VELM_INVALID_SYNC_ENCODING'],
      ['no target', part({ target: undefined }), 'VELM_INVALID_SYNC_MESSAGE'],
      ['no request', part({ request: undefined }), 'VELM_INVALID_SYNC_MESSAGE'],
      ['a transfer that is not a UUID', part({ transfer: '' }), 'VELM_INVALID_SYNC_MESSAGE'],
    ])('refuses %s', (_, message, code) => {
      expect(() => validateSyncMessage(message)).toThrow(code);
    });
  });

  describe('presence', () => {
    it.each([
      ['a time of −1', presence({ sentAt: -1 }), 'VELM_INVALID_SYNC_MESSAGE'],
      ['a time past the safe integers', presence({ sentAt: Number.MAX_SAFE_INTEGER + 1 }), 'VELM_INVALID_SYNC_MESSAGE'],
      ['a fractional time', presence({ sentAt: 1.5 }), 'VELM_INVALID_SYNC_MESSAGE'],
      ['a time as text', presence({ sentAt: '1' }), 'VELM_INVALID_SYNC_MESSAGE'],
      ['an infinite time', presence({ sentAt: Number.POSITIVE_INFINITY }), 'VELM_INVALID_SYNC_MESSAGE'],
      ['no time', presence({ sentAt: undefined }), 'VELM_INVALID_SYNC_MESSAGE'],
      ['an update of 1025 bytes', presence({ update: b64(1025) }), 'VELM_INVALID_SYNC_ENCODING'],
    ])('refuses %s', (_, message, code) => {
      expect(() => validateSyncMessage(message)).toThrow(code);
    });
  });

  describe('ack', () => {
    it.each([
      ['a size without pairing', ack({ size: 131_073 })],
      ['a transfer without pairing', ack({ transfer: TRANSFER })],
      ['a credit without pairing', ack({ credit: 0 })],
      ['an offer with credit 1', pairingAck('offer', 131_073, 1)],
      ['a credit of 0 for "credit"', pairingAck('credit', 131_073, 0)],
      ['a credit of 0 for "accept"', pairingAck('accept', 131_073, 0)],
      ['credit 3 for 131,073 bytes', pairingAck('accept', 131_073, 3)],
      ['credit 257 for the largest transfer', pairingAck('credit', 33_554_432, 257)],
      ['credit −1', pairingAck('offer', 131_073, -1)],
      ['size 0', pairingAck('offer', 0, 0)],
      ['size 33,554,433', pairingAck('offer', 33_554_433, 0)],
      ['another pairing step', pairingAck('reject', 131_073, 1)],
      ['a pairing without a transfer', pairingAck('offer', 131_073, 0, { transfer: undefined })],
      ['a pairing without a size', pairingAck('offer', 131_073, 0, { size: undefined })],
      ['a pairing without a credit', pairingAck('offer', 131_073, 0, { credit: undefined })],
      ['a pairing with an empty transfer', pairingAck('offer', 131_073, 0, { transfer: '' })],
      ['no target', ack({ target: undefined })],
      ['a request that is not a UUID', ack({ request: 'r' })],
      ['a 31-byte digest', ack({ digest: b64(31) })],
    ])('refuses %s', (_, message) => {
      expect(() => validateSyncMessage(message)).toThrow('VELM_INVALID_SYNC_MESSAGE');
    });

    it('lets a digest encoding failure through', () => {
      expect(() => validateSyncMessage(ack({ digest: `${DIGEST.slice(0, 42)}B` }))).toThrow('VELM_INVALID_SYNC_ENCODING');
    });
  });
});
