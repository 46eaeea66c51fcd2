import { describe, expect, it } from 'vitest';
import { readingName } from './screenplayPage';

describe('readingName', () => {
  it.each([
    ['a plain title', 'La Nuit', 'La Nuit'],
    ['only forbidden characters', '<>:"/\\|?*', '_________'],
    ['controls', 'a\u0000b\u001fc', 'a_b_c'],
    ['an empty title', '', 'scenario'],
    ['only dots and spaces', ' . . ', 'scenario'],
    ['trailing dots and spaces', 'Fin. . ', 'Fin'],
    ['a long title', 'x'.repeat(150), 'x'.repeat(100)],
    ['a cut landing on a space', `${'x'.repeat(99)} y`, 'x'.repeat(99)],
    ['a cut landing inside a pair', `${'x'.repeat(99)}😀`, 'x'.repeat(99)],
    ['a pair just before the cut', `${'x'.repeat(98)}😀z`, `${'x'.repeat(98)}😀`],
  ])('names %s', (_, title, expected) => {
    expect(readingName(title)).toBe(expected);
  });
});
