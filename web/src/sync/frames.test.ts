import { describe, expect, it } from 'vitest';
import { type SyncChannel } from '../shared/channel';
import { decodeBase64Url, encodeBase64Url } from '../shared/encoding';
import { createSealer } from './frames';
import { type PresenceMessage, type SyncMessage } from './messages';

const bytes32 = (seed: number) => encodeBase64Url(Uint8Array.from({ length: 32 }, (_, i) => (seed * 7 + i * 13) & 0xff));
const CHANNEL: SyncChannel = { version: 1, room: bytes32(1), key: bytes32(2) };
const SENDER = '0123abcd-4567-89ef-a0b1-c2d3e4f56789';
const PRESENCE: PresenceMessage = { type: 'presence', sender: SENDER, update: 'AAEC', sentAt: 12 };
const utf8 = new TextEncoder();

// Seals any plaintext the way a peer would, so that frames the sealer itself refuses to make can be opened.
async function rawFrame(channel: SyncChannel, plaintext: Uint8Array, room = channel.room): Promise<Uint8Array> {
  const key = await crypto.subtle.importKey('raw', decodeBase64Url(channel.key, 32) as BufferSource, 'AES-GCM', false, ['encrypt']);
  const iv = crypto.getRandomValues(new Uint8Array(12));
  const additionalData = utf8.encode(`VELM/sync/v2/${room}`);
  const sealed = new Uint8Array(await crypto.subtle.encrypt({ name: 'AES-GCM', iv, additionalData }, key, plaintext as BufferSource));
  const frame = new Uint8Array(13 + sealed.length);
  frame[0] = 2;
  frame.set(iv, 1);
  frame.set(sealed, 13);
  return frame;
}

// A presence message padded with an ignored field so that its compact JSON has exactly `length` bytes.
function paddedMessage(length: number): SyncMessage {
  const bare = JSON.stringify({ ...PRESENCE, pad: '' }).length;
  const message = { ...PRESENCE, pad: 'x'.repeat(length - bare) } as SyncMessage;
  expect(utf8.encode(JSON.stringify(message)).length).toBe(length);
  return message;
}

async function failure(promise: Promise<unknown>): Promise<Error> {
  try {
    await promise;
  } catch (error) {
    return error as Error;
  }
  throw new Error('expected a failure');
}

describe('createSealer', () => {
  it('validates the channel first', async () => {
    await expect(createSealer({ version: 1, room: CHANNEL.room } as SyncChannel)).rejects.toThrow('VELM_INVALID_CHANNEL');
  });

  it('seals format byte 2, a fresh IV and the ciphertext with its tag, and opens it again', async () => {
    const sealer = await createSealer(CHANNEL);
    const plaintext = utf8.encode(JSON.stringify(PRESENCE));
    const first = await sealer.seal(PRESENCE);
    const second = await sealer.seal(PRESENCE);
    expect(first[0]).toBe(2);
    expect(first.length).toBe(1 + 12 + plaintext.length + 16);
    expect(first.subarray(1, 13)).not.toEqual(second.subarray(1, 13));
    expect(await sealer.open(first)).toStrictEqual(PRESENCE);
    // A peer with the same channel opens it, whatever form the binary message takes.
    const peer = await createSealer({ ...CHANNEL });
    expect(await peer.open(second.buffer as ArrayBuffer)).toStrictEqual(PRESENCE);
    expect(await peer.open(new DataView(second.buffer))).toStrictEqual(PRESENCE);
  });

  it('validates before sealing', async () => {
    const sealer = await createSealer(CHANNEL);
    await expect(sealer.seal({ ...PRESENCE, sentAt: -1 } as SyncMessage)).rejects.toThrow('VELM_INVALID_SYNC_MESSAGE');
    await expect(sealer.seal({ ...PRESENCE, update: 'A' } as SyncMessage)).rejects.toThrow('VELM_INVALID_SYNC_ENCODING');
  });

  it('carries fields it does not name through both ends', async () => {
    const sealer = await createSealer(CHANNEL);
    const message = { ...PRESENCE, note: 'é' } as SyncMessage;
    expect(await sealer.open(await sealer.seal(message))).toStrictEqual(message);
  });

  describe('sizes', () => {
    it('seals a 2,097,123-byte plaintext into a frame of exactly 2,097,152 bytes and opens it', async () => {
      const sealer = await createSealer(CHANNEL);
      const message = paddedMessage(2_097_123);
      const frame = await sealer.seal(message);
      expect(frame.length).toBe(2_097_152);
      expect(await sealer.open(frame)).toStrictEqual(message);
    });

    it('refuses to seal one byte more', async () => {
      const sealer = await createSealer(CHANNEL);
      await expect(sealer.seal(paddedMessage(2_097_124))).rejects.toThrow('VELM_SYNC_TOO_LARGE');
    });

    it('counts UTF-8 bytes, not characters', async () => {
      const sealer = await createSealer(CHANNEL);
      // One "x" of the padding becomes a two-byte "é": same characters, one byte more.
      const message = paddedMessage(2_097_122) as unknown as { pad: string };
      message.pad = `é${message.pad.slice(1)}`;
      expect(await sealer.seal(message as unknown as SyncMessage)).toHaveLength(2_097_152);
      message.pad = `é${message.pad.slice(1)}é`;
      await expect(sealer.seal(message as unknown as SyncMessage)).rejects.toThrow('VELM_SYNC_TOO_LARGE');
    });

    it.each([
      ['28 bytes', new Uint8Array(28).fill(2)],
      ['2,097,153 bytes', new Uint8Array(2_097_153).fill(2)],
      ['no bytes', new Uint8Array(0)],
    ])('refuses a frame of %s as an envelope', async (_, frame) => {
      const sealer = await createSealer(CHANNEL);
      await expect(sealer.open(frame)).rejects.toThrow('VELM_INVALID_SYNC_ENVELOPE');
    });

    it('lets a 29-byte frame, an empty plaintext, past the envelope check', async () => {
      const sealer = await createSealer(CHANNEL);
      const frame = await rawFrame(CHANNEL, new Uint8Array(0));
      expect(frame).toHaveLength(29);
      // Authentic, but an empty text is no message.
      await expect(sealer.open(frame)).rejects.toThrow('VELM_INVALID_SYNC_MESSAGE');
    });

    it('opens a 2,097,152-byte frame that a peer sealed', async () => {
      const sealer = await createSealer(CHANNEL);
      const message = paddedMessage(2_097_123);
      const frame = await rawFrame(CHANNEL, utf8.encode(JSON.stringify(message)));
      expect(frame).toHaveLength(2_097_152);
      expect(await sealer.open(frame)).toStrictEqual(message);
    });

    it('refuses a 2,097,153-byte frame even when it is authentic', async () => {
      const sealer = await createSealer(CHANNEL);
      const frame = await rawFrame(CHANNEL, utf8.encode(JSON.stringify(paddedMessage(2_097_124))));
      expect(frame).toHaveLength(2_097_153);
      await expect(sealer.open(frame)).rejects.toThrow('VELM_INVALID_SYNC_ENVELOPE');
    });
  });

  describe('tampered and foreign frames', () => {
    it.each([
      ['the format byte set to 1', (f: Uint8Array) => (f[0] = 1)],
      ['the format byte set to 3', (f: Uint8Array) => (f[0] = 3)],
    ])('refuses %s as an envelope', async (_, change) => {
      const sealer = await createSealer(CHANNEL);
      const frame = await sealer.seal(PRESENCE);
      change(frame);
      await expect(sealer.open(frame)).rejects.toThrow('VELM_INVALID_SYNC_ENVELOPE');
    });

    it.each([
      ['a changed IV byte', (f: Uint8Array) => (f[1] ^= 1)],
      ['a changed last IV byte', (f: Uint8Array) => (f[12] ^= 0x80)],
      ['a changed ciphertext byte', (f: Uint8Array) => (f[13] ^= 1)],
      ['a changed tag byte', (f: Uint8Array) => (f[f.length - 1] ^= 1)],
    ])('fails authentication with %s', async (_, change) => {
      const sealer = await createSealer(CHANNEL);
      const frame = await sealer.seal(PRESENCE);
      change(frame);
      const error = await failure(sealer.open(frame));
      expect(error.name).toBe('OperationError');
    });

    it('fails authentication for a truncated frame', async () => {
      const sealer = await createSealer(CHANNEL);
      const frame = await sealer.seal(PRESENCE);
      expect((await failure(sealer.open(frame.subarray(0, frame.length - 1)))).name).toBe('OperationError');
    });

    it('fails authentication under another room with the same key', async () => {
      const elsewhere = await createSealer({ ...CHANNEL, room: bytes32(9) });
      const frame = await elsewhere.seal(PRESENCE);
      const sealer = await createSealer(CHANNEL);
      expect((await failure(sealer.open(frame))).name).toBe('OperationError');
    });

    it('fails authentication under another key in the same room', async () => {
      const other = await createSealer({ ...CHANNEL, key: bytes32(8) });
      const sealer = await createSealer(CHANNEL);
      expect((await failure(sealer.open(await other.seal(PRESENCE)))).name).toBe('OperationError');
    });

    it('fails authentication without the room in the additional data', async () => {
      const sealer = await createSealer(CHANNEL);
      const frame = await rawFrame(CHANNEL, utf8.encode(JSON.stringify(PRESENCE)), '');
      expect((await failure(sealer.open(frame))).name).toBe('OperationError');
    });

    it.each([
      ['malformed UTF-8', Uint8Array.from([0x7b, 0xff, 0x7d])],
      ['a surrogate half encoded as UTF-8', Uint8Array.from([...utf8.encode('{"a":"'), 0xed, 0xa0, 0x80, ...utf8.encode('"}')])],
      ['text that is not JSON', utf8.encode('presence')],
      ['JSON that is not a message', utf8.encode('[1,2]')],
      ['a message that fails validation', utf8.encode(JSON.stringify({ ...PRESENCE, sentAt: -5 }))],
    ])('refuses authentic %s as a message', async (_, plaintext) => {
      const sealer = await createSealer(CHANNEL);
      await expect(sealer.open(await rawFrame(CHANNEL, plaintext))).rejects.toThrow('VELM_INVALID_SYNC_MESSAGE');
    });

    it('refuses what is not binary as an envelope', async () => {
      const sealer = await createSealer(CHANNEL);
      await expect(sealer.open('frame' as unknown as Uint8Array)).rejects.toThrow('VELM_INVALID_SYNC_ENVELOPE');
    });
  });
});
