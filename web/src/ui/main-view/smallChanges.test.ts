import { describe, expect, it } from 'vitest';
import { smallChangeFailure } from './smallChanges';

describe('small change failures', () => {
  it.each([
    [new Error('VELM_WORK_CAPACITY'), 'fr', 'Ce changement dépasse la capacité de cet ouvrage. Votre manuscrit n’a pas été modifié.'],
    [new Error('VELM_WORK_CAPACITY'), 'en', 'This change exceeds the capacity of this work. Your manuscript has not been changed.'],
    [new Error('Keep at least one active scene.'), 'fr', 'Action impossible : gardez une scène active et des titres de chapitre uniques.'],
    [new Error('VELM_ARCHIVE_TOO_LARGE'), 'en', 'Keep an active scene and unique chapter titles.'],
    ['VELM_WORK_CAPACITY', 'en', 'Keep an active scene and unique chapter titles.'],
  ] as const)('%s in %s reads %s', (error, language, expected) => {
    expect(smallChangeFailure(error, language)).toBe(expected);
  });
});
