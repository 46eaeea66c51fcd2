// The messages that travel inside sealed frames, and their validation.
import { decodeBase64Url } from '../shared/encoding';
import { isUuidText } from '../shared/validators';

/** Bytes of one update part, and of every part but the last one of a transfer. */
export const PART_BYTES = 131_072;
/** Largest update that may be sent in parts. */
export const TRANSFER_LIMIT = 33_554_432;
/** Largest "update" message update: one frame. */
export const UPDATE_LIMIT = 2_097_152;
/** Largest Yjs state vector a probe may carry. */
export const VECTOR_LIMIT = 65_536;
/** Largest awareness update of a "presence" message. */
export const PRESENCE_LIMIT = 1024;
/** Digests are SHA-256 values. */
export const DIGEST_BYTES = 32;


export interface HelloMessage {
  type: 'hello';
  sender: string;
  request: string;
  vector: string;
  digest: string;
  purpose?: 'pairing';
}

export interface UpdateMessage {
  type: 'update';
  sender: string;
  target?: string;
  request?: string;
  update: string;
}

export interface UpdatePartMessage {
  type: 'update-part';
  sender: string;
  target: string;
  request: string;
  transfer: string;
  index: number;
  size: number;
  update: string;
}

export interface PresenceMessage {
  type: 'presence';
  sender: string;
  update: string;
  sentAt: number;
}

export type AckPairing = 'offer' | 'accept' | 'credit';

export interface AckMessage {
  type: 'ack';
  sender: string;
  target: string;
  request: string;
  digest: string;
  pairing?: AckPairing;
  transfer?: string;
  size?: number;
  credit?: number;
}

export type SyncMessage = HelloMessage | UpdateMessage | UpdatePartMessage | PresenceMessage | AckMessage;

/** Lower-case UUID text; the version digit is not tested. */
export const isSyncUuid = isUuidText;

/** Number of parts of a transfer of `size` bytes. */
export function partCount(size: number): number {
  return Math.ceil(size / PART_BYTES);
}

/** Byte length that part `index` of a transfer of `size` bytes must have. */
export function partLength(size: number, index: number): number {
  return Math.min(PART_BYTES, size - index * PART_BYTES);
}

function refuse(): never {
  throw new Error('VELM_INVALID_SYNC_MESSAGE');
}

function uuid(value: unknown): void {
  if (!isSyncUuid(value)) refuse();
}

function safeInteger(value: unknown, min: number, max: number): number {
  if (typeof value !== 'number' || !Number.isSafeInteger(value) || value < min || value > max) refuse();
  return value;
}

// JSON has no undefined, so a field set to undefined is treated as absent, as it would be on the wire.
function absent(record: Record<string, unknown>, key: string): boolean {
  return record[key] === undefined;
}

function digest(value: unknown): void {
  if (decodeBase64Url(value, DIGEST_BYTES).length !== DIGEST_BYTES) refuse();
}

function validateHello(m: Record<string, unknown>): void {
  uuid(m.request);
  decodeBase64Url(m.vector, VECTOR_LIMIT);
  digest(m.digest);
  if (!absent(m, 'purpose') && m.purpose !== 'pairing') refuse();
}

function validateUpdate(m: Record<string, unknown>): void {
  const hasTarget = !absent(m, 'target');
  if (hasTarget) uuid(m.target);
  if (!absent(m, 'request')) {
    if (!hasTarget) refuse();
    uuid(m.request);
  }
  decodeBase64Url(m.update, UPDATE_LIMIT);
}

function validateUpdatePart(m: Record<string, unknown>): void {
  uuid(m.target);
  uuid(m.request);
  uuid(m.transfer);
  const size = safeInteger(m.size, 1, TRANSFER_LIMIT);
  const index = safeInteger(m.index, 0, partCount(size) - 1);
  if (decodeBase64Url(m.update, PART_BYTES).length !== partLength(size, index)) refuse();
}

function validatePresence(m: Record<string, unknown>): void {
  decodeBase64Url(m.update, PRESENCE_LIMIT);
  safeInteger(m.sentAt, 0, Number.MAX_SAFE_INTEGER);
}

function validateAck(m: Record<string, unknown>): void {
  uuid(m.target);
  uuid(m.request);
  digest(m.digest);
  if (absent(m, 'pairing')) {
    if (!absent(m, 'transfer') || !absent(m, 'size') || !absent(m, 'credit')) refuse();
    return;
  }
  const pairing = m.pairing;
  if (pairing !== 'offer' && pairing !== 'accept' && pairing !== 'credit') refuse();
  uuid(m.transfer);
  const size = safeInteger(m.size, 1, TRANSFER_LIMIT);
  const credit = safeInteger(m.credit, 0, partCount(size));
  if (pairing === 'offer' ? credit !== 0 : credit < 1) refuse();
}

/**
 * Checks one message received or about to be sent and answers the same value.
 * Fields the message type does not name are ignored. Byte fields fail with the decoder's own codes;
 * every other broken rule fails with VELM_INVALID_SYNC_MESSAGE.
 */
export function validateSyncMessage(value: unknown): SyncMessage {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) refuse();
  const m = value as Record<string, unknown>;
  uuid(m.sender);
  switch (m.type) {
    case 'hello':
      validateHello(m);
      break;
    case 'update':
      validateUpdate(m);
      break;
    case 'update-part':
      validateUpdatePart(m);
      break;
    case 'presence':
      validatePresence(m);
      break;
    case 'ack':
      validateAck(m);
      break;
    default:
      refuse();
  }
  return value as SyncMessage;
}
