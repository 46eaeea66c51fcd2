// Sealed frames: format byte 2, a fresh 12-byte IV, then AES-GCM of one JSON message with its tag.
import { validateSyncChannel, type SyncChannel } from '../shared/channel';
import { decodeBase64Url } from '../shared/encoding';
import { validateSyncMessage, type SyncMessage } from './messages';

export const FRAME_FORMAT = 2;
export const FRAME_IV_BYTES = 12;
export const FRAME_TAG_BYTES = 16;
/** Header, IV and tag around an empty plaintext. */
export const FRAME_MIN_BYTES = 1 + FRAME_IV_BYTES + FRAME_TAG_BYTES;
/** Largest binary message the relay must carry. */
export const FRAME_MAX_BYTES = 2_097_152;
export const FRAME_PURPOSE = 'VELM/sync/v2/';

export interface Sealer {
  seal(message: SyncMessage): Promise<Uint8Array>;
  open(frame: ArrayBuffer | ArrayBufferView): Promise<SyncMessage>;
}

const utf8 = new TextEncoder();

function frameBytes(frame: unknown): Uint8Array {
  if (frame instanceof Uint8Array) return frame;
  if (frame instanceof ArrayBuffer) return new Uint8Array(frame);
  if (ArrayBuffer.isView(frame)) return new Uint8Array(frame.buffer, frame.byteOffset, frame.byteLength);
  throw new Error('VELM_INVALID_SYNC_ENVELOPE');
}

/** Validates the channel, imports its key once and answers the sealer of its room. */
export async function createSealer(channel: SyncChannel): Promise<Sealer> {
  const { room, key } = validateSyncChannel(channel);
  const cryptoKey = await crypto.subtle.importKey(
    'raw',
    decodeBase64Url(key, 32) as BufferSource,
    { name: 'AES-GCM' },
    false,
    ['encrypt', 'decrypt'],
  );
  const additionalData = utf8.encode(FRAME_PURPOSE + room);

  async function seal(message: SyncMessage): Promise<Uint8Array> {
    validateSyncMessage(message);
    const plaintext = utf8.encode(JSON.stringify(message));
    if (plaintext.length + FRAME_MIN_BYTES > FRAME_MAX_BYTES) throw new Error('VELM_SYNC_TOO_LARGE');
    const iv = crypto.getRandomValues(new Uint8Array(FRAME_IV_BYTES));
    const sealed = new Uint8Array(
      await crypto.subtle.encrypt({ name: 'AES-GCM', iv, additionalData, tagLength: 128 }, cryptoKey, plaintext),
    );
    const frame = new Uint8Array(1 + FRAME_IV_BYTES + sealed.length);
    frame[0] = FRAME_FORMAT;
    frame.set(iv, 1);
    frame.set(sealed, 1 + FRAME_IV_BYTES);
    return frame;
  }

  async function open(input: ArrayBuffer | ArrayBufferView): Promise<SyncMessage> {
    const frame = frameBytes(input);
    if (frame.length < FRAME_MIN_BYTES || frame.length > FRAME_MAX_BYTES || frame[0] !== FRAME_FORMAT) {
      throw new Error('VELM_INVALID_SYNC_ENVELOPE');
    }
    // A failed authentication rejects with the cipher's own error.
    const plaintext = await crypto.subtle.decrypt(
      { name: 'AES-GCM', iv: frame.slice(1, 1 + FRAME_IV_BYTES), additionalData, tagLength: 128 },
      cryptoKey,
      frame.slice(1 + FRAME_IV_BYTES),
    );
    let value: unknown;
    try {
      value = JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(plaintext));
    } catch {
      // Authentic but not UTF-8 JSON: a faulty peer, refused like any other bad message.
      throw new Error('VELM_INVALID_SYNC_MESSAGE');
    }
    return validateSyncMessage(value);
  }

  return { seal, open };
}
