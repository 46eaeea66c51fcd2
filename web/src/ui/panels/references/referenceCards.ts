// The changes the reference cards panel makes to a work's cards. Each one runs its checks before
// its single transaction (origin "reference"), so a refusal leaves the document untouched.
import * as Y from 'yjs';
import { getReference, REFERENCE_LIMIT } from '../../../model/operations';
import {
  isCleanTitle,
  newUuid,
  readReferences,
  REFERENCE_KINDS,
  referencesMapOf,
  WORK_ORIGINS,
  type ReferenceKind,
  type WorkDocument,
} from '../../../model/work';

const invalid = () => new Error('VELM_INVALID_REFERENCE');

// Titles typed in the panel: trimmed, 1 to 160 units, no NUL and no lone surrogate half.
function cardTitle(title: unknown): string {
  const value = typeof title === 'string' ? title.trim() : '';
  if (!isCleanTitle(value)) throw invalid();
  return value;
}

export const isReferenceKind = (value: unknown): value is ReferenceKind =>
  REFERENCE_KINDS.includes(value as ReferenceKind);

/** Whether the work holds as many cards as it may, archived ones included. */
export const atReferenceLimit = (count: number) => count >= REFERENCE_LIMIT;

/**
 * Adds an active card with an empty text and answers its id. Throws `VELM_INVALID_REFERENCE` for an
 * unknown kind, a blank or overlong title, a work already holding 500 cards, or a malformed card.
 */
export function createReference(document: WorkDocument, kind: unknown, title: unknown): string {
  if (!isReferenceKind(kind)) throw invalid();
  const value = cardTitle(title);
  if (atReferenceLimit(readReferences(document).length)) throw invalid();
  const references = referencesMapOf(document);
  let id = newUuid();
  while (references.has(id)) id = newUuid();
  const card = new Y.Map<unknown>();
  card.set('kind', kind);
  card.set('title', value);
  card.set('text', new Y.Text());
  card.set('archived', false);
  document.transact(() => references.set(id, card), WORK_ORIGINS.reference);
  return id;
}

/** Gives a card a new title. Throws `VELM_INVALID_REFERENCE` or `VELM_REFERENCE_NOT_FOUND`. */
export function renameReference(document: WorkDocument, id: string, title: unknown): void {
  const value = cardTitle(title);
  const card = getReference(document, id);
  if (card.get('title') === value) return;
  document.transact(() => card.set('title', value), WORK_ORIGINS.reference);
}

/** Archives a card or returns it to the active ones; cards are never deleted. */
export function setReferenceArchived(document: WorkDocument, id: string, archived: unknown): void {
  if (typeof archived !== 'boolean') throw invalid();
  const card = getReference(document, id);
  if (card.get('archived') === archived) return;
  document.transact(() => card.set('archived', archived), WORK_ORIGINS.reference);
}
