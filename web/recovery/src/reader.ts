// What the recovery reader does with the files it is given, without any DOM: open a copy, rebuild a work
// at a saved moment, read and check a genesis seal. Everything comes from the workshop's own modules, so
// the reader opens exactly what the workshop writes, with the same limits and codes.
import { openCopyFile, checkCopiedWork, replayCopy, type DecodedWorkCopy, type OpenedCopy } from '../../src/copies';
import {
  VerificationCache,
  listContributions,
  manuscriptText,
  readReferences,
  readReviewState,
  type ArchiveData,
  type ContributionListing,
  type ReviewState,
  type VersionRecord,
} from '../../src/model';
import { GENESIS_BYTES, genesisPurposeArray, journalCommitmentHash, validateGenesisSeal, type GenesisSeal } from '../../src/proofs';
import { compactBytes, keyFingerprint } from '../../src/model';
import { decodeBase64Url, sha256Hex } from '../../src/shared/encoding';

export type { OpenedCopy } from '../../src/copies';
export type { GenesisSeal } from '../../src/proofs';

/** The largest seal file. */
export const SEAL_FILE_BYTES = 4096;
/** The largest manuscript a seal is checked against. */
export const SEAL_MANUSCRIPT_BYTES = GENESIS_BYTES;

/**
 * Opens a work copy or a library copy with `code`, trimmed. Fails with `VELM_WORKSHOP_TOO_LARGE`,
 * `VELM_ARCHIVE_TOO_LARGE`, `VELM_INVALID_ARCHIVE` or the decoders' codes.
 */
export function openCopy(file: Blob, code: string, signal?: AbortSignal): Promise<OpenedCopy> {
  return openCopyFile(file, code, signal);
}

/** A work as of one moment: its manuscript, its cards as JSON, and what its signed entries verify to. */
export interface Reconstruction {
  text: string;
  references: string;
  /** Null when the verification failed. */
  contributions: ContributionListing | null;
  publication: ReviewState | null;
}

/** The pretty-printed cards export: version 1, cards sorted by id. */
function cardsJson(document: Parameters<typeof readReferences>[0]): string {
  const references = readReferences(document)
    .map((card) => ({ id: card.id, kind: card.kind, title: card.title, text: card.text.toString(), archived: card.archived }))
    .sort((a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
  return JSON.stringify({ version: 1, references }, null, 2);
}

/**
 * Rebuilds `archive` as of the saved moment `versionId` (its whole journal without one) in a fresh
 * document. Fails with `VELM_VERSION_NOT_FOUND`, the archive and model codes, or the signal's reason;
 * the contribution and opinion checks give null instead of failing.
 */
export function rebuildAtMoment(archive: ArchiveData, versionId: string | undefined, signal?: AbortSignal): Promise<Reconstruction> {
  let head: number | undefined;
  if (versionId !== undefined) {
    const version = archive.versions.find((record) => record.id === versionId);
    if (!version) return Promise.reject(new Error('VELM_VERSION_NOT_FOUND'));
    head = version.head;
  }
  return replayCopy(
    archive,
    head,
    async (document) => {
      const view = checkCopiedWork(document);
      const text = manuscriptText(view);
      const references = cardsJson(document);
      // No key of one's own: nothing in the reader is signed by the reader.
      const contributions = await listContributions(document, '', new VerificationCache(500), signal, view).catch(() => null);
      signal?.throwIfAborted();
      const publication = await readReviewState(document, '', new VerificationCache(250), signal, view).catch(() => null);
      signal?.throwIfAborted();
      return { text, references, contributions, publication };
    },
    signal,
  );
}

/** The saved moments as the list shows them: by head descending, then by creation time descending. */
export function momentsInOrder(versions: readonly VersionRecord[]): VersionRecord[] {
  return [...versions].sort((a, b) => b.head - a.head || b.createdAt - a.createdAt);
}

const strictText = new TextDecoder('utf-8', { fatal: true });

/**
 * Reads a seal file: `VELM_GENESIS_TOO_LARGE` above 4,096 bytes, `VELM_INVALID_GENESIS` when it is not a
 * seal, `VELM_INVALID_GENESIS_ENCODING` when its text is not exactly the seal's compact JSON.
 */
export function parseSealFile(bytes: Uint8Array): GenesisSeal {
  if (bytes.length > SEAL_FILE_BYTES) throw new Error('VELM_GENESIS_TOO_LARGE');
  let value: unknown;
  let text: string;
  try {
    text = strictText.decode(bytes);
    value = JSON.parse(text);
  } catch {
    throw new Error('VELM_INVALID_GENESIS');
  }
  const seal = validateGenesisSeal(value);
  if (JSON.stringify(seal) !== text) throw new Error('VELM_INVALID_GENESIS_ENCODING');
  return seal;
}

export type SealState = 'unchecked' | 'match' | 'mismatch' | 'invalid';

/** What a seal proves of the inputs given with it. */
export interface SealCheck {
  signature: boolean;
  fingerprint: string | null;
  manuscript: SealState;
  journal: SealState;
}

const ECDSA = { name: 'ECDSA', namedCurve: 'P-256' } as const;
const SIGNING = { name: 'ECDSA', hash: 'SHA-256' } as const;

const stateOf = (hash: string | null, expected: string): SealState => (hash === null ? 'invalid' : hash === expected ? 'match' : 'mismatch');

/**
 * Checks the seal's signature, and the manuscript's and journal's hashes when they are given. Never
 * fails: without a valid signature it answers the unchecked result.
 */
export async function verifySeal(seal: GenesisSeal, manuscript: Uint8Array | null, archive: ArchiveData | null): Promise<SealCheck> {
  const start: SealCheck = { signature: false, fingerprint: null, manuscript: 'unchecked', journal: 'unchecked' };
  let manuscriptHash: string | null = null;
  if (manuscript !== null && manuscript.length <= SEAL_MANUSCRIPT_BYTES) manuscriptHash = await sha256Hex(manuscript).catch(() => null);
  let journalHash: string | null = null;
  if (archive !== null) journalHash = await journalCommitmentHash(archive).catch(() => null);
  try {
    const keyBytes = decodeBase64Url(seal.publicKey, 65);
    const signature = decodeBase64Url(seal.signature, 64);
    const key = await crypto.subtle.importKey('raw', keyBytes as BufferSource, ECDSA, false, ['verify']);
    const valid = await crypto.subtle.verify(SIGNING, key, signature as BufferSource, compactBytes(genesisPurposeArray(seal)) as BufferSource);
    if (!valid) return start;
    return {
      signature: true,
      fingerprint: await keyFingerprint(seal.publicKey),
      manuscript: manuscript === null ? 'unchecked' : stateOf(manuscriptHash, seal.manuscriptHash),
      journal: archive === null ? 'unchecked' : stateOf(journalHash, seal.journalHash),
    };
  } catch {
    return start;
  }
}

/** The work copy a reconstruction runs on. */
export type OpenedWork = DecodedWorkCopy;
