// Byte encodings shared by every area: canonical base64url and SHA-256 in hexadecimal.

/** Default byte limit of `decodeBase64Url`: one sync frame. */
export const DEFAULT_DECODE_LIMIT = 2_097_152;

const SLICE = 8192;
const ALPHABET = /^[A-Za-z0-9_-]*$/;

/** Base64url without "=" fill. Converts in slices so no call gets an argument list over 8192 bytes. */
export function encodeBase64Url(bytes: Uint8Array): string {
  let binary = '';
  for (let i = 0; i < bytes.length; i += SLICE) {
    binary += String.fromCharCode.apply(null, bytes.subarray(i, i + SLICE) as unknown as number[]);
  }
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

/**
 * Decodes canonical base64url of at most `limit` bytes.
 * Fails with VELM_INVALID_SYNC_ENCODING (not text, too long, foreign character, stray bits, impossible length)
 * or VELM_SYNC_TOO_LARGE (decoded bytes over the limit).
 */
export function decodeBase64Url(text: unknown, limit: number = DEFAULT_DECODE_LIMIT): Uint8Array {
  if (typeof text !== 'string' || text.length > Math.ceil((4 * limit) / 3) || !ALPHABET.test(text)) {
    throw new Error('VELM_INVALID_SYNC_ENCODING');
  }
  if (text.length === 0) return new Uint8Array(0);
  // A length of 4k + 1 cannot be base64; refuse it by code rather than by the decoder's own exception.
  if (text.length % 4 === 1) throw new Error('VELM_INVALID_SYNC_ENCODING');
  const binary = atob(text.replace(/-/g, '+').replace(/_/g, '/'));
  if (binary.length > limit) throw new Error('VELM_SYNC_TOO_LARGE');
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  if (encodeBase64Url(bytes) !== text) throw new Error('VELM_INVALID_SYNC_ENCODING');
  return bytes;
}

const HEX = Array.from({ length: 256 }, (_, i) => i.toString(16).padStart(2, '0'));

/** Lower-case hexadecimal of bytes. */
export function hexOf(bytes: Uint8Array): string {
  let out = '';
  for (let i = 0; i < bytes.length; i += 1) out += HEX[bytes[i]];
  return out;
}

/** SHA-256 of the bytes as 64 lower-case hexadecimal digits. */
export async function sha256Hex(bytes: Uint8Array): Promise<string> {
  return hexOf(new Uint8Array(await crypto.subtle.digest('SHA-256', bytes as BufferSource)));
}
