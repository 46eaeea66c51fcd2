// Signed statements: an ECDSA P-256 / SHA-256 signature over the compact JSON of an array whose first
// element names the statement's purpose. Raw public keys travel as 87 base64url characters (65 bytes),
// raw signatures (r then s) as 86 (64 bytes). Contributions, review opinions and the genesis seal sign
// this way with the work's signing key.
import { decodeBase64Url, encodeBase64Url, sha256Hex } from '../../shared/encoding';
import { compactBytes, type CompactValue } from './compact-json';

export const PUBLIC_KEY_BYTES = 65;
export const SIGNATURE_BYTES = 64;
/** The stand-in signature a statement is validated with before it is signed. */
export const PLACEHOLDER_SIGNATURE = 'A'.repeat(86);

const KEY_TEXT = /^[A-Za-z0-9_-]{87}$/;
const SIGNATURE_TEXT = /^[A-Za-z0-9_-]{86}$/;
const ECDSA = { name: 'ECDSA', namedCurve: 'P-256' } as const;
const SIGNING = { name: 'ECDSA', hash: 'SHA-256' } as const;

export interface SignedFields {
  publicKey: string;
  signature: string;
}

export const isPublicKeyText = (value: unknown): value is string => typeof value === 'string' && KEY_TEXT.test(value);
export const isSignatureText = (value: unknown): value is string => typeof value === 'string' && SIGNATURE_TEXT.test(value);

/** The base64url text of a public key's 65 raw bytes. */
export async function publicKeyText(key: CryptoKey): Promise<string> {
  return encodeBase64Url(new Uint8Array(await crypto.subtle.exportKey('raw', key)));
}

/** A key's fingerprint: SHA-256 of its 65 raw bytes, in hexadecimal. */
export function keyFingerprint(publicKey: string): Promise<string> {
  return sha256Hex(decodeBase64Url(publicKey, PUBLIC_KEY_BYTES));
}

/**
 * Signs `statement` (its publicKey and signature fields set here): it is validated first with the
 * placeholder signature, so nothing invalid is ever signed. Throws what `validate` throws.
 */
export async function signStatement<T extends SignedFields>(
  statement: Omit<T, 'publicKey' | 'signature'> & Partial<SignedFields>,
  validate: (value: unknown) => T,
  purposeArray: (statement: T) => CompactValue[],
  keyPair: CryptoKeyPair,
): Promise<T> {
  const draft = validate({ ...statement, publicKey: await publicKeyText(keyPair.publicKey), signature: PLACEHOLDER_SIGNATURE });
  const signature = await crypto.subtle.sign(SIGNING, keyPair.privateKey, compactBytes(purposeArray(draft)) as BufferSource);
  return { ...draft, signature: encodeBase64Url(new Uint8Array(signature)) };
}

/** Whether `statement` passes `validate` and its signature verifies; never throws. */
export async function verifyStatement<T extends SignedFields>(
  statement: unknown,
  validate: (value: unknown) => T,
  purposeArray: (statement: T) => CompactValue[],
): Promise<boolean> {
  try {
    const valid = validate(statement);
    return await verifyBytes(valid.publicKey, valid.signature, compactBytes(purposeArray(valid)));
  } catch {
    return false;
  }
}

/** Verifies a raw signature over `bytes` with a raw public key; false on any failure. */
export async function verifyBytes(publicKey: string, signature: string, bytes: Uint8Array): Promise<boolean> {
  try {
    const key = await crypto.subtle.importKey('raw', decodeBase64Url(publicKey, PUBLIC_KEY_BYTES) as BufferSource, ECDSA, false, ['verify']);
    return await crypto.subtle.verify(SIGNING, key, decodeBase64Url(signature, SIGNATURE_BYTES) as BufferSource, bytes as BufferSource);
  } catch {
    return false;
  }
}

/**
 * Verification results by signed text and signature, pending or settled, for one Writer: a listing after
 * each change verifies only what it has not seen. At `capacity` results the oldest is dropped.
 */
export class VerificationCache {
  private readonly results = new Map<string, Promise<boolean>>();

  constructor(readonly capacity: number) {}

  get size(): number {
    return this.results.size;
  }

  /** The cached result for `key`, else `verify`'s, remembered. */
  verify(key: string, verify: () => Promise<boolean>): Promise<boolean> {
    const known = this.results.get(key);
    if (known) return known;
    if (this.results.size >= this.capacity) this.results.delete(this.results.keys().next().value!);
    const result = verify().catch(() => false);
    this.results.set(key, result);
    return result;
  }
}
