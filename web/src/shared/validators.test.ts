import { describe, expect, it } from 'vitest';
import { hasLoneSurrogate } from './validators';

describe('hasLoneSurrogate', () => {
  it.each([
    ['', false],
    ['plain', false],
    ['\u{1F600} and \u{1F1EB}\u{1F1F7}', false],
    ['\uD83D', true],
    ['\uDE00', true],
    ['a\uD83Db', true],
    ['\uDE00\uD83D', true],
    ['\u{1F600}\uD83D', true],
    ['\uDE00\u{1F600}', true],
  ])('%j → %s', (text, expected) => {
    expect(hasLoneSurrogate(text)).toBe(expected);
  });
});
