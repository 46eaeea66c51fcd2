// What the signed collaboration operations need of the open work's Writer, and the state they keep
// beside each Writer: the pending entry of a save that failed and the verification caches.
import type * as Y from 'yjs';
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

interface Pending<T> {
  /** The compact JSON of what the caller asked, compared on a retry. */
  request: string;
  entry: T;
}

export interface SignedState {
  contributions: VerificationCache;
  publication: VerificationCache;
  pendingContribution?: Pending<unknown>;
  pendingPublication?: Pending<unknown>;
}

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
