// Value rules shared by the start line, the routes and the provider adapter.

const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
const CONTROL = /[\u0000-\u001f\u007f]/;

/** A lowercase version-4 UUID in its 36-character hyphenated form. */
export const isUuidV4 = (v) => typeof v === 'string' && UUID_V4.test(v);

/** A string of at most `max` UTF-16 units with no lone surrogate half. */
export const isText = (v, max) => typeof v === 'string' && v.length <= max && v.isWellFormed();

/** text(256), not blank, without control characters: what the page shows as a name. */
export const isLabel = (v, max = 256) => isText(v, max) && v.trim() !== '' && !CONTROL.test(v);

export const isModelId = (v) => isLabel(v, 160);
export const isProfileId = (v) => typeof v === 'string' && /^[A-Za-z0-9_-]{1,64}$/.test(v);

/** A plain object whose own keys are exactly `keys` (any order). */
export function hasExactKeys(v, keys) {
  if (v === null || typeof v !== 'object' || Array.isArray(v)) return false;
  const own = Object.keys(v);
  return own.length === keys.length && keys.every((k) => Object.hasOwn(v, k));
}

/** Equality of two texts whose time does not depend on where they first differ. */
export function constantTimeEqual(a, b) {
  if (typeof a !== 'string' || typeof b !== 'string') return false;
  const x = Buffer.from(a, 'utf8');
  const y = Buffer.from(b, 'utf8');
  // Walk the whole of `x` whatever the lengths, so the time says nothing about where they differ.
  let difference = x.length ^ y.length;
  for (let i = 0; i < x.length; i++) difference |= x[i] ^ (y[i] ?? 0);
  return difference === 0;
}

export const base64url = (bytes) => Buffer.from(bytes).toString('base64url');
export const randomBase64url = (n) => base64url(crypto.getRandomValues(new Uint8Array(n)));
