// The file "references.json": every card of the work, archived ones included, in id order.
import { saveFile } from '../../../files/saveFile';
import { compareIds, readReferences, type ReferenceCard, referenceSnapshots, type WorkDocument } from '../../../model';

export const REFERENCES_FILE_NAME = 'references.json';
export const REFERENCES_MIME_TYPE = 'application/json';
export const REFERENCES_FILE_VERSION = 1;

/** The JSON text of the file, indented by two spaces, with each card's keys in their fixed order. */
export function referencesFileText(cards: readonly ReferenceCard[]): string {
  const references = referenceSnapshots([...cards].sort((a, b) => compareIds(a.id, b.id))).map(
    ({ id, kind, title, text, archived }) => ({ id, kind, title, text, archived }),
  );
  return JSON.stringify({ version: REFERENCES_FILE_VERSION, references }, null, 2);
}

/** Hands the work's cards to the user as "references.json"; false when `signal` aborted the save. */
export function saveReferencesFile(document: WorkDocument, signal?: AbortSignal): Promise<boolean> {
  return saveFile(referencesFileText(readReferences(document)), REFERENCES_MIME_TYPE, REFERENCES_FILE_NAME, signal);
}
