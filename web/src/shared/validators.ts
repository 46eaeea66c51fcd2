// Small value tests that several areas apply to what they read from storage, the host or the network.

const UUID_TEXT = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;
const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/;
const RELEASE_ID = /^[0-9a-f]{64}$/;

/** An object that is not null and not an array. */
export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** 36 lowercase hexadecimal digits in the groups 8-4-4-4-12; the version digit is not tested. */
export function isUuidText(value: unknown): value is string {
  return typeof value === 'string' && UUID_TEXT.test(value);
}

// The engine's own test where it has one: the pattern's lookarounds cost a millisecond per 200,000 units.
const isWellFormed = (String.prototype as { isWellFormed?: (this: string) => boolean }).isWellFormed;

/** Whether the text holds a surrogate half without its partner. */
export function hasLoneSurrogate(value: string): boolean {
  return isWellFormed ? !isWellFormed.call(value) : LONE_SURROGATE.test(value);
}

/** A release id: the SHA-256 of a release's manifest, 64 lowercase hexadecimal digits. */
export function isReleaseId(value: unknown): value is string {
  return typeof value === 'string' && RELEASE_ID.test(value);
}
