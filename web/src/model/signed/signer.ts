// What the signed collaboration operations need of the open work's Writer, and the state they keep
// beside each Writer: the pending entry of a save that failed and the verification caches.
import type * as Y from 'yjs';
import { compactJson, type CompactValue } from './compact-json';
import type { WorkView } from '../work';
import { publicKeyText, VerificationCache } from './statements';

/** The signing key of a work, as its journal offers it; both members are missing where it keeps none. */
export interface SigningJournal {
  identity?(): Promise<CryptoKeyPair>;
  signingPublicKey?(): Promise<CryptoKey | null>;
}

/** The Writer's public members the signed operations run over. */
export interface SigningWriter {
  readonly doc: Y.Doc;
  readonly work: WorkView;
  readonly changeId: number;
  readonly state: 'saved' | 'pending' | 'failed';
  readonly error: unknown;
  readonly closed: boolean;
  readonly journal: SigningJournal;
  flush(): Promise<void>;
  operation<T>(task: () => T | Promise<T>): Promise<T>;
  track(signal?: AbortSignal): { signal: AbortSignal; release: () => void };
}

export const CONTRIBUTION_CACHE = 500;
export const PUBLICATION_CACHE = 250;

interface Pending {
  /** The compact JSON of what the caller asked, compared on a retry. */
  request: string;
  entry: { id: string };
}

export interface SignedState {
  contributions: VerificationCache;
  publication: VerificationCache;
  pendingContribution?: Pending;
  pendingPublication?: Pending;
}

type PendingSlot = 'pendingContribution' | 'pendingPublication';

const states = new WeakMap<SigningWriter, SignedState>();

export function signedState(writer: SigningWriter): SignedState {
  let state = states.get(writer);
  if (!state) {
    state = { contributions: new VerificationCache(CONTRIBUTION_CACHE), publication: new VerificationCache(PUBLICATION_CACHE) };
    states.set(writer, state);
  }
  return state;
}

/** The work's own public key text when its journal holds a signing key, else ''; never creates one. */
export async function existingKeyText(writer: SigningWriter): Promise<string> {
  const key = await writer.journal.signingPublicKey?.();
  return key ? publicKeyText(key) : '';
}

/** Throws the Writer's save error unless it is "saved". */
export function requireSaved(writer: SigningWriter): void {
  if (writer.state !== 'saved') throw writer.error ?? new Error('VELM_WORK_NOT_SAVED');
}

/**
 * The id of the entry a failed save left pending, when `request` asks for it again and the map still
 * holds exactly it (compared by `copy`'s compact JSON); the pending entry is then forgotten.
 */
export function retriedId(
  writer: SigningWriter,
  slot: PendingSlot,
  request: string,
  map: Y.Map<unknown>,
  copy: (value: unknown) => object,
): string | undefined {
  const state = signedState(writer);
  const pending = state[slot];
  if (!pending || pending.request !== request) return undefined;
  let same = false;
  try {
    same = compactJson(copy(map.get(pending.entry.id)) as CompactValue) === compactJson(copy(pending.entry) as CompactValue);
  } catch {
    // A stored value off the rules is not the pending entry.
  }
  if (!same) return undefined;
  state[slot] = undefined;
  return pending.entry.id;
}

/**
 * Stores a signed entry under its id in one transaction of `origin` and saves it. When the save fails
 * the entry stays pending, so that the same request retried answers the same id.
 */
export async function storeSigned(
  writer: SigningWriter,
  slot: PendingSlot,
  request: string,
  map: Y.Map<unknown>,
  entry: { id: string },
  origin: string,
): Promise<string> {
  const state = signedState(writer);
  writer.doc.transact(() => map.set(entry.id, entry), origin);
  state[slot] = { request, entry };
  await writer.flush();
  requireSaved(writer);
  state[slot] = undefined;
  return entry.id;
}
