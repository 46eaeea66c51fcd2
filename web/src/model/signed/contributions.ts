// Signed contributions on scenes: short notes (a contribution, a comment, ready, changes needed) kept
// in the document's "contributions" map under their own ids, each signed with the work's signing key
// of the device that wrote it and carrying the hash of its scene when signed. A version-2 entry is a
// comment anchored to a passage by two Yjs relative positions, so the anchor follows later edits.
import * as Y from 'yjs';
import { decodeBase64Url, encodeBase64Url, sha256Hex } from '../../shared/encoding';
import { isRecord, isUuidText } from '../../shared/validators';
import { readWork, workIdentity, WORK_ORIGINS, type SceneView, type WorkDocument, type WorkView } from '../work';
import { compactBytes, compactJson, type CompactValue } from './compact-json';
import { existingKeyText, requireSaved, retriedId, signedState, storeSigned, type SigningWriter } from './signer';
import { isPublicKeyText, isSignatureText, keyFingerprint, signStatement, verifyBytes, type VerificationCache } from './statements';

export const CONTRIBUTIONS_MAP = 'contributions';
export const CONTRIBUTION_LIMIT = 500;
export const CONTRIBUTION_BODY_LIMIT = 2000;
export const CONTRIBUTION_NAME_LIMIT = 48;
export const PASSAGE_LIMIT = 2000;
const SCENE_TITLE_LIMIT = 160;
const ANCHOR_TEXT = /^[A-Za-z0-9_-]{1,128}$/;
const ANCHOR_BYTES = 96;
const HASH = /^[0-9a-f]{64}$/;
const LATEST_TIME = 8_640_000_000_000_000;

export const CONTRIBUTION_KINDS = ['contribution', 'comment', 'ready', 'changes-needed'] as const;
export type ContributionKind = (typeof CONTRIBUTION_KINDS)[number];

/** A passage of a scene: its two ends as encoded Yjs relative positions, and its text when signed. */
export interface PassageAnchor {
  start: string;
  end: string;
  quote: string;
}

export interface ContributionEntry {
  version: 1 | 2;
  kind: ContributionKind;
  /** Version 2 only. */
  passage?: PassageAnchor;
  id: string;
  workId: string;
  sceneId: string;
  sceneTitle: string;
  name: string;
  body: string;
  createdAt: number;
  sceneHash: string;
  publicKey: string;
  signature: string;
}

/** Where a passage stands now in its scene's text, and whether its text is still the quote. */
export interface ResolvedPassage {
  from: number;
  to: number;
  current: boolean;
}

export interface ListedContribution {
  entry: ContributionEntry;
  /** SHA-256 of the signing key's raw bytes. */
  fingerprint: string;
  /** Signed with the work's own key on this device. */
  own: boolean;
  /** The scene is as it was when signed. */
  current: boolean;
  /** Version 2: the passage now, or null when it no longer resolves (the quote remains). */
  passage?: ResolvedPassage | null;
}

/**
 * The verified entries, newest first then by id; `invalid` counts the refused ones. A map merged past
 * 500 entries is listed by its newest 500; `omitted` counts the older ones left out.
 */
export interface ContributionListing {
  entries: ListedContribution[];
  invalid: number;
  omitted: number;
}

const isBlank = (text: string) => text.trim() === '';
const isTime = (value: unknown): value is number =>
  Number.isSafeInteger(value) && (value as number) >= 0 && (value as number) <= LATEST_TIME;

/** Accepts a passage anchor; anything else is `VELM_INVALID_PASSAGE`. */
export function validatePassage(value: unknown): PassageAnchor {
  const ok =
    isRecord(value) &&
    typeof value.start === 'string' &&
    ANCHOR_TEXT.test(value.start) &&
    typeof value.end === 'string' &&
    ANCHOR_TEXT.test(value.end) &&
    typeof value.quote === 'string' &&
    !isBlank(value.quote) &&
    value.quote.length <= PASSAGE_LIMIT;
  if (!ok) throw new Error('VELM_INVALID_PASSAGE');
  return value as unknown as PassageAnchor;
}

/**
 * Accepts a contribution entry by the entry rules (fields it does not name are ignored); anything else
 * is `VELM_INVALID_CONTRIBUTION`, or `VELM_INVALID_PASSAGE` for a version-2 entry's anchor.
 */
export function validateContribution(value: unknown): ContributionEntry {
  const invalid = () => new Error('VELM_INVALID_CONTRIBUTION');
  if (!isRecord(value)) throw invalid();
  const { version, kind } = value;
  if (version !== 1 && version !== 2) throw invalid();
  if (!(CONTRIBUTION_KINDS as readonly unknown[]).includes(kind)) throw invalid();
  if (version === 2 && kind !== 'comment') throw invalid();
  // A version-1 signature does not cover a passage: an entry that carries one anyway is not shown with it.
  if (version === 1 && value.passage !== undefined) throw invalid();
  const ok =
    isUuidText(value.id) &&
    isUuidText(value.workId) &&
    isUuidText(value.sceneId) &&
    typeof value.sceneTitle === 'string' &&
    !isBlank(value.sceneTitle) &&
    value.sceneTitle.length <= SCENE_TITLE_LIMIT &&
    typeof value.name === 'string' &&
    !isBlank(value.name) &&
    value.name === value.name.trim() &&
    value.name.length <= CONTRIBUTION_NAME_LIMIT &&
    typeof value.body === 'string' &&
    value.body.length <= CONTRIBUTION_BODY_LIMIT &&
    !((kind === 'comment' || kind === 'changes-needed') && isBlank(value.body)) &&
    isTime(value.createdAt) &&
    typeof value.sceneHash === 'string' &&
    HASH.test(value.sceneHash) &&
    isPublicKeyText(value.publicKey) &&
    isSignatureText(value.signature);
  if (!ok) throw invalid();
  if (version === 2) validatePassage(value.passage);
  return value as unknown as ContributionEntry;
}

/** The array an entry's signature is made over. */
export function contributionStatement(entry: ContributionEntry): CompactValue[] {
  const statement: CompactValue[] = [
    `VELM/contribution/v${entry.version}`,
    entry.version,
    entry.id,
    entry.workId,
    entry.sceneId,
    entry.sceneTitle,
    entry.name,
    entry.kind,
    entry.body,
    entry.createdAt,
    entry.sceneHash,
    entry.publicKey,
  ];
  if (entry.version === 2 && entry.passage) statement.push(entry.passage.start, entry.passage.end, entry.passage.quote);
  return statement;
}

/** SHA-256 of the compact JSON of [id, title, chapter display title, trashed, text] of a scene. */
export function hashScene(scene: Pick<SceneView, 'id' | 'title' | 'chapterTitle' | 'trashed' | 'text'>, text = scene.text.toString()): Promise<string> {
  return sha256Hex(compactBytes([scene.id, scene.title, scene.chapterTitle, scene.trashed, text]));
}

/** Whether an entry passes the rules and its signature verifies; never throws. */
export async function verifyContribution(entry: unknown): Promise<boolean> {
  try {
    const valid = validateContribution(entry);
    return await verifyBytes(valid.publicKey, valid.signature, compactBytes(contributionStatement(valid)));
  } catch {
    return false;
  }
}

function absolute(encoded: string, document: Y.Doc): Y.AbsolutePosition | null {
  const relative = Y.decodeRelativePosition(decodeBase64Url(encoded, ANCHOR_BYTES));
  // Undone deletions are not followed, so every device resolves an anchor the same way.
  return Y.createAbsolutePositionFromRelativePosition(relative, document, false);
}

/** Where `anchor` stands in `text` now; null when it is invalid or no longer resolves. Never throws. */
export function resolvePassage(text: Y.Text, anchor: unknown, current?: string): ResolvedPassage | null {
  try {
    const passage = validatePassage(anchor);
    const document = text.doc;
    if (!document) return null;
    const start = absolute(passage.start, document);
    const end = absolute(passage.end, document);
    if (!start || !end || start.type !== text || end.type !== text) return null;
    if (start.assoc !== 0 || end.assoc !== -1) return null;
    if (!(start.index >= 0 && start.index < end.index && end.index <= text.length)) return null;
    const now = current ?? text.toString();
    return { from: start.index, to: end.index, current: now.slice(start.index, end.index) === passage.quote };
  } catch {
    return null;
  }
}

/** A plain copy of the named fields, so that what a listing hands out is not the stored value. */
function copyEntry(entry: ContributionEntry): ContributionEntry {
  const copy: ContributionEntry = { version: entry.version, kind: entry.kind } as ContributionEntry;
  if (entry.version === 2 && entry.passage) {
    copy.passage = { start: entry.passage.start, end: entry.passage.end, quote: entry.passage.quote };
  }
  Object.assign(copy, {
    id: entry.id,
    workId: entry.workId,
    sceneId: entry.sceneId,
    sceneTitle: entry.sceneTitle,
    name: entry.name,
    body: entry.body,
    createdAt: entry.createdAt,
    sceneHash: entry.sceneHash,
    publicKey: entry.publicKey,
    signature: entry.signature,
  });
  return Object.freeze(copy);
}

const newestFirst = (a: ContributionEntry, b: ContributionEntry) =>
  b.createdAt - a.createdAt || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);

/**
 * Lists a document's contributions: an entry stored under another key, of another work, off the rules,
 * badly signed or on a scene the work lacks (the trash counts as the work) is counted as invalid.
 * Verifications go through `cache`. Only the newest 500 entries are verified and listed; `omitted`
 * counts the rest. Fails only by an abort (or `VELM_WORK_…` when the document is no work).
 */
export async function listContributions(
  document: WorkDocument,
  ownKey: string,
  cache: VerificationCache,
  signal?: AbortSignal,
  view: WorkView = readWork(document),
): Promise<ContributionListing> {
  signal?.throwIfAborted();
  const workId = workIdentity(document);
  const scenes = new Map(view.scenes.map((scene) => [scene.id, scene]));
  let invalid = 0;
  const candidates: ContributionEntry[] = [];
  for (const [key, value] of document.getMap(CONTRIBUTIONS_MAP)) {
    let entry: ContributionEntry;
    try {
      entry = validateContribution(value);
    } catch {
      invalid += 1;
      continue;
    }
    if (entry.id !== key || entry.workId !== workId || !scenes.has(entry.sceneId)) invalid += 1;
    else candidates.push(entry);
  }
  candidates.sort(newestFirst);
  const omitted = Math.max(0, candidates.length - CONTRIBUTION_LIMIT);
  const listed = candidates.slice(0, CONTRIBUTION_LIMIT);
  const verified = await Promise.all(
    listed.map((entry) => {
      const bytes = compactJson(contributionStatement(entry));
      return cache.verify(bytes + entry.signature, () => verifyBytes(entry.publicKey, entry.signature, new TextEncoder().encode(bytes)));
    }),
  );
  signal?.throwIfAborted();
  const hashes = new Map<string, Promise<string>>();
  const fingerprints = new Map<string, Promise<string>>();
  const texts = new Map<string, string>();
  const entries: Promise<ListedContribution>[] = [];
  listed.forEach((stored, index) => {
    if (!verified[index]) {
      invalid += 1;
      return;
    }
    const entry = copyEntry(stored);
    const scene = scenes.get(entry.sceneId)!;
    let text = texts.get(scene.id);
    if (text === undefined) {
      text = scene.text.toString();
      texts.set(scene.id, text);
    }
    let hash = hashes.get(scene.id);
    if (!hash) hashes.set(scene.id, (hash = hashScene(scene, text)));
    let fingerprint = fingerprints.get(entry.publicKey);
    if (!fingerprint) fingerprints.set(entry.publicKey, (fingerprint = keyFingerprint(entry.publicKey)));
    const passage = entry.version === 2 ? (scene.trashed ? null : resolvePassage(scene.text, entry.passage, text)) : undefined;
    entries.push(
      Promise.all([hash, fingerprint]).then(([sceneHash, print]) => {
        const listedEntry: ListedContribution = {
          entry,
          fingerprint: print,
          own: ownKey !== '' && entry.publicKey === ownKey,
          current: sceneHash === entry.sceneHash,
        };
        if (passage !== undefined) listedEntry.passage = passage;
        return Object.freeze(listedEntry);
      }),
    );
  });
  const result = await Promise.all(entries);
  signal?.throwIfAborted();
  return { entries: result, invalid, omitted };
}

// ---------------------------------------------------------------------------
// The Writer's members

/** The open work's listing, with the own key when one exists (reading never makes a key). */
export async function writerContributions(writer: SigningWriter, signal?: AbortSignal): Promise<ContributionListing> {
  const { signal: inner, release } = writer.track(signal);
  try {
    const revision = writer.changeId;
    const ownKey = await existingKeyText(writer);
    inner.throwIfAborted();
    const listing = await listContributions(writer.doc, ownKey, signedState(writer).contributions, inner, writer.work);
    if (writer.changeId !== revision) throw new Error('VELM_CHANGED_DURING_CONTRIBUTION');
    return listing;
  } finally {
    release();
  }
}

/** A saved moment's listing with the work's current key, the Writer's cache reused. */
export async function versionContributions(writer: SigningWriter, document: Y.Doc, signal: AbortSignal): Promise<ContributionListing> {
  return listContributions(document, await existingKeyText(writer), signedState(writer).contributions, signal);
}

function highSurrogateAt(text: string, index: number): boolean {
  const unit = text.charCodeAt(index);
  return unit >= 0xd800 && unit <= 0xdbff;
}

function lowSurrogateAt(text: string, index: number): boolean {
  const unit = text.charCodeAt(index);
  return unit >= 0xdc00 && unit <= 0xdfff;
}

/** Whether a cut at `index` falls between the two halves of a surrogate pair. */
const splitsPair = (text: string, index: number) => index > 0 && highSurrogateAt(text, index - 1) && lowSurrogateAt(text, index);

/** The anchor of the passage from..to of an active scene; `VELM_INVALID_PASSAGE` when it breaks a rule. */
export function scenePassage(writer: SigningWriter, sceneId: string, from: number, to: number): PassageAnchor {
  const invalid = () => new Error('VELM_INVALID_PASSAGE');
  const scene = writer.work.scenes.find((candidate) => candidate.id === sceneId && !candidate.trashed);
  if (!scene || !scene.text.doc) throw invalid();
  const text = scene.text.toString();
  if (!Number.isSafeInteger(from) || !Number.isSafeInteger(to) || from < 0 || from >= to || to > text.length) throw invalid();
  if (to - from > PASSAGE_LIMIT || splitsPair(text, from) || splitsPair(text, to)) throw invalid();
  const encode = (index: number, assoc: number) =>
    encodeBase64Url(Y.encodeRelativePosition(Y.createRelativePositionFromTypeIndex(scene.text, index, assoc)));
  return validatePassage({ start: encode(from, 0), end: encode(to, -1), quote: text.slice(from, to) });
}

/**
 * Signs and stores a contribution on an active scene, in the Writer's operation queue; answers the new
 * entry's id. A retry after a failed save stores nothing new and answers the same id.
 */
export function contribute(
  writer: SigningWriter,
  sceneId: string,
  kind: ContributionKind,
  name: string,
  body: string,
  anchor?: PassageAnchor,
): Promise<string> {
  const changed = () => new Error('VELM_CHANGED_DURING_CONTRIBUTION');
  return writer.operation(async () => {
    await writer.flush();
    requireSaved(writer);
    const scene = writer.work.scenes.find((candidate) => candidate.id === sceneId && !candidate.trashed);
    const identity = writer.journal.identity?.bind(writer.journal);
    if (!scene || !identity) throw new Error('VELM_CONTRIBUTION_UNAVAILABLE');
    if (anchor !== undefined && (kind !== 'comment' || resolvePassage(scene.text, anchor)?.current !== true)) {
      throw new Error('VELM_CHANGED_PASSAGE');
    }
    const revision = writer.changeId;
    const sceneHash = await hashScene(scene);
    if (writer.changeId !== revision) throw changed();
    const trimmedName = typeof name === 'string' ? name.trim() : name;
    const trimmedBody = typeof body === 'string' ? body.trim() : body;
    const passage = anchor === undefined ? undefined : { start: anchor.start, end: anchor.end, quote: anchor.quote };
    const request = compactJson([sceneId, kind, trimmedName, trimmedBody, sceneHash, passage ?? false] as CompactValue[]);
    const map = writer.doc.getMap(CONTRIBUTIONS_MAP);
    const retried = retriedId(writer, 'pendingContribution', request, map, (value) => copyEntry(validateContribution(value)));
    if (retried !== undefined) return retried;
    if (map.size >= CONTRIBUTION_LIMIT) throw new Error('VELM_CONTRIBUTION_LIMIT');
    const workId = workIdentity(writer.doc);
    const keys = await identity();
    const draft = {
      ...(passage ? { version: 2 as const, kind: 'comment' as const, passage } : { version: 1 as const, kind }),
      id: crypto.randomUUID(),
      workId,
      sceneId,
      sceneTitle: scene.title,
      name: trimmedName,
      body: trimmedBody,
      createdAt: Date.now(),
      sceneHash,
    };
    const entry = await signStatement<ContributionEntry>(draft, validateContribution, contributionStatement, keys);
    if (writer.changeId !== revision) throw changed();
    return storeSigned(writer, 'pendingContribution', request, map, entry, WORK_ORIGINS.contribution);
  });
}
