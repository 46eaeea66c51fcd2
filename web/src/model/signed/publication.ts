// Review opinions on the manuscript: signed statements that the manuscript as it stands is ready
// ("approve") or needs changes, kept in the document's "publication" map under their own ids. Each
// names the hash of the whole manuscript it judged, and the ids of the same reviewer's tips when it was
// signed as its parents: a reviewer's current opinion is the tip of that chain, whatever the clocks say.
import type * as Y from 'yjs';
import { sha256Hex } from '../../shared/encoding';
import { isRecord, isUuidText } from '../../shared/validators';
import { buildExportManuscript } from '../export-manuscript';
import { readWork, workIdentity, WORK_ORIGINS, type WorkDocument, type WorkView } from '../work';
import { compactBytes, compactJson, type CompactValue } from './compact-json';
import { existingKeyText, requireSaved, retriedId, signedState, storeSigned, type SigningWriter } from './signer';
import {
  isPublicKeyText,
  isSignatureText,
  keyFingerprint,
  publicKeyText,
  signStatement,
  verifyBytes,
  type VerificationCache,
} from './statements';

export const PUBLICATION_MAP = 'publication';
export const PUBLICATION_LIMIT = 250;
export const OPINION_BODY_LIMIT = 2000;
export const OPINION_NAME_LIMIT = 48;
export const PARENT_LIMIT = 64;
const HASH = /^[0-9a-f]{64}$/;
const LATEST_TIME = 8_640_000_000_000_000;
const encoder = new TextEncoder();

export const OPINION_KINDS = ['approve', 'changes-needed'] as const;
export type OpinionKind = (typeof OPINION_KINDS)[number];

export interface ReviewOpinion {
  version: 1;
  id: string;
  workId: string;
  workHash: string;
  kind: OpinionKind;
  name: string;
  body: string;
  /** The reviewer's tips when signed, ascending. */
  parents: string[];
  createdAt: number;
  publicKey: string;
  signature: string;
}

/** In order of precedence: a broken chain, not one tip, a tip on another manuscript, the tip's kind. */
export type ReviewerStatus = 'incomplete' | 'diverged' | 'outdated' | OpinionKind;

export interface Reviewer {
  publicKey: string;
  /** The current opinions: valid and named as parent by none, by id. */
  tips: ReviewOpinion[];
  status: ReviewerStatus;
  fingerprint: string;
  own: boolean;
}

/**
 * The review of a document: its work hash now, the accepted opinions by id, one record per key in the
 * locale's collation of the keys, the count of refused opinions. A map merged past 250 opinions is read
 * by its newest 250; `omitted` counts the older ones left out.
 */
export interface ReviewState {
  hash: string;
  entries: ReviewOpinion[];
  reviewers: Reviewer[];
  invalid: number;
  omitted: number;
}

const isBlank = (text: string) => text.trim() === '';
const byId = (a: { id: string }, b: { id: string }) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);

/** Accepts a review opinion by the opinion rules (fields it does not name are ignored); else `VELM_INVALID_PUBLICATION`. */
export function validateOpinion(value: unknown): ReviewOpinion {
  const ok =
    isRecord(value) &&
    value.version === 1 &&
    isUuidText(value.id) &&
    isUuidText(value.workId) &&
    typeof value.workHash === 'string' &&
    HASH.test(value.workHash) &&
    (OPINION_KINDS as readonly unknown[]).includes(value.kind) &&
    typeof value.name === 'string' &&
    !isBlank(value.name) &&
    value.name === value.name.trim() &&
    value.name.length <= OPINION_NAME_LIMIT &&
    typeof value.body === 'string' &&
    value.body.length <= OPINION_BODY_LIMIT &&
    !(value.kind === 'changes-needed' && isBlank(value.body)) &&
    validParents(value.parents, value.id) &&
    Number.isSafeInteger(value.createdAt) &&
    (value.createdAt as number) >= 0 &&
    (value.createdAt as number) <= LATEST_TIME &&
    isPublicKeyText(value.publicKey) &&
    isSignatureText(value.signature);
  if (!ok) throw new Error('VELM_INVALID_PUBLICATION');
  return value as unknown as ReviewOpinion;
}

function validParents(parents: unknown, id: unknown): boolean {
  if (!Array.isArray(parents) || parents.length > PARENT_LIMIT) return false;
  const seen = new Set<string>();
  for (const parent of parents) {
    if (!isUuidText(parent) || parent === id || seen.has(parent)) return false;
    seen.add(parent);
  }
  return true;
}

/** The array an opinion's signature is made over. */
export function opinionStatement(opinion: ReviewOpinion): CompactValue[] {
  return [
    'VELM/publication/v1',
    opinion.version,
    opinion.id,
    opinion.workId,
    opinion.workHash,
    opinion.publicKey,
    opinion.name,
    opinion.kind,
    opinion.body,
    opinion.createdAt,
    opinion.parents,
  ];
}

/**
 * The hash a review names: SHA-256 of the compact JSON of ["VELM/publication/work/v1", work id, the
 * export manuscript] with the manuscript's members in their fixed order and the series only for a
 * series. Fails like the export manuscript (`VELM_EXPORT_LIMIT`, `VELM_INVALID_SERIES`).
 */
export function publicationWorkHash(document: WorkDocument, view: WorkView = readWork(document)): Promise<string> {
  const manuscript = buildExportManuscript(view);
  const ordered: Record<string, CompactValue> = {
    title: manuscript.title,
    chapters: manuscript.chapters.map((chapter) => ({
      title: chapter.title,
      scenes: chapter.scenes.map((scene) => ({ title: scene.title, text: scene.text })),
    })),
  };
  if (manuscript.series) ordered.series = { kind: manuscript.series.kind, seasons: manuscript.series.seasons };
  return sha256Hex(compactBytes(['VELM/publication/work/v1', workIdentity(document), ordered]));
}

function copyOpinion(opinion: ReviewOpinion): ReviewOpinion {
  return Object.freeze({
    version: 1,
    id: opinion.id,
    workId: opinion.workId,
    workHash: opinion.workHash,
    kind: opinion.kind,
    name: opinion.name,
    body: opinion.body,
    parents: Object.freeze([...opinion.parents]) as string[],
    createdAt: opinion.createdAt,
    publicKey: opinion.publicKey,
    signature: opinion.signature,
  });
}

const newestFirst = (a: ReviewOpinion, b: ReviewOpinion) => b.createdAt - a.createdAt || byId(a, b);

/**
 * The review state of a document. An opinion is refused (counted in `invalid`) when it breaks the rules,
 * is stored under another key, names another work or is badly signed; verifications go through `cache`.
 * Fails with the work hash's codes or an abort.
 */
export async function readReviewState(
  document: WorkDocument,
  ownKey: string,
  cache: VerificationCache,
  signal?: AbortSignal,
  view: WorkView = readWork(document),
): Promise<ReviewState> {
  signal?.throwIfAborted();
  const hash = await publicationWorkHash(document, view);
  signal?.throwIfAborted();
  const workId = workIdentity(document);
  let invalid = 0;
  const candidates: ReviewOpinion[] = [];
  const stored = document.getMap(PUBLICATION_MAP);
  for (const [key, value] of stored) {
    let opinion: ReviewOpinion;
    try {
      opinion = validateOpinion(value);
    } catch {
      invalid += 1;
      continue;
    }
    if (opinion.id !== key || opinion.workId !== workId) invalid += 1;
    else candidates.push(opinion);
  }
  candidates.sort(newestFirst);
  const omitted = Math.max(0, candidates.length - PUBLICATION_LIMIT);
  const examined = candidates.slice(0, PUBLICATION_LIMIT);
  const leftOut = new Set(candidates.slice(PUBLICATION_LIMIT).map((opinion) => opinion.id));
  const verified = await Promise.all(
    examined.map((opinion) => {
      const text = compactJson(opinionStatement(opinion));
      return cache.verify(text + opinion.signature, () => verifyBytes(opinion.publicKey, opinion.signature, encoder.encode(text)));
    }),
  );
  signal?.throwIfAborted();
  const accepted = new Map<string, ReviewOpinion>();
  examined.forEach((opinion, index) => {
    if (verified[index]) accepted.set(opinion.id, copyOpinion(opinion));
    else invalid += 1;
  });

  // Chain validity, memoised; an opinion met again while its own chain is being checked closes a cycle.
  const validity = new Map<string, boolean>();
  const visiting = new Set<string>();
  const chainValid = (opinion: ReviewOpinion): boolean => {
    const known = validity.get(opinion.id);
    if (known !== undefined) return known;
    if (visiting.has(opinion.id)) return false;
    visiting.add(opinion.id);
    let valid = true;
    for (const id of opinion.parents) {
      const parent = accepted.get(id);
      // A parent beyond the newest 250 was not read; the reviewer's own signature names it.
      if (!parent) {
        if (leftOut.has(id)) continue;
        valid = false;
        break;
      }
      if (parent.publicKey !== opinion.publicKey || parent.workId !== opinion.workId || !chainValid(parent)) {
        valid = false;
        break;
      }
    }
    visiting.delete(opinion.id);
    validity.set(opinion.id, valid);
    return valid;
  };
  const superseded = new Set<string>();
  for (const opinion of accepted.values()) {
    if (chainValid(opinion)) for (const parent of opinion.parents) superseded.add(parent);
  }

  const groups = new Map<string, ReviewOpinion[]>();
  for (const opinion of accepted.values()) {
    const group = groups.get(opinion.publicKey);
    if (group) group.push(opinion);
    else groups.set(opinion.publicKey, [opinion]);
  }
  const collator = new Intl.Collator();
  const keys = [...groups.keys()].sort((a, b) => collator.compare(a, b) || (a < b ? -1 : a > b ? 1 : 0));
  const reviewers = await Promise.all(
    keys.map(async (publicKey): Promise<Reviewer> => {
      const opinions = groups.get(publicKey)!;
      const tips = opinions.filter((opinion) => validity.get(opinion.id) && !superseded.has(opinion.id)).sort(byId);
      let status: ReviewerStatus;
      if (opinions.some((opinion) => !validity.get(opinion.id))) status = 'incomplete';
      else if (tips.length !== 1) status = 'diverged';
      else if (tips[0].workHash !== hash) status = 'outdated';
      else status = tips[0].kind;
      return Object.freeze({
        publicKey,
        tips: Object.freeze(tips) as ReviewOpinion[],
        status,
        fingerprint: await keyFingerprint(publicKey),
        own: ownKey !== '' && publicKey === ownKey,
      });
    }),
  );
  signal?.throwIfAborted();
  return { hash, entries: [...accepted.values()].sort(byId), reviewers, invalid, omitted };
}

// ---------------------------------------------------------------------------
// The Writer's members

/** The own key text, made with the work's signing key pair when there is none yet ('' without key support). */
async function ownKeyText(writer: SigningWriter): Promise<string> {
  const identity = writer.journal.identity;
  if (!identity) return '';
  return publicKeyText((await identity.call(writer.journal)).publicKey);
}

/** The open work's review state; showing the review makes the device's signing key for the work. */
export async function writerReview(writer: SigningWriter): Promise<ReviewState> {
  const revision = writer.changeId;
  const { signal, release } = writer.track();
  try {
    const ownKey = await ownKeyText(writer);
    signal.throwIfAborted();
    const state = await readReviewState(writer.doc, ownKey, signedState(writer).publication, signal, writer.work);
    if (writer.changeId !== revision) throw new Error('VELM_CHANGED_DURING_PUBLICATION');
    return state;
  } finally {
    release();
  }
}

/** A saved moment's review state with the work's current key (never made here), the Writer's cache reused. */
export async function versionReview(writer: SigningWriter, document: Y.Doc, signal: AbortSignal): Promise<ReviewState> {
  return readReviewState(document, await existingKeyText(writer), signedState(writer).publication, signal);
}

/**
 * Signs and stores a review opinion on the manuscript as it stands, in the Writer's operation queue,
 * naming the device's current opinions as parents; answers its id. A retry after a failed save stores
 * nothing new and answers the same id.
 */
export function reviewPublication(writer: SigningWriter, kind: OpinionKind, name: string, body: string): Promise<string> {
  const changed = () => new Error('VELM_CHANGED_DURING_PUBLICATION');
  return writer.operation(async () => {
    await writer.flush();
    requireSaved(writer);
    const identity = writer.journal.identity?.bind(writer.journal);
    if (!identity) throw new Error('VELM_PUBLICATION_UNAVAILABLE');
    const revision = writer.changeId;
    const workHash = await publicationWorkHash(writer.doc, writer.work);
    if (writer.changeId !== revision) throw changed();
    const trimmedName = typeof name === 'string' ? name.trim() : name;
    const trimmedBody = typeof body === 'string' ? body.trim() : body;
    const request = compactJson([workHash, kind, trimmedName, trimmedBody] as CompactValue[]);
    const map = writer.doc.getMap(PUBLICATION_MAP);
    const retried = retriedId(writer, 'pendingPublication', request, map, (value) => copyOpinion(validateOpinion(value)));
    if (retried !== undefined) return retried;
    if (map.size >= PUBLICATION_LIMIT) throw new Error('VELM_PUBLICATION_LIMIT');
    const review = await writerReview(writer);
    const own = review.reviewers.find((reviewer) => reviewer.own);
    if (own?.status === 'incomplete') throw new Error('VELM_PUBLICATION_INCOMPLETE');
    const keys = await identity();
    const draft = {
      version: 1 as const,
      id: crypto.randomUUID(),
      workId: workIdentity(writer.doc),
      workHash,
      kind,
      name: trimmedName,
      body: trimmedBody,
      parents: (own?.tips ?? []).map((tip) => tip.id).sort(),
      createdAt: Date.now(),
    };
    const opinion = await signStatement<ReviewOpinion>(draft, validateOpinion, opinionStatement, keys);
    if (writer.changeId !== revision) throw changed();
    return storeSigned(writer, 'pendingPublication', request, map, opinion, WORK_ORIGINS.publication);
  });
}
