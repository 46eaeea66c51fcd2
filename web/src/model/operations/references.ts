// The reference cards: their plain snapshots, their restore, and the changes the cards panel makes.
import * as Y from 'yjs';
import {
  REFERENCE_KINDS,
  WORK_ORIGINS,
  isCleanTitle,
  isPlainObject,
  isUuidText,
  isValidTitle,
  newUuid,
  readReferences,
  referencesMapOf,
  type ReferenceCard,
  type ReferenceKind,
  type WorkDocument,
} from '../work';
import { fail, setIfDiffers, replaceText } from './helpers';

export interface ReferenceSnapshot {
  id: string;
  kind: ReferenceKind;
  title: string;
  text: string;
  archived: boolean;
}

/// Cards a work may hold, as the reference panel and forks enforce.
export const REFERENCE_LIMIT = 500;

/// The cards with their texts as strings.
export function referenceSnapshots(cards: readonly ReferenceCard[]): ReferenceSnapshot[] {
  return cards.map(({ id, kind, title, text, archived }) => ({ id, kind, title, text: text.toString(), archived }));
}

interface ReferencesPlan {
  document: WorkDocument;
  live: Array<{ card: ReferenceCard; map: Y.Map<unknown> }>;
  snapshots: Map<string, ReferenceSnapshot>;
}

export function checkReferenceSnapshots(document: WorkDocument, cards: unknown): ReferencesPlan {
  const invalid = () => fail('VELM_INVALID_REFERENCE');
  const references = referencesMapOf(document);
  const live = readReferences(document).map((card) => ({ card, map: references.get(card.id) as Y.Map<unknown> }));
  const liveIds = new Set(live.map(({ card }) => card.id));
  if (!Array.isArray(cards)) throw invalid();
  const snapshots = new Map<string, ReferenceSnapshot>();
  for (const card of cards as unknown[]) {
    if (!isPlainObject(card) || !isUuidText(card.id) || !liveIds.has(card.id) || snapshots.has(card.id)) {
      throw invalid();
    }
    if (!REFERENCE_KINDS.includes(card.kind as ReferenceKind) || !isValidTitle(card.title)) throw invalid();
    if (typeof card.text !== 'string' || typeof card.archived !== 'boolean') throw invalid();
    snapshots.set(card.id, card as unknown as ReferenceSnapshot);
  }
  return { document, live, snapshots };
}

export function writeReferences({ document, live, snapshots }: ReferencesPlan): void {
  document.transact(() => {
    for (const { card, map } of live) {
      const snapshot = snapshots.get(card.id);
      if (!snapshot) {
        setIfDiffers(map, 'archived', true);
        continue;
      }
      setIfDiffers(map, 'kind', snapshot.kind);
      setIfDiffers(map, 'title', snapshot.title);
      setIfDiffers(map, 'archived', snapshot.archived);
      replaceText(card.text, snapshot.text);
    }
  }, WORK_ORIGINS.reference);
}

/// Throws `VELM_INVALID_REFERENCE` unless cards is an array of distinct,
/// well-formed snapshots of live cards.
export function validateReferenceSnapshots(document: WorkDocument, cards: unknown): void {
  checkReferenceSnapshots(document, cards);
}

/// Puts the live cards back in the state of cards (origin "reference"); live
/// cards the list lacks are archived, never deleted.
export function restoreReferences(document: WorkDocument, cards: readonly ReferenceSnapshot[]): void {
  writeReferences(checkReferenceSnapshots(document, cards));
}

/// The card's shared map. Throws `VELM_REFERENCE_NOT_FOUND`.
export function getReference(document: WorkDocument, id: string): Y.Map<unknown> {
  const card = typeof id === 'string' ? referencesMapOf(document).get(id) : undefined;
  if (!(card instanceof Y.Map)) throw fail('VELM_REFERENCE_NOT_FOUND');
  return card;
}

// The changes of the cards panel. Each one runs its checks before its single transaction (origin
// "reference"), so a refusal leaves the document untouched.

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
