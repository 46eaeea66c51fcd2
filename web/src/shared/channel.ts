// The channel of a shared work and its text form, the invitation code.
import { decodeBase64Url, encodeBase64Url } from './encoding';

export interface SyncChannel {
  version: 1;
  /** Names the relay socket: base64url of 32 random bytes. */
  room: string;
  /** The raw AES-GCM-256 key: base64url of 32 random bytes. */
  key: string;
}

export const INVITATION_PREFIX = 'VELM1';
/** "VELM1." + 43 + "." + 43 characters. */
export const INVITATION_LENGTH = 93;

const CHANNEL_BYTES = 32;
const SHAPE = /^[A-Za-z0-9_-]{43}$/;

function shaped(value: unknown): value is string {
  return typeof value === 'string' && SHAPE.test(value);
}

/**
 * Answers a fresh {version, room, key} from a stored or received record; other fields are dropped.
 * A wrong shape fails with VELM_INVALID_CHANNEL; stray bits in a last character with the decoder's code.
 */
export function validateSyncChannel(record: unknown): SyncChannel {
  if (typeof record !== 'object' || record === null) throw new Error('VELM_INVALID_CHANNEL');
  const { version, room, key } = record as Record<string, unknown>;
  if (version !== 1 || !shaped(room) || !shaped(key)) throw new Error('VELM_INVALID_CHANNEL');
  if (decodeBase64Url(room, CHANNEL_BYTES).length !== CHANNEL_BYTES) throw new Error('VELM_INVALID_CHANNEL');
  if (decodeBase64Url(key, CHANNEL_BYTES).length !== CHANNEL_BYTES) throw new Error('VELM_INVALID_CHANNEL');
  return { version: 1, room, key };
}

/** A new channel: room and key from the secure random source. */
export function createSyncChannel(): SyncChannel {
  const draw = () => encodeBase64Url(crypto.getRandomValues(new Uint8Array(CHANNEL_BYTES)));
  return { version: 1, room: draw(), key: draw() };
}

/** The invitation code of a channel: "VELM1." + room + "." + key. */
export function invitationText(channel: unknown): string {
  const { room, key } = validateSyncChannel(channel);
  return `${INVITATION_PREFIX}.${room}.${key}`;
}

/** Reads an invitation code, white space around it allowed. Fails with VELM_INVALID_INVITATION or a channel code. */
export function parseInvitation(text: unknown): SyncChannel {
  if (typeof text !== 'string') throw new Error('VELM_INVALID_INVITATION');
  const trimmed = text.trim();
  if (trimmed.length !== INVITATION_LENGTH) throw new Error('VELM_INVALID_INVITATION');
  const pieces = trimmed.split('.');
  if (pieces.length !== 3 || pieces[0] !== INVITATION_PREFIX) throw new Error('VELM_INVALID_INVITATION');
  return validateSyncChannel({ version: 1, room: pieces[1], key: pieces[2] });
}
