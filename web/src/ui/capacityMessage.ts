// Capacity failures of the works model, turned into the text of the place where they happened.
import type { Language } from '../shared/language';

export type CapacityContext = 'change' | 'import' | 'restore' | 'sync' | 'pairing' | 'archive' | 'archiveOpen';

const texts: Readonly<Record<Language, Readonly<Record<CapacityContext, string>>>> = {
  fr: {
    change: 'Ce changement dépasse la capacité de cet ouvrage. Votre manuscrit n’a pas été modifié.',
    import:
      'Cet ajout dépasse la capacité de cet ouvrage. Rien n’a été importé. Vous pouvez importer ce texte dans un nouvel ouvrage depuis la Bibliothèque.',
    restore: 'Cette restauration dépasse la capacité de cet ouvrage. Le manuscrit actuel n’a pas été modifié.',
    sync:
      'Ces changements dépassent la capacité de cet ouvrage. Ils n’ont pas été intégrés. Votre copie reste intacte ; la synchronisation est inachevée. Ne supprimez aucune des copies.',
    pairing: 'L’ouvrage reçu dépasse la capacité admise. Il n’a pas été ouvert. Votre ouvrage actuel reste disponible.',
    archive:
      'La copie complète dépasse la capacité admise. Aucun fichier de récupération complet n’a été créé. Votre ouvrage reste disponible sur cet appareil.',
    archiveOpen: 'Cette copie dépasse la capacité admise. Elle n’a pas été ouverte. Vos ouvrages actuels restent disponibles.',
  },
  en: {
    change: 'This change exceeds the capacity of this work. Your manuscript has not been changed.',
    import:
      'This addition exceeds the capacity of this work. Nothing has been imported. You can import this text into a new work from the Library.',
    restore: 'This restore exceeds the capacity of this work. The current manuscript has not been changed.',
    sync:
      'These changes exceed the capacity of this work. They have not been merged. Your copy remains intact; the sync is unfinished. Do not delete any of the copies.',
    pairing: 'The received work exceeds the supported capacity. It has not been opened. Your current work remains available.',
    archive:
      'The complete copy exceeds the supported capacity. No complete recovery file has been created. Your work remains available on this device.',
    archiveOpen: 'This copy exceeds the supported capacity. It has not been opened. Your current works remain available.',
  },
};

// Archive size limits are capacity failures only where a copy is made or opened.
const ARCHIVE_CODES = new Set(['VELM_ARCHIVE_TOO_LARGE', 'VELM_WORKSHOP_TOO_LARGE']);

/**
 * The capacity text of `context` for `error`, or undefined when the error is not a capacity
 * failure there: `VELM_WORK_CAPACITY` anywhere, and the archive size codes in "archive" and
 * "archiveOpen" only. Anything that is not an Error object answers undefined.
 */
export function capacityMessage(error: unknown, language: Language, context: CapacityContext): string | undefined {
  if (!(error instanceof Error)) return undefined;
  const code = error.message;
  const archiveContext = context === 'archive' || context === 'archiveOpen';
  if (code !== 'VELM_WORK_CAPACITY' && !(archiveContext && ARCHIVE_CODES.has(code))) return undefined;
  const table = language === 'en' ? texts.en : texts.fr;
  return Object.hasOwn(table, context) ? table[context] : undefined;
}
