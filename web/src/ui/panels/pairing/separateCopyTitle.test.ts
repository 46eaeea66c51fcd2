import { describe, expect, it } from 'vitest';
import { separateCopyTitle } from './separateCopyTitle';

describe('separateCopyTitle', () => {
  it.each([
    ['a short English title', 'The Tides', 'en', 'The Tides — separate copy'],
    ['a short French title', 'Les Marées', 'fr', 'Les Marées — copie séparée'],
    ['a title cut before the suffix, trailing space dropped', `${'a'.repeat(143)} bc`, 'en', `${'a'.repeat(143)} — separate copy`],
    ['a cut that would split a surrogate pair', `${'a'.repeat(143)}😀`, 'en', `${'a'.repeat(143)} — separate copy`],
    ['a 160-unit title already ending in the suffix', `${'a'.repeat(144)} — separate copy`, 'en', `${'a'.repeat(140)} — separate copy (2)`],
  ] as const)('%s', (_name, title, language, expected) => {
    const result = separateCopyTitle(title, language);
    expect(result).toBe(expected);
    expect(result.length).toBeLessThanOrEqual(160);
  });
});
