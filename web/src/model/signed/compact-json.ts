// The compact JSON form of every signed text and hashed value: no white space, object members in
// insertion order, members without a value left out, integers in plain digits. A text is quoted as
// ECMAScript's JSON.stringify quotes it (short escapes for \b \f \n \r \t, \u and four lower-case
// digits for other controls and unpaired surrogates, every other character as itself), which is
// exactly the form signatures are made over; peers and the recovery reader rely on it byte for byte.

/** A value the compact form can write. */
export type CompactValue = string | number | boolean | readonly CompactValue[] | { readonly [key: string]: CompactValue | undefined };

const encoder = new TextEncoder();

/** The compact JSON text of `value`; throws on a value of no such form (a fraction, null, a function). */
export function compactJson(value: CompactValue): string {
  const parts: string[] = [];
  write(value, parts);
  return parts.join('');
}

/** The UTF-8 bytes of the compact JSON text of `value`. */
export function compactBytes(value: CompactValue): Uint8Array {
  return encoder.encode(compactJson(value));
}

function write(value: CompactValue, parts: string[]): void {
  switch (typeof value) {
    case 'string':
      parts.push(JSON.stringify(value));
      return;
    case 'boolean':
      parts.push(value ? 'true' : 'false');
      return;
    case 'number':
      if (!Number.isSafeInteger(value)) throw new TypeError('Only safe integers have a compact form.');
      // Minus zero is written as 0, like any integer JSON reads back.
      parts.push(String(value === 0 ? 0 : value));
      return;
    case 'object':
      if (value === null) break;
      if (Array.isArray(value)) {
        parts.push('[');
        (value as readonly CompactValue[]).forEach((item, index) => {
          if (index > 0) parts.push(',');
          write(item, parts);
        });
        parts.push(']');
        return;
      }
      parts.push('{');
      let first = true;
      for (const key of Object.keys(value)) {
        const member = (value as Record<string, CompactValue | undefined>)[key];
        if (member === undefined) continue;
        if (!first) parts.push(',');
        first = false;
        parts.push(JSON.stringify(key), ':');
        write(member, parts);
      }
      parts.push('}');
      return;
  }
  throw new TypeError('This value has no compact form.');
}
