import { describe, expect, it } from 'vitest';
import { SCENE_TITLE_REQUIRED } from '../../model';
import { inlineFailureText, optionLabel } from './inlineAction';

describe('inline form failures', () => {
  const plain = {};
  it.each([
    // Retrying cannot help: the capacity text or what to change in the title.
    [new Error('VELM_WORK_CAPACITY'), 'fr', 'Ce changement dépasse la capacité de cet ouvrage. Votre manuscrit n’a pas été modifié.'],
    [new Error(SCENE_TITLE_REQUIRED), 'fr', 'Choisissez un titre pour la scène.'],
    [new Error(SCENE_TITLE_REQUIRED), 'en', 'Choose a scene title.'],
    [new Error('Choose a unique chapter title.'), 'en', 'Choose a chapter title that is not already taken.'],
    [new Error('Choose a title of up to 160 characters.'), 'fr', 'Choisissez un titre de 160 caractères au plus.'],
    // Anything else may pass on a new attempt.
    [new Error('Local journal write refused.'), 'fr', 'Les détails n’ont pas pu être enregistrés. Réessayez.'],
    [new Error('VELM_ARCHIVE_TOO_LARGE'), 'en', 'The details could not be saved. Try again.'],
    [new Error('toString'), 'en', 'The details could not be saved. Try again.'],
    ['Choose a scene title.', 'en', 'The details could not be saved. Try again.'],
  ] as const)('%s in %s reads %s', (error, language, expected) => {
    expect(inlineFailureText(plain, error, language)).toBe(expected);
  });

  it('lets the opener name its own refusals first, and falls back when it has no text', () => {
    const request = { failure: (error: unknown) => (error instanceof Error && error.message === 'VELM_INVALID_SEASON' ? 'Saison inconnue.' : undefined) };
    expect(inlineFailureText(request, new Error('VELM_INVALID_SEASON'), 'fr')).toBe('Saison inconnue.');
    expect(inlineFailureText(request, new Error('VELM_WORK_CAPACITY'), 'en')).toBe(
      'This change exceeds the capacity of this work. Your manuscript has not been changed.',
    );
  });
});

describe('choice labels', () => {
  const choice = { heading: 'h', value: 'a', options: ['a', 'b', 'constructor'], optionLabels: { a: 'Saison A' }, action: () => {} };
  it.each([
    ['a', 'Saison A'],
    ['b', 'b'],
    ['constructor', 'constructor'],
  ])('shows %s as %s', (option, label) => {
    expect(optionLabel(choice, option)).toBe(label);
  });
});
