// Sealing the open work: the Writer's certificate of its saved state, and the Library operation around it.
import * as Y from 'yjs';
import { manuscriptText, readWork, replayUpdates, signStatement, verifyStatement, type Library, type Writer } from '../model';
import { decodeBase64Url, sha256Hex } from '../shared/encoding';
import {
  GENESIS_SCOPE,
  genesisPurposeArray,
  genesisSealFile,
  journalCommitment,
  manuscriptHash,
  validateGenesisSeal,
  type GenesisSeal,
} from './genesisSeal';

/** A prepared seal, its file, the manuscript it covers and the signing key's fingerprint. */
export interface GenesisCertificate {
  seal: GenesisSeal;
  /** The ".velmgen" file. */
  bytes: Uint8Array;
  /** The Markdown manuscript of the open work, the text `manuscriptHash` covers. */
  manuscript: string;
  /** SHA-256 of the 65 raw bytes of the public key. */
  fingerprint: string;
  /** The Writer's revision the seal covers. */
  revision: number;
}

/** The manuscript of the work the journal's updates rebuild, in a document of its own. */
async function replayedManuscript(updates: readonly Uint8Array[]): Promise<string> {
  const document = new Y.Doc();
  try {
    await replayUpdates(document, updates);
    return manuscriptText(readWork(document));
  } finally {
    document.destroy();
  }
}

/**
 * Seals the open work as it is saved, in one operation of the Writer's queue. Fails with
 * `VELM_GENESIS_UNAVAILABLE` (a journal that cannot read its archive or sign), the Writer's save error,
 * `VELM_GENESIS_TOO_LARGE`, `VELM_INVALID_GENESIS`, `VELM_INVALID_GENESIS_KEYPAIR` or
 * `VELM_CHANGED_DURING_GENESIS`. Nothing is written, except the work's signing key on its first use.
 */
export function genesisCertificate(writer: Writer): Promise<GenesisCertificate> {
  const { journal } = writer;
  if (!journal.archive || typeof journal.identity !== 'function') return Promise.reject(new Error('VELM_GENESIS_UNAVAILABLE'));
  return writer.readSaved(async (data, revision) => {
    // The journal's archive is read for this operation alone: nothing else holds it to change it.
    const journalHash = await sha256Hex(journalCommitment(data));
    const sealedManuscript = await manuscriptHash(await replayedManuscript(data.updates.map((update) => update.bytes)));
    const pair = await journal.identity!();
    const seal = validateGenesisSeal(
      await signStatement<GenesisSeal>(
        { version: 1, scope: GENESIS_SCOPE, manuscriptHash: sealedManuscript, journalHash },
        validateGenesisSeal,
        genesisPurposeArray,
        pair,
      ),
    );
    if (!(await verifyStatement(seal, validateGenesisSeal, genesisPurposeArray))) throw new Error('VELM_INVALID_GENESIS_KEYPAIR');
    const fingerprint = await sha256Hex(decodeBase64Url(seal.publicKey, 65));
    return { seal, bytes: genesisSealFile(seal), manuscript: writer.export(), fingerprint, revision };
  }, 'VELM_CHANGED_DURING_GENESIS');
}

/** Seals the open work as one Library operation, once everything is saved. */
export function exportGenesis(library: Library): Promise<GenesisCertificate> {
  return library.run(async () => {
    await library.settled();
    return genesisCertificate(library.writer);
  });
}
