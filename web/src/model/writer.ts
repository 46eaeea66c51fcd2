import * as Y from 'yjs';
import { WORK_ORIGINS, checkWorkCapacity, readWork, type WorkView } from './work';
import {
  appendDraft,
  applyOutline,
  outlineSnapshot,
  restoreWorkSnapshot,
  workSnapshot,
  type ManuscriptDraft,
  type OutlineSnapshot,
  type WorkSnapshot,
} from './operations';
import { countWords, manuscriptText } from './manuscript';
import { openJournal, replayUpdates, type ArchiveData, type VersionKind, type VersionRecord } from './journal';
import { buildExportManuscript, EXPORT_CHARACTER_LIMIT, exportManuscriptSize, type ExportManuscript } from './export-manuscript';
import {
  applyEditPlan,
  copyProposedEdits,
  matchesAsEdits,
  planProposedEdits,
  type ProposedEdit,
  type TextMatch,
} from './proposed-edits';
import {
  contribute,
  scenePassage,
  versionContributions,
  writerContributions,
  type ContributionKind,
  type ContributionListing,
  type PassageAnchor,
} from './signed/contributions';
import { reviewPublication, versionReview, writerReview, type OpinionKind, type ReviewState } from './signed/publication';
import { existingKeyText, type SigningJournal } from './signed/signer';

export type SaveState = 'saved' | 'pending' | 'failed';

/// What the Writer needs of a journal. The journal of a work offers all of
/// it; `history` and `archive` may be missing on journals that keep no saved
/// moments or cannot hand out their records; `identity` and
/// `signingPublicKey` on journals that keep no signing key.
export interface WriterJournal extends SigningJournal {
  load(upTo?: number): Promise<Uint8Array[]>;
  append(bytes: Uint8Array): Promise<void>;
  close(): void;
  history?: {
    list(): Promise<VersionRecord[]>;
    mark(kind: VersionKind, label: string): Promise<VersionRecord>;
    replay(versionId: string): Promise<Uint8Array[]>;
  };
  archive?: {
    read(signal?: AbortSignal): Promise<ArchiveData>;
    /** Fills an empty journal from a copy; `hash` names the copy, so restoring it again changes nothing. */
    restore?(data: ArchiveData, hash: string): Promise<void>;
  };
  /** The work's signing key pair, created on first need. */
  identity?(): Promise<CryptoKeyPair>;
}

/// Reads a saved moment: its work view, its document and an abort signal
/// that fires when the caller gives up or the Writer closes.
export type VersionReader<T> = (view: WorkView, document: Y.Doc, signal: AbortSignal) => T | Promise<T>;

/// Verifies the signed statements held by a saved moment's document. The
/// collaboration modules install theirs; a missing or failing one reads null.
export type VersionVerifier = (writer: Writer, document: Y.Doc, signal: AbortSignal) => unknown;

export interface VersionReading {
  snapshot: WorkSnapshot;
  contributions: ContributionListing | null;
  publication: ReviewState | null;
}

export interface EditResult {
  count: number;
  saved: boolean;
}

export const SAVE_DELAY = 120;
export const AUTOMATIC_VERSION_INTERVAL = 300_000;
export const MANUSCRIPT_CLOSED = 'The manuscript is closed.';
export const HISTORY_UNAVAILABLE = 'Version history is unavailable.';
export const SCENE_UNAVAILABLE = 'The selected scene is unavailable in this version or in the current work.';

// A saved moment's signed statements are verified with the work's current key, never a new one.
const versionVerifiers: { contributions?: VersionVerifier; publication?: VersionVerifier } = {
  contributions: versionContributions,
  publication: versionReview,
};

/// Installs the verification that `versionReading` runs on a saved moment.
export function setVersionVerifier(kind: 'contributions' | 'publication', verifier: VersionVerifier | undefined): void {
  versionVerifiers[kind] = verifier;
}

/// Freezes a view and everything in it but the live texts, so that no reader
/// can change the view the next reader gets.
function freezeWork(view: WorkView): WorkView {
  for (const scene of view.scenes) Object.freeze(scene);
  for (const card of view.references) Object.freeze(card);
  Object.freeze(view.scenes);
  Object.freeze(view.references);
  Object.freeze(view.chapters);
  Object.freeze(view.chapterTitles);
  if (view.details) Object.freeze(view.details);
  if (view.series) {
    for (const season of view.series.seasons) Object.freeze(season);
    Object.freeze(view.series.seasons);
    Object.freeze(view.series.episodeSeasons);
    Object.freeze(view.series);
  }
  return Object.freeze(view);
}

type RestoreTarget = { kind: 'work' } | { kind: 'outline' } | { kind: 'scene'; sceneId: string };

const ignore = () => undefined;

/// The one open work. Every update of its document, whatever its origin,
/// raises the revision and is queued; 120 ms after the first queued update the
/// queue is merged into one journal record. Long operations run one at a time
/// and refuse to apply when the work changed while they were reading.
export class Writer {
  readonly journal: WriterJournal;
  readonly doc = new Y.Doc();

  private pending: Uint8Array[] = [];
  private writing = false;
  private waiters: Array<() => void> = [];
  private timer: ReturnType<typeof setTimeout> | undefined;
  private saveState: SaveState = 'saved';
  private saveError: unknown;
  private versionList: VersionRecord[] = [];
  private lastVersionError: unknown;
  private lastVersionAt = Date.now();
  private revision = 0;
  private checkpointQueue: Promise<unknown> = Promise.resolve();
  private operationQueue: Promise<unknown> = Promise.resolve();
  private isClosed = false;
  private readonly readings = new Set<AbortController>();
  private readonly undoManagers = new Map<Y.Text, Y.UndoManager>();
  private readonly wordCounts = new WeakMap<Y.Text, number>();
  private readonly listeners = new Set<() => void>();
  private listening = false;
  private cachedWork: WorkView | undefined;

  private constructor(journal: WriterJournal) {
    this.journal = journal;
  }

  /// Opens a Writer on a journal (the legacy first journal when none is
  /// given). Stored updates are replayed before the Writer listens, so they
  /// are not saved again; `initialize` runs only on a journal without updates
  /// and its changes are saved before the Writer is returned.
  static async open(
    journal?: WriterJournal,
    initialize?: (document: Y.Doc) => void | Promise<void>,
  ): Promise<Writer> {
    const writer = new Writer(journal ?? (await openJournal()));
    try {
      const updates = await writer.journal.load();
      await replayUpdates(writer.doc, updates);
      if (updates.length > 0) readWork(writer.doc);
      writer.listen();
      if (updates.length === 0) await initialize?.(writer.doc);
      await writer.flush();
      if (writer.saveState === 'failed') throw writer.saveError;
    } catch (error) {
      writer.close();
      throw error;
    }
    const history = writer.journal.history;
    if (history) {
      try {
        writer.versionList = await history.list();
        if (writer.versionList.length === 0) await writer.checkpoint('opening');
      } catch (error) {
        writer.lastVersionError = error;
      }
    }
    return writer;
  }

  /// The read model of the work: one frozen view, read again only after a
  /// transaction changed more than the contents of texts (the view holds the
  /// live texts, so typing leaves it as it is).
  get work(): WorkView {
    this.cachedWork ??= freezeWork(readWork(this.doc));
    return this.cachedWork;
  }

  /// Number of document updates since the Writer opened.
  get changeId(): number {
    return this.revision;
  }

  get state(): SaveState {
    return this.saveState;
  }

  /// The error of the last failed save, cleared by a successful one.
  get error(): unknown {
    return this.saveError;
  }

  /// Saved moments, newest first.
  get versions(): readonly VersionRecord[] {
    return this.versionList;
  }

  /// The error of the last failed version load or record.
  get versionError(): unknown {
    return this.lastVersionError;
  }

  get closed(): boolean {
    return this.isClosed;
  }

  /// Listeners run after every document update, at the end of every save,
  /// after every recorded version and after a failed automatic version.
  subscribe(listener: () => void): () => void {
    const entry = () => listener();
    this.listeners.add(entry);
    return () => this.listeners.delete(entry);
  }

  /// Writes the queue now. Resolves once it is written or the save failed
  /// (read `state`); a save already running is waited for, not doubled.
  async flush(): Promise<void> {
    this.disarm();
    while (!this.isClosed) {
      if (!this.writing) return this.save();
      await new Promise<void>((resolve) => this.waiters.push(resolve));
      // An update that a listener made while the running save ended is written now.
      if (this.saveState === 'failed' || this.pending.length === 0) return;
    }
  }

  /// Records a saved moment after saving. Version records run one at a time.
  checkpoint(kind: VersionKind, label = ''): Promise<VersionRecord> {
    const run = async () => {
      const history = this.journal.history;
      if (this.isClosed || !history) throw new Error(HISTORY_UNAVAILABLE);
      await this.flush();
      this.requireSaved();
      const record = await history.mark(kind, label);
      this.versionList = [record, ...this.versionList];
      this.lastVersionAt = Date.now();
      this.lastVersionError = undefined;
      this.notify();
      return record;
    };
    const result = this.checkpointQueue.then(run, run);
    this.checkpointQueue = result.then(ignore, ignore);
    return result;
  }

  /// Runs a long operation on the open work after the ones queued before it.
  operation<T>(task: () => T | Promise<T>): Promise<T> {
    const run = async () => {
      if (this.isClosed) throw new Error(MANUSCRIPT_CLOSED);
      return task();
    };
    const result = this.operationQueue.then(run, run);
    this.operationQueue = result.then(ignore, ignore);
    return result;
  }

  /// Waits for the queued operations, then the queued version records, then
  /// writes the queue. Callers read `state` afterwards.
  async settle(): Promise<void> {
    await this.operationQueue;
    await this.checkpointQueue;
    await this.flush();
  }

  /// Closes for good: version reads abort, nothing more is saved (queued
  /// updates included), the journal and the document are closed.
  close(): void {
    if (this.isClosed) return;
    this.isClosed = true;
    for (const reading of this.readings) reading.abort();
    this.readings.clear();
    this.disarm();
    this.unlisten();
    try {
      this.journal.close();
    } catch {
      // The journal is closed either way; nothing depends on this failure.
    }
    for (const manager of this.undoManagers.values()) manager.destroy();
    this.undoManagers.clear();
    this.doc.destroy();
    this.listeners.clear();
  }

  /// Word count of a shared text, cached until a transaction changes it.
  words(text: Y.Text): number {
    let count = this.wordCounts.get(text);
    if (count === undefined) {
      count = countWords(text.toString());
      this.wordCounts.set(text, count);
    }
    return count;
  }

  /// The undo manager of a shared text, made on first request with the CRDT
  /// library's defaults (changes within 500 ms form one step). Replacements
  /// are undone like typing, each as a step of its own.
  undoFor(text: Y.Text): Y.UndoManager {
    let manager = this.undoManagers.get(text);
    if (!manager) {
      manager = new Y.UndoManager(text, { trackedOrigins: new Set([null, WORK_ORIGINS.replacement]) });
      this.undoManagers.set(text, manager);
    }
    return manager;
  }

  /// Replays a saved moment into a document of its own and hands it to
  /// `reader`. The live document is never touched.
  async readVersion<T>(versionId: string, reader: VersionReader<T>, signal?: AbortSignal): Promise<T> {
    const history = this.journal.history;
    if (this.isClosed || !history) throw new Error(HISTORY_UNAVAILABLE);
    const { signal: inner, release } = this.track(signal);
    const document = new Y.Doc();
    try {
      inner.throwIfAborted();
      const updates = await history.replay(versionId);
      inner.throwIfAborted();
      await replayUpdates(document, updates, undefined, inner);
      inner.throwIfAborted();
      const result = await reader(readWork(document), document, inner);
      inner.throwIfAborted();
      return result;
    } finally {
      release();
      document.destroy();
    }
  }

  /// A saved moment's work snapshot with the verification of its signed
  /// contributions and review opinions (each null when it fails).
  versionReading(versionId: string, signal?: AbortSignal): Promise<VersionReading> {
    return this.readVersion(
      versionId,
      async (view, document, inner) => ({
        snapshot: workSnapshot(view),
        contributions: (await this.verifyVersion(versionVerifiers.contributions, document, inner)) as ContributionListing | null,
        publication: (await this.verifyVersion(versionVerifiers.publication, document, inner)) as ReviewState | null,
      }),
      signal,
    );
  }

  /// The work's own public key (base64url of its raw bytes) when its journal
  /// holds a signing key, else the empty text; never makes a key.
  existingIdentity(): Promise<string> {
    return existingKeyText(this);
  }

  /// The verified contributions of the open work, newest first. Fails with
  /// `VELM_CHANGED_DURING_CONTRIBUTION` when the work changed meanwhile;
  /// aborted by `signal` and by `close`.
  contributions(signal?: AbortSignal): Promise<ContributionListing> {
    if (this.isClosed) return Promise.reject(new Error(MANUSCRIPT_CLOSED));
    return writerContributions(this, signal);
  }

  /// The anchor of the passage from..to of an active scene's text
  /// (`VELM_INVALID_PASSAGE` when it breaks a rule).
  passage(sceneId: string, from: number, to: number): PassageAnchor {
    return scenePassage(this, sceneId, from, to);
  }

  /// Signs and stores a contribution on an active scene, queued with the
  /// other long operations; answers the entry's id.
  contribute(sceneId: string, kind: ContributionKind, name: string, body: string, anchor?: PassageAnchor): Promise<string> {
    return contribute(this, sceneId, kind, name, body, anchor);
  }

  /// The review opinions of the open work and each reviewer's status; makes
  /// the work's signing key when it has none. Fails with
  /// `VELM_CHANGED_DURING_PUBLICATION` when the work changed meanwhile.
  publicationReview(): Promise<ReviewState> {
    if (this.isClosed) return Promise.reject(new Error(MANUSCRIPT_CLOSED));
    return writerReview(this);
  }

  /// Signs and stores a review opinion on the manuscript as it stands, queued
  /// with the other long operations; answers the opinion's id.
  reviewPublication(kind: OpinionKind, name: string, body: string): Promise<string> {
    return reviewPublication(this, kind, name, body);
  }

  /// Restores one scene's text from a saved moment.
  restoreVersion(versionId: string, sceneId: string, expectedRevision?: number): Promise<void> {
    return this.restore(versionId, { kind: 'scene', sceneId }, expectedRevision);
  }

  /// Restores the outline (structure and titles, not texts) of a saved moment.
  restoreOutlineVersion(versionId: string, expectedRevision?: number): Promise<void> {
    return this.restore(versionId, { kind: 'outline' }, expectedRevision);
  }

  /// Restores the whole work, texts and cards included, from a saved moment.
  restoreWorkVersion(versionId: string, expectedRevision?: number): Promise<void> {
    return this.restore(versionId, { kind: 'work' }, expectedRevision);
  }

  /// Replaces every match with the same text, after a "manual" version.
  replaceMatches(
    matches: readonly TextMatch[],
    replacement: string,
    expectedRevision: number,
    label = '',
  ): Promise<EditResult> {
    try {
      return this.applyProposedEdits(matchesAsEdits(matches, replacement, expectedRevision), expectedRevision, label);
    } catch (error) {
      return Promise.reject(error);
    }
  }

  /// Applies a set of edits in one transaction, after a "manual" version.
  /// Refuses the whole set when any edit is out of order, overlaps, does not
  /// match the text or cuts a grapheme; refuses to apply when the work
  /// changed since `expectedRevision` or `stillValid` answers false.
  applyProposedEdits(
    edits: readonly ProposedEdit[],
    expectedRevision: number,
    label: string,
    stillValid?: () => boolean | Promise<boolean>,
  ): Promise<EditResult> {
    let copied: ProposedEdit[];
    try {
      copied = copyProposedEdits(edits, expectedRevision, label);
    } catch (error) {
      return Promise.reject(error);
    }
    const changed = () => new Error('VELM_CHANGED_DURING_REPLACEMENT');
    const guard = async () => {
      if (this.revision !== expectedRevision) throw changed();
      if (stillValid && !(await stillValid())) throw changed();
      if (this.revision !== expectedRevision) throw changed();
    };
    return this.operation(async () => {
      await guard();
      const view = this.work;
      const plan = planProposedEdits(view, copied);
      if (exportManuscriptSize(buildExportManuscript(view)) + plan.delta > EXPORT_CHARACTER_LIMIT) {
        throw new Error('VELM_REPLACEMENT_LIMIT');
      }
      if (plan.count === 0) return { count: 0, saved: this.saveState === 'saved' };
      await this.checkpoint('manual', label);
      await guard();
      const texts = [...plan.texts.keys()];
      this.stopCapturing(texts);
      this.doc.transact(() => applyEditPlan(plan), WORK_ORIGINS.replacement);
      this.stopCapturing(texts);
      await this.flush();
      return { count: plan.count, saved: this.saveState === 'saved' };
    });
  }

  /// Appends a draft's chapters and scenes to the work after a
  /// "before-import" version.
  importDraft(draft: ManuscriptDraft): Promise<{ sceneId: string; saved: boolean }> {
    return this.operation(async () => {
      const view = this.work;
      const chapters = Array.isArray(draft?.chapters) ? draft.chapters : [];
      const scenes = chapters.reduce((sum, chapter) => sum + (Array.isArray(chapter?.scenes) ? chapter.scenes.length : 0), 0);
      checkWorkCapacity(view, { chapters: view.chapters.length + chapters.length, scenes: view.scenes.length + scenes });
      await this.checkpoint('before-import');
      const sceneId = appendDraft(this.doc, draft);
      await this.flush();
      return { sceneId, saved: this.saveState === 'saved' };
    });
  }

  /// The whole journal as `ArchiveData`, read after everything is saved and
  /// refused when the work changed while it was read.
  archiveData(signal?: AbortSignal): Promise<ArchiveData> {
    return this.readSaved(async (data) => data, 'VELM_CHANGED_DURING_ARCHIVE', signal);
  }

  /// Runs `use` in the operation queue on the whole journal, read once the
  /// queued versions are recorded and everything is saved; its answer is
  /// refused with `changed` when the work changed before `use` ended. A
  /// journal that hands out no archive is `VELM_ARCHIVE_UNAVAILABLE`.
  readSaved<T>(use: (data: ArchiveData, revision: number) => T | Promise<T>, changed: string, signal?: AbortSignal): Promise<T> {
    return this.operation(async () => {
      const archive = this.journal.archive;
      if (!archive) throw new Error('VELM_ARCHIVE_UNAVAILABLE');
      signal?.throwIfAborted();
      await this.checkpointQueue;
      signal?.throwIfAborted();
      await this.flush();
      signal?.throwIfAborted();
      this.requireSaved();
      const revision = this.revision;
      const data = await archive.read(signal);
      signal?.throwIfAborted();
      const result = await use(data, revision);
      if (this.revision !== revision) throw new Error(changed);
      return result;
    });
  }

  /// The Markdown manuscript of the work.
  export(): string {
    return manuscriptText(this.work);
  }

  /// The `ExportManuscript` of the work.
  manuscript(): ExportManuscript {
    return buildExportManuscript(this.work);
  }

  /// Links an abort signal to the Writer's life: the returned signal aborts
  /// with the caller's or when the Writer closes. Call `release` when done.
  track(signal?: AbortSignal): { signal: AbortSignal; release: () => void } {
    const controller = new AbortController();
    const forward = () => controller.abort(signal?.reason);
    if (signal?.aborted || this.isClosed) controller.abort(signal?.reason);
    else {
      signal?.addEventListener('abort', forward, { once: true });
      this.readings.add(controller);
    }
    return {
      signal: controller.signal,
      release: () => {
        signal?.removeEventListener('abort', forward);
        this.readings.delete(controller);
      },
    };
  }

  private async restore(versionId: string, target: RestoreTarget, expectedRevision?: number): Promise<void> {
    const changed = () => new Error('VELM_CHANGED_DURING_RESTORE');
    return this.operation(async () => {
      const revision = this.revision;
      if (expectedRevision !== undefined && expectedRevision !== revision) throw changed();
      const read = await this.readVersion<WorkSnapshot | OutlineSnapshot | string | null>(versionId, (view) => {
        if (target.kind === 'work') return workSnapshot(view);
        if (target.kind === 'outline') return outlineSnapshot(view);
        return view.scenes.find((scene) => scene.id === target.sceneId)?.text.toString() ?? null;
      });
      const current = this.work;
      let sceneText: Y.Text | undefined;
      if (target.kind === 'scene') {
        sceneText = current.scenes.find((scene) => scene.id === target.sceneId && !scene.trashed)?.text;
        if (read === null || !sceneText) throw new Error(SCENE_UNAVAILABLE);
      }
      if (this.revision !== revision) throw changed();
      if (target.kind !== 'scene') {
        const snapshot = read as OutlineSnapshot;
        checkWorkCapacity(current, { chapters: snapshot.chapters.length, scenes: current.scenes.length });
      }
      await this.checkpoint('before-restore');
      if (this.revision !== revision) throw changed();
      if (target.kind === 'work') {
        const managers = [...this.undoManagers.keys()];
        this.stopCapturing(managers);
        restoreWorkSnapshot(this.doc, read as WorkSnapshot);
        this.stopCapturing(managers);
      } else if (target.kind === 'outline') {
        applyOutline(this.doc, read as OutlineSnapshot);
      } else if (sceneText) {
        const text = read as string;
        const shared = sceneText;
        if (shared.toString() !== text) {
          this.stopCapturing([shared]);
          this.doc.transact(() => {
            shared.delete(0, shared.length);
            shared.insert(0, text);
          });
          this.stopCapturing([shared]);
        }
      }
      await this.flush();
      this.requireSaved();
    });
  }

  private async verifyVersion(verifier: VersionVerifier | undefined, document: Y.Doc, signal: AbortSignal) {
    if (!verifier) return null;
    try {
      return (await verifier(this, document, signal)) ?? null;
    } catch {
      signal.throwIfAborted();
      return null;
    }
  }

  private async save(): Promise<void> {
    this.writing = true;
    const queued = this.pending.length > 0;
    try {
      while (this.pending.length > 0 && !this.isClosed) {
        const count = this.pending.length;
        const update = count === 1 ? this.pending[0] : Y.mergeUpdates(this.pending.slice(0, count));
        await this.journal.append(update);
        // Updates queued during the append stay for the next pass.
        this.pending.splice(0, count);
      }
      // A Writer closed during an append keeps what it could not write unsaved.
      if (this.pending.length === 0) {
        this.saveState = 'saved';
        this.saveError = undefined;
      }
    } catch (error) {
      this.saveError = error;
      this.saveState = 'failed';
      // A failed journal is retried only by an explicit flush.
      this.disarm();
    } finally {
      this.writing = false;
      const waiters = this.waiters;
      this.waiters = [];
      this.notify();
      for (const wake of waiters) wake();
    }
    if (
      queued &&
      this.saveState === 'saved' &&
      !this.isClosed &&
      this.journal.history &&
      Date.now() - this.lastVersionAt >= AUTOMATIC_VERSION_INTERVAL
    ) {
      this.lastVersionAt = Date.now();
      // Not awaited: a save may run inside the version queue itself.
      this.checkpoint('automatic').catch((error: unknown) => {
        this.lastVersionError = error;
        this.notify();
      });
    }
  }

  private readonly onUpdate = (update: Uint8Array) => {
    this.revision += 1;
    this.pending.push(update.slice());
    if (this.saveState !== 'failed') this.saveState = 'pending';
    this.notify();
    if (this.saveState !== 'failed' && this.timer === undefined && !this.isClosed) {
      this.timer = setTimeout(() => {
        this.timer = undefined;
        void this.flush();
      }, SAVE_DELAY);
    }
  };

  // Runs before the transaction's observers, so none of them reads a stale count or a stale view.
  private readonly onTransaction = (transaction: Y.Transaction) => {
    for (const type of transaction.changed.keys()) {
      if (type instanceof Y.Text) this.wordCounts.delete(type);
      else this.cachedWork = undefined;
    }
  };

  private listen() {
    this.doc.on('beforeObserverCalls', this.onTransaction);
    this.doc.on('update', this.onUpdate);
    this.listening = true;
  }

  private unlisten() {
    if (!this.listening) return;
    this.doc.off('beforeObserverCalls', this.onTransaction);
    this.doc.off('update', this.onUpdate);
    this.listening = false;
  }

  private disarm() {
    if (this.timer !== undefined) clearTimeout(this.timer);
    this.timer = undefined;
  }

  private stopCapturing(texts: readonly Y.Text[]) {
    for (const text of texts) this.undoManagers.get(text)?.stopCapturing();
  }

  private requireSaved() {
    if (this.saveState === 'saved') return;
    throw this.saveError ?? new Error(this.isClosed ? MANUSCRIPT_CLOSED : 'VELM_WORK_NOT_SAVED');
  }

  private notify() {
    for (const listener of [...this.listeners]) {
      try {
        listener();
      } catch {
        // A faulty subscriber must not stop the save loop or the other subscribers.
      }
    }
  }
}
