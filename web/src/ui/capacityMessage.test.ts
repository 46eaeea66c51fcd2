import { describe, expect, it } from 'vitest';
import { capacityMessage, type CapacityContext } from './capacityMessage';

const contexts: CapacityContext[] = ['change', 'import', 'restore', 'sync', 'pairing', 'archive', 'archiveOpen'];

describe('capacityMessage', () => {
  it.each([
    ['change', 'Ce changement dépasse la capacité de cet ouvrage. Votre manuscrit n’a pas été modifié.'],
    ['import', 'Cet ajout dépasse la capacité de cet ouvrage. Rien n’a été importé. Vous pouvez importer ce texte dans un nouvel ouvrage depuis la Bibliothèque.'],
    ['restore', 'Cette restauration dépasse la capacité de cet ouvrage. Le manuscrit actuel n’a pas été modifié.'],
    ['sync', 'Ces changements dépassent la capacité de cet ouvrage. Ils n’ont pas été intégrés. Votre copie reste intacte ; la synchronisation est inachevée. Ne supprimez aucune des copies.'],
    ['pairing', 'L’ouvrage reçu dépasse la capacité admise. Il n’a pas été ouvert. Votre ouvrage actuel reste disponible.'],
    ['archive', 'La copie complète dépasse la capacité admise. Aucun fichier de récupération complet n’a été créé. Votre ouvrage reste disponible sur cet appareil.'],
    ['archiveOpen', 'Cette copie dépasse la capacité admise. Elle n’a pas été ouverte. Vos ouvrages actuels restent disponibles.'],
  ] as const)('gives the French text of %s for VELM_WORK_CAPACITY', (context, text) => {
    expect(capacityMessage(new Error('VELM_WORK_CAPACITY'), 'fr', context)).toBe(text);
  });

  it('gives a distinct English text in every context', () => {
    const english = contexts.map((context) => capacityMessage(new Error('VELM_WORK_CAPACITY'), 'en', context));
    expect(new Set(english).size).toBe(contexts.length);
    for (const [i, text] of english.entries()) {
      expect(text).toMatch(/capacity/);
      expect(text).not.toBe(capacityMessage(new Error('VELM_WORK_CAPACITY'), 'fr', contexts[i]));
    }
    expect(capacityMessage(new Error('VELM_WORK_CAPACITY'), 'en', 'pairing')).toBe(
      'The received work exceeds the supported capacity. It has not been opened. Your current work remains available.',
    );
  });

  it.each(contexts.map((context) => [context, context === 'archive' || context === 'archiveOpen'] as const))(
    'takes the archive size codes as capacity failures in %s: %s',
    (context, accepted) => {
      for (const code of ['VELM_ARCHIVE_TOO_LARGE', 'VELM_WORKSHOP_TOO_LARGE']) {
        const text = capacityMessage(new Error(code), 'fr', context);
        if (accepted) expect(text).toBe(capacityMessage(new Error('VELM_WORK_CAPACITY'), 'fr', context));
        else expect(text).toBeUndefined();
      }
    },
  );

  it.each<[string, unknown]>([
    ['a bare code string', 'VELM_WORK_CAPACITY'],
    ['another code', new Error('VELM_LIBRARY_BUSY')],
    ['a code with more text', new Error('VELM_WORK_CAPACITY: 2001 chapters')],
    ['an error-like record', { message: 'VELM_WORK_CAPACITY' }],
    ['nothing', undefined],
  ])('answers nothing for %s', (_name, error) => {
    for (const context of contexts) expect(capacityMessage(error, 'fr', context)).toBeUndefined();
  });

  it('answers nothing for a context it does not know', () => {
    expect(capacityMessage(new Error('VELM_WORK_CAPACITY'), 'fr', 'toString' as CapacityContext)).toBeUndefined();
  });
});
