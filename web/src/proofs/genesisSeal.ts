// The genesis seal: a work's manuscript hash and journal hash, signed with the work's own key. Pure
// code, without DOM or workshop state, so that the standalone reader checks seals with the same module.
//
// Seal file (".velmgen"): the UTF-8 compact JSON of
//   {version: 1, scope: "local-unanchored", manuscriptHash, journalHash, publicKey, signature}
// in that key order; publicKey is the raw P-256 key (65 bytes) and signature the 64-byte r‖s form, both
// base64url. Signed bytes: the compact JSON of
//   ["VELM/genesis/v1", version, scope, manuscriptHash, journalHash, publicKey].
//
// Journal commitment (integers big-endian), whose SHA-256 is journalHash:
//   27 bytes   "VELM/journal-commitment/v1" and a zero byte
//   4          N, the number of updates
//   N times    head (8), length (4), the update's bytes, in journal order
//   4          M, the metadata's length
//   M          compact JSON of the saved moments by head, then id: [[id, head, createdAt, kind, label], …]
import { validateArchiveData, type ArchiveData, type CompactValue } from '../model';
import { isRecord } from '../shared/validators';
import { sha256Hex } from '../shared/encoding';

export const GENESIS_PURPOSE = 'VELM/genesis/v1';
export const GENESIS_SCOPE = 'local-unanchored';
/** The largest journal commitment, and the largest sealed manuscript, in bytes. */
export const GENESIS_BYTES = 33_554_432;

/** A work's manuscript and history, signed by the work's key on this device; it proves no date. */
export interface GenesisSeal {
  version: 1;
  scope: typeof GENESIS_SCOPE;
  manuscriptHash: string;
  journalHash: string;
  publicKey: string;
  signature: string;
}

const KEYS = ['version', 'scope', 'manuscriptHash', 'journalHash', 'publicKey', 'signature'] as const;
const HASH = /^[0-9a-f]{64}$/;
const PUBLIC_KEY = /^[A-Za-z0-9_-]{87}$/;
const SIGNATURE = /^[A-Za-z0-9_-]{86}$/;
const PREFIX = new TextEncoder().encode('VELM/journal-commitment/v1\0');
const encoder = new TextEncoder();

/** A new seal with exactly its six keys in their order, so its JSON is canonical; else `VELM_INVALID_GENESIS`. */
export function validateGenesisSeal(value: unknown): GenesisSeal {
  const invalid = () => new Error('VELM_INVALID_GENESIS');
  if (!isRecord(value) || Array.isArray(value)) throw invalid();
  const own = Object.keys(value);
  if (own.length !== KEYS.length || !KEYS.every((key) => Object.hasOwn(value, key))) throw invalid();
  const { version, scope, manuscriptHash, journalHash, publicKey, signature } = value;
  if (version !== 1 || scope !== GENESIS_SCOPE) throw invalid();
  if (typeof manuscriptHash !== 'string' || !HASH.test(manuscriptHash) || typeof journalHash !== 'string' || !HASH.test(journalHash)) {
    throw invalid();
  }
  if (typeof publicKey !== 'string' || !PUBLIC_KEY.test(publicKey) || typeof signature !== 'string' || !SIGNATURE.test(signature)) {
    throw invalid();
  }
  return { version, scope, manuscriptHash, journalHash, publicKey, signature };
}

/** The array a seal's signature covers. */
export const genesisPurposeArray = (seal: GenesisSeal): CompactValue[] => [
  GENESIS_PURPOSE,
  seal.version,
  seal.scope,
  seal.manuscriptHash,
  seal.journalHash,
  seal.publicKey,
];

/** The seal file: the UTF-8 compact JSON of the validated seal. */
export const genesisSealFile = (seal: GenesisSeal): Uint8Array => encoder.encode(JSON.stringify(validateGenesisSeal(seal)));

/**
 * The journal commitment of `data`, allocated once at its length. Fails with the archive validator's
 * codes, and with `VELM_GENESIS_TOO_LARGE` above 33,554,432 bytes.
 */
export function journalCommitment(data: ArchiveData): Uint8Array {
  const archive = validateArchiveData(data);
  const moments = [...archive.versions]
    .sort((a, b) => a.head - b.head || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0))
    .map(({ id, head, createdAt, kind, label }) => [id, head, createdAt, kind, label]);
  const metadata = encoder.encode(JSON.stringify(moments));
  let length = PREFIX.length + 4 + 4 + metadata.length;
  for (const update of archive.updates) length += 12 + update.bytes.length;
  if (!Number.isSafeInteger(length) || length > GENESIS_BYTES) throw new Error('VELM_GENESIS_TOO_LARGE');
  const bytes = new Uint8Array(length);
  const view = new DataView(bytes.buffer);
  bytes.set(PREFIX, 0);
  let at = PREFIX.length;
  view.setUint32(at, archive.updates.length);
  at += 4;
  for (const update of archive.updates) {
    view.setUint32(at, Math.floor(update.head / 2 ** 32));
    view.setUint32(at + 4, update.head >>> 0);
    view.setUint32(at + 8, update.bytes.length);
    bytes.set(update.bytes, at + 12);
    at += 12 + update.bytes.length;
  }
  view.setUint32(at, metadata.length);
  bytes.set(metadata, at + 4);
  return bytes;
}

/** The seal's `journalHash` of `data`: SHA-256 of its journal commitment. */
export const journalCommitmentHash = (data: ArchiveData): Promise<string> => sha256Hex(journalCommitment(data));

/** The seal's `manuscriptHash` of a Markdown manuscript; `VELM_GENESIS_TOO_LARGE` above 33,554,432 bytes. */
export function manuscriptHash(manuscript: string): Promise<string> {
  const bytes = encoder.encode(manuscript);
  if (bytes.length > GENESIS_BYTES) return Promise.reject(new Error('VELM_GENESIS_TOO_LARGE'));
  return sha256Hex(bytes);
}
