// The codes that open encrypted copies. A code is a prefix and the canonical base64url of 32 random bytes,
// and those bytes are the AES-GCM-256 key itself: they are already uniform, so nothing is derived.
import { decodeBase64Url, encodeBase64Url } from '../shared/encoding';

/** "VELMR1." and 43 base64url characters: the key of one work's copy. */
export type RecoveryCode = string;
/** "VELMW1." and 43 base64url characters: the key of a library copy. */
export type WorkshopCode = string;

const KEY_BYTES = 32;
const RECOVERY_CODE = /^VELMR1\.[A-Za-z0-9_-]{43}$/;
const WORKSHOP_CODE = /^VELMW1\.[A-Za-z0-9_-]{43}$/;

/** Whether `value` has the form of a `RecoveryCode`; its spare bits are not tested. */
export function isRecoveryCodeText(value: unknown): value is RecoveryCode {
  return typeof value === 'string' && RECOVERY_CODE.test(value);
}

function newCode(prefix: string): string {
  return prefix + encodeBase64Url(crypto.getRandomValues(new Uint8Array(KEY_BYTES)));
}

/** A new recovery code from the platform's secure random source. */
export const newRecoveryCode = (): RecoveryCode => newCode('VELMR1.');
/** A new workshop code from the platform's secure random source. */
export const newWorkshopCode = (): WorkshopCode => newCode('VELMW1.');

async function importCode(code: unknown, form: RegExp, refusal: string): Promise<CryptoKey> {
  if (typeof code !== 'string' || !form.test(code)) throw new Error(refusal);
  let raw: Uint8Array;
  try {
    // Canonical decoding refuses a last character whose spare low bits are set.
    raw = decodeBase64Url(code.slice(7), KEY_BYTES);
  } catch {
    throw new Error(refusal);
  }
  if (raw.length !== KEY_BYTES) throw new Error(refusal);
  return crypto.subtle.importKey('raw', raw as BufferSource, { name: 'AES-GCM' }, false, ['encrypt', 'decrypt']);
}

/** The non-extractable AES-GCM key of a recovery code; fails with `VELM_INVALID_RECOVERY_CODE`. */
export function recoveryCodeKey(code: unknown): Promise<CryptoKey> {
  return importCode(code, RECOVERY_CODE, 'VELM_INVALID_RECOVERY_CODE');
}

/** The non-extractable AES-GCM key of a workshop code; fails with `VELM_INVALID_WORKSHOP_CODE`. */
export function workshopCodeKey(code: unknown): Promise<CryptoKey> {
  return importCode(code, WORKSHOP_CODE, 'VELM_INVALID_WORKSHOP_CODE');
}
