// The sealed envelope both copy formats share:
//
//   offset  size  content
//   0       8     magic, also the additional authenticated data
//   8       12    initialization vector, random for every file
//   20      rest  AES-GCM-256 ciphertext followed by its 16-byte tag
//
// Authenticating the magic means a file cannot be passed off as another generation or format.

export const MAGIC_BYTES = 8;
const IV_BYTES = 12;
const HEADER_BYTES = MAGIC_BYTES + IV_BYTES;
/** Magic, vector and tag: what a file holds beyond its plaintext. */
export const ENVELOPE_BYTES = HEADER_BYTES + 16;

const encoder = new TextEncoder();

/** The eight bytes of a magic text. */
export const magicBytes = (magic: string): Uint8Array => encoder.encode(magic);

/** Whether `bytes` starts with `magic`. */
export function hasMagic(bytes: Uint8Array, magic: Uint8Array): boolean {
  if (bytes.length < MAGIC_BYTES) return false;
  for (let i = 0; i < MAGIC_BYTES; i += 1) if (bytes[i] !== magic[i]) return false;
  return true;
}

/** Seals `plaintext` under `key` into a file that starts with `magic`. */
export async function sealEnvelope(magic: Uint8Array, key: CryptoKey, plaintext: Uint8Array): Promise<Uint8Array> {
  const iv = crypto.getRandomValues(new Uint8Array(IV_BYTES));
  const sealed = await crypto.subtle.encrypt(
    { name: 'AES-GCM', iv: iv as BufferSource, additionalData: magic as BufferSource, tagLength: 128 },
    key,
    plaintext as BufferSource,
  );
  const file = new Uint8Array(HEADER_BYTES + sealed.byteLength);
  file.set(magic, 0);
  file.set(iv, MAGIC_BYTES);
  file.set(new Uint8Array(sealed), HEADER_BYTES);
  return file;
}

/**
 * The plaintext of a file whose magic is `magic`. A wrong key, damaged bytes or another magic fail with
 * the platform's authentication error, unchanged.
 */
export async function openEnvelope(magic: Uint8Array, key: CryptoKey, file: Uint8Array): Promise<Uint8Array> {
  const plain = await crypto.subtle.decrypt(
    {
      name: 'AES-GCM',
      iv: file.subarray(MAGIC_BYTES, HEADER_BYTES) as BufferSource,
      additionalData: magic as BufferSource,
      tagLength: 128,
    },
    key,
    file.subarray(HEADER_BYTES) as BufferSource,
  );
  return new Uint8Array(plain);
}
