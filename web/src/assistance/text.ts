// The rule every text of the assistance exchange follows, and the checks of offsets into such a text.
import { GraphemeBoundaries } from '../model';
import { hasLoneSurrogate } from '../shared/validators';

// \s is the set that trim() removes; testing it avoids a copy of a long text.
const NOT_BLANK = /\S/;

/** A string of at most `limit` UTF-16 units holding no lone surrogate half. */
export function isText(value: unknown, limit: number): value is string {
  return typeof value === 'string' && value.length <= limit && !hasLoneSurrogate(value);
}

/** A text of at most `limit` units that is not blank after trimming. */
export function isFilledText(value: unknown, limit: number): value is string {
  return isText(value, limit) && NOT_BLANK.test(value);
}

/**
 * The boundaries of one text, asked in ascending order for speed (any order is answered right): a safe
 * integer from 0 to the length that is an end of the text or starts a grapheme cluster. The Writer
 * checks the same boundaries when it applies edits, so what passes here passes there.
 */
export class TextBoundaries {
  private readonly graphemes = new GraphemeBoundaries();

  constructor(readonly text: string) {}

  has(offset: unknown): offset is number {
    return (
      Number.isSafeInteger(offset) &&
      (offset as number) >= 0 &&
      (offset as number) <= this.text.length &&
      this.graphemes.isBoundary(this.text, offset as number)
    );
  }
}
