import { describe, expect, it } from 'vitest';
import { createSyncChannel, invitationText, parseInvitation, validateSyncChannel } from './channel';
import { decodeBase64Url, encodeBase64Url } from './encoding';

const bytes32 = (seed: number) => Uint8Array.from({ length: 32 }, (_, i) => (seed + i * 29) & 0xff);
const ROOM = encodeBase64Url(bytes32(3));
const KEY = encodeBase64Url(bytes32(200));
// Same length and alphabet, but the last character carries stray bits.
const STRAY = `${ROOM.slice(0, 42)}${ROOM.endsWith('B') ? 'C' : 'B'}`;
const CODE = `VELM1.${ROOM}.${KEY}`;

describe('validateSyncChannel', () => {
  it('answers a fresh record with the three fields only', () => {
    const input = { version: 1, room: ROOM, key: KEY, label: 'kept out', extra: [1] };
    const channel = validateSyncChannel(input);
    expect(channel).toStrictEqual({ version: 1, room: ROOM, key: KEY });
    expect(channel).not.toBe(input);
  });

  it('does not compare the room with the key', () => {
    expect(validateSyncChannel({ version: 1, room: ROOM, key: ROOM })).toStrictEqual({ version: 1, room: ROOM, key: ROOM });
  });

  it.each([
    ['no record', undefined],
    ['null', null],
    ['a text', CODE],
    ['version 2', { version: 2, room: ROOM, key: KEY }],
    ['version "1"', { version: '1', room: ROOM, key: KEY }],
    ['no version', { room: ROOM, key: KEY }],
    ['a 42-character room', { version: 1, room: ROOM.slice(1), key: KEY }],
    ['a 44-character room', { version: 1, room: `${ROOM}A`, key: KEY }],
    ['a 42-character key', { version: 1, room: ROOM, key: KEY.slice(1) }],
    ['a 44-character key', { version: 1, room: ROOM, key: `${KEY}A` }],
    ['a room with "+"', { version: 1, room: `+${ROOM.slice(1)}`, key: KEY }],
    ['a key with "="', { version: 1, room: ROOM, key: `${KEY.slice(0, 42)}=` }],
    ['a room with a space', { version: 1, room: ` ${ROOM.slice(1)}`, key: KEY }],
    ['a room that is not text', { version: 1, room: bytes32(1), key: KEY }],
    ['no key', { version: 1, room: ROOM }],
  ])('refuses %s with VELM_INVALID_CHANNEL', (_, record) => {
    expect(() => validateSyncChannel(record)).toThrow('VELM_INVALID_CHANNEL');
  });

  it.each([
    ['room', { version: 1, room: STRAY, key: KEY }],
    ['key', { version: 1, room: ROOM, key: STRAY }],
  ])('refuses a %s whose last character carries stray bits with the decoder code', (_, record) => {
    expect(() => validateSyncChannel(record)).toThrow('VELM_INVALID_SYNC_ENCODING');
  });
});

describe('createSyncChannel', () => {
  it('draws a valid channel with distinct 32-byte room and key each time', () => {
    const first = createSyncChannel();
    const second = createSyncChannel();
    expect(validateSyncChannel(first)).toStrictEqual(first);
    expect(decodeBase64Url(first.key, 32)).toHaveLength(32);
    expect(new Set([first.room, first.key, second.room, second.key]).size).toBe(4);
  });
});

describe('invitation code', () => {
  it('writes "VELM1.", the room, "." and the key: 93 characters', () => {
    expect(invitationText({ version: 1, room: ROOM, key: KEY, other: true })).toBe(CODE);
    expect(CODE).toHaveLength(93);
  });

  it('validates the channel before writing it', () => {
    expect(() => invitationText({ version: 1, room: ROOM })).toThrow('VELM_INVALID_CHANNEL');
  });

  it.each([
    ['as written', CODE],
    ['after a space', ` ${CODE}`],
    ['before a space', `${CODE} `],
    ['between line breaks', `\n${CODE}\r\n`],
    ['between tabs and no-break spaces', `\t\u00a0${CODE}\u00a0\t`],
  ])('parses an invitation %s', (_, text) => {
    expect(parseInvitation(text)).toStrictEqual({ version: 1, room: ROOM, key: KEY });
  });

  it('parses what it writes', () => {
    const channel = createSyncChannel();
    expect(parseInvitation(invitationText(channel))).toStrictEqual(channel);
  });

  it.each([
    ['not text', 42],
    ['empty', ''],
    ['92 characters', CODE.slice(0, 92)],
    ['94 characters', `${CODE}A`],
    ['92 characters after trimming', ` ${CODE.slice(1)} `],
  ])('refuses an invitation of %s', (_, text) => {
    expect(() => parseInvitation(text)).toThrow('VELM_INVALID_INVITATION');
  });

  it.each([
    ['a fourth piece', `VELM1.${ROOM.slice(0, 20)}.${ROOM.slice(21)}.${KEY}`],
    ['two pieces', `VELM1.${ROOM}A${KEY}`],
    ['a space instead of the second dot', `VELM1.${ROOM} ${KEY}`],
    ['another first piece', `VELM2.${ROOM}.${KEY}`],
    ['a lower-case first piece', `velm1.${ROOM}.${KEY}`],
    ['the prefix as second piece', `${ROOM.slice(0, 5)}.VELM1${ROOM.slice(5)}.${KEY}`],
  ])('refuses a 93-character invitation with %s', (_, text) => {
    expect(text).toHaveLength(93);
    expect(() => parseInvitation(text)).toThrow('VELM_INVALID_INVITATION');
  });

  it.each([
    ['a 42-character room and a 44-character key', `VELM1.${ROOM.slice(1)}.${KEY}A`, 'VELM_INVALID_CHANNEL'],
    ['a room with "+"', `VELM1.+${ROOM.slice(1)}.${KEY}`, 'VELM_INVALID_CHANNEL'],
    ['a key with stray bits', `VELM1.${ROOM}.${STRAY}`, 'VELM_INVALID_SYNC_ENCODING'],
  ])('passes on the channel failure of %s', (_, text, code) => {
    expect(text.trim()).toHaveLength(93);
    expect(() => parseInvitation(text)).toThrow(code);
  });
});
