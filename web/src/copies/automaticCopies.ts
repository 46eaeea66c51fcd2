// Keeps an encrypted copy of the open work up to date in a folder the author chose, in two slot files
// used in turn, so a copy being written never replaces the last good one.
//
//   off ──configure──▶ pending ──timer──▶ writing ──▶ ready ──change──▶ pending …
//                         ▲                  │
//                         └── busy, changed ─┤──▶ permission ──allow──▶ writing
//                                            └──▶ failed ──retry──▶ writing
//
// A change restarts the 15-second wait, but a copy is never due later than 60 seconds after the first
// change not yet copied. `generation` voids the results of everything a work switch superseded; aborts the
// controller makes itself never change the phase.
import { failureText } from '../shell/native';
import type { ArchiveData } from '../model';
import type { RecoveryCode } from './codes';
import { openCopyDestinations, type CopyDestination, type CopyDestinationStore } from './copyDestinations';
import { chooseCopyFiles, type CopyFiles } from './copyFiles';
import { encryptWorkCopy } from './workCopy';

export type CopyPhase = 'off' | 'loading' | 'pending' | 'writing' | 'ready' | 'permission' | 'failed';

export const COPY_DELAY = 15_000;
const COPY_DEADLINE = 60_000;

/** What the controller follows of a Writer. */
export interface CopiesWriter {
  readonly changeId: number;
  readonly versions: readonly { readonly id: string }[];
  archiveData(signal?: AbortSignal): Promise<ArchiveData>;
  subscribe(listener: () => void): () => void;
}

/** What the controller follows of the Library. */
export interface CopiesLibrary {
  readonly writer: CopiesWriter;
  readonly activeId: string;
  readonly busy: boolean;
  readonly closed: boolean;
  subscribe(listener: () => void): () => void;
}

/** The Writer's change id and its newest version's id: a copy is due whenever it moves. */
const stampOf = (writer: CopiesWriter) => `${writer.changeId}:${writer.versions[0]?.id ?? ''}`;

const isAbortError = (failure: unknown) => failure instanceof DOMException && failure.name === 'AbortError';

export class AutomaticCopies {
  readonly library: CopiesLibrary;
  readonly files: CopyFiles | undefined;
  readonly storage: () => Promise<CopyDestinationStore>;
  readonly delay: number;

  private currentPhase: CopyPhase = 'off';
  private current: CopyDestination | undefined;
  private readonly listeners = new Set<() => void>();
  private store: Promise<CopyDestinationStore> | undefined;
  private writer: CopiesWriter | undefined;
  private bookId = '';
  private generation = 0;
  private controller: AbortController | undefined;
  private running: Promise<void> | undefined;
  private timer: ReturnType<typeof setTimeout> | undefined;
  private dirtySince = 0;
  private revision = '';
  private started = false;
  private closed = false;
  private editingDestination = false;
  private unsubscribeLibrary: (() => void) | undefined;
  private unsubscribeWriter: (() => void) | undefined;

  /**
   * `files` defaults to the host's commands or the browser's picker (none when neither exists);
   * `storage` to the destination store "velm-copy-destinations-v1".
   */
  constructor(
    library: CopiesLibrary,
    files: CopyFiles | undefined = chooseCopyFiles(),
    storage: () => Promise<CopyDestinationStore> = () => openCopyDestinations(),
    delay: number = COPY_DELAY,
  ) {
    this.library = library;
    this.files = files;
    this.storage = storage;
    this.delay = delay;
  }

  /** Whether copies can be made here at all; without, the panel shows nothing of them. */
  get supported(): boolean {
    return this.files !== undefined;
  }

  get phase(): CopyPhase {
    return this.currentPhase;
  }

  /** The open work's destination, or undefined. */
  get destination(): CopyDestination | undefined {
    return this.current;
  }

  /** Listeners run on every change of phase or destination. */
  subscribe(listener: () => void): () => void {
    const entry = () => listener();
    this.listeners.add(entry);
    return () => this.listeners.delete(entry);
  }

  /** Opens the store and follows the Library's open work. Once, and only with an adapter. */
  start(): void {
    if (!this.files || this.started || this.closed) return;
    this.started = true;
    this.store = this.storage();
    // A store that cannot open shows as "failed" when a work is activated.
    this.store.catch(() => undefined);
    this.unsubscribeLibrary = this.library.subscribe(() => {
      if (!this.closed && !this.library.closed && this.library.writer !== this.writer) this.activate();
    });
    this.activate();
  }

  /** Stops everything; the store closes once a running write has ended. */
  close(): void {
    if (this.closed) return;
    this.closed = true;
    this.generation += 1;
    this.clearTimer();
    this.controller?.abort();
    this.unsubscribeLibrary?.();
    this.unsubscribeWriter?.();
    this.unsubscribeLibrary = this.unsubscribeWriter = undefined;
    const { store, running } = this;
    if (store) {
      void (async () => {
        await running;
        (await store).close();
      })().catch(() => undefined);
    }
    this.current = undefined;
    this.listeners.clear();
  }

  /** Chooses a folder and sets a new destination sealed with `code`; its first copy is written at once. */
  async configure({ code }: { code: RecoveryCode }): Promise<void> {
    if (!this.files || this.editingDestination || this.closed) return;
    const files = this.files;
    this.editingDestination = true;
    const generation = this.generation;
    const bookId = this.bookId;
    const previous = this.current;
    this.clearTimer();
    this.controller?.abort();
    const live = () => generation === this.generation && !this.closed;
    let chosen: CopyDestination['directory'] | undefined;
    let saved = false;
    try {
      chosen = await files.choose();
      if (!live()) return;
      await this.running;
      if (!live()) return;
      const destination: CopyDestination = { directory: chosen, code, token: crypto.randomUUID(), slot: 0, savedAt: null };
      await (await this.openStore()).save(bookId, destination);
      saved = true;
      if (previous) await this.release(previous);
      if (!live()) return;
      this.current = destination;
      this.dirtySince = Date.now();
      this.setPhase('pending');
    } catch (failure) {
      if (!isAbortError(failure) && live()) this.setPhase('failed');
    } finally {
      if (chosen && !saved) await this.release({ directory: chosen });
      this.editingDestination = false;
    }
    if (generation === this.generation) {
      if (this.currentPhase === 'failed') return;
      if (this.current) await this.update();
      else this.setPhase('off');
    } else if (!this.closed && this.current && this.currentPhase === 'pending') {
      this.schedule();
    }
  }

  /** Chooses another folder for the same code. */
  replaceDestination(): Promise<void> {
    return this.current ? this.configure({ code: this.current.code }) : Promise.resolve();
  }

  /** Asks for access to the folder again, then copies. */
  async allow(): Promise<void> {
    const destination = this.current;
    if (!destination || this.closed || !this.files) return;
    const generation = this.generation;
    const live = () => generation === this.generation && !this.closed;
    try {
      const answer = await this.files.permission(destination.directory, true);
      if (!live()) return;
      if (answer !== 'granted') {
        this.setPhase('permission');
        return;
      }
      await this.update();
    } catch {
      if (live()) this.setPhase('permission');
    }
  }

  /** Copies now; joins the write already running. */
  update(): Promise<void> {
    if (this.running) return this.running;
    const { current: destination, writer, files } = this;
    if (!destination || !writer || !files || this.closed || this.editingDestination) return Promise.resolve();
    this.clearTimer();
    const controller = new AbortController();
    this.controller = controller;
    const generation = this.generation;
    this.setPhase('writing');
    const run = this.write(files, destination, writer, this.bookId, controller, generation).finally(() => {
      this.running = undefined;
      if (this.controller === controller) this.controller = undefined;
      if (generation !== this.generation && !this.closed && this.current && this.currentPhase === 'pending') this.schedule();
    });
    this.running = run;
    return run;
  }

  /** Stops copying the open work and forgets its folder; the files already written stay. */
  async stop(): Promise<void> {
    if (this.editingDestination || this.closed) return;
    this.editingDestination = true;
    const bookId = this.bookId;
    const generation = this.generation;
    const destination = this.current;
    this.clearTimer();
    this.controller?.abort();
    const live = () => generation === this.generation && !this.closed;
    try {
      await this.running;
      if (destination && this.files?.release) await this.files.release(destination.directory);
      await (await this.openStore()).remove(bookId);
      if (live()) {
        this.current = undefined;
        this.setPhase('off');
      }
    } catch {
      if (live()) this.setPhase('failed');
    } finally {
      this.editingDestination = false;
      if (generation !== this.generation && !this.closed && this.current && this.currentPhase === 'pending') this.schedule();
    }
  }

  private async write(
    files: CopyFiles,
    destination: CopyDestination,
    writer: CopiesWriter,
    bookId: string,
    controller: AbortController,
    generation: number,
  ): Promise<void> {
    const { signal } = controller;
    const live = () => !signal.aborted && generation === this.generation && !this.closed;
    try {
      if (this.library.busy) {
        if (live()) {
          this.dirtySince = Date.now();
          this.schedule();
        }
        return;
      }
      if ((await files.permission(destination.directory, false)) !== 'granted') {
        if (live()) this.setPhase('permission');
        return;
      }
      signal.throwIfAborted();
      const stamp = stampOf(writer);
      const data = await writer.archiveData(signal);
      if (stampOf(writer) !== stamp) throw new Error('VELM_CHANGED_DURING_ARCHIVE');
      const copy = await encryptWorkCopy(data, signal, destination.code);
      const next: CopyDestination = { ...destination, slot: destination.savedAt === null ? 0 : destination.slot === 0 ? 1 : 0 };
      await files.write(next, copy.bytes, signal);
      signal.throwIfAborted();
      next.savedAt = Date.now();
      await (await this.openStore()).save(bookId, next);
      if (!live()) return;
      this.current = next;
      this.dirtySince = 0;
      if (stampOf(writer) !== stamp) {
        this.dirtySince = Date.now();
        this.schedule();
      } else {
        this.revision = stamp;
        this.setPhase('ready');
      }
    } catch (failure) {
      if (!live()) return;
      const code = failureText(failure);
      if (code === 'VELM_CHANGED_DURING_ARCHIVE') {
        this.dirtySince = Date.now();
        this.schedule();
      } else {
        this.setPhase(code === 'VELM_COPY_PERMISSION' ? 'permission' : 'failed');
      }
    }
  }

  /** Follows the Library's current work from scratch. */
  private activate(): void {
    this.generation += 1;
    const generation = this.generation;
    this.clearTimer();
    this.controller?.abort();
    this.unsubscribeWriter?.();
    const writer = this.library.writer;
    const bookId = this.library.activeId;
    this.writer = writer;
    this.bookId = bookId;
    this.current = undefined;
    this.dirtySince = 0;
    this.revision = '';
    this.setPhase('loading');
    this.unsubscribeWriter = writer.subscribe(() => this.changed());
    void (async () => {
      try {
        const destination = await (await this.openStore()).read(bookId);
        if (generation !== this.generation || this.closed) return;
        this.current = destination;
        this.setPhase(destination ? 'pending' : 'off');
        this.changed();
      } catch {
        if (generation === this.generation && !this.closed) this.setPhase('failed');
      }
    })();
  }

  private changed(): void {
    if (!this.current || this.closed || this.currentPhase === 'loading' || !this.writer) return;
    const stamp = stampOf(this.writer);
    if (stamp === this.revision) return;
    this.revision = stamp;
    if (this.dirtySince === 0) this.dirtySince = Date.now();
    if (this.currentPhase === 'failed' || this.currentPhase === 'permission' || this.running) return;
    this.schedule();
  }

  private schedule(): void {
    this.clearTimer();
    if (!this.current || this.closed || this.editingDestination) return;
    this.setPhase('pending');
    const wait = Math.max(0, Math.min(this.delay, COPY_DEADLINE - (Date.now() - this.dirtySince)));
    this.timer = setTimeout(() => {
      this.timer = undefined;
      void this.update();
    }, wait);
  }

  private clearTimer(): void {
    if (this.timer !== undefined) clearTimeout(this.timer);
    this.timer = undefined;
  }

  private openStore(): Promise<CopyDestinationStore> {
    if (!this.store) throw new Error('VELM_COPY_DESTINATION_INVALID');
    return this.store;
  }

  /** Forgets a folder's grant where the adapter holds one; a failure changes nothing. */
  private async release(destination: Pick<CopyDestination, 'directory'>): Promise<void> {
    try {
      await this.files?.release?.(destination.directory);
    } catch {
      // The grant stays behind; it names only a folder the author chose.
    }
  }

  private setPhase(phase: CopyPhase): void {
    this.currentPhase = phase;
    for (const listener of [...this.listeners]) listener();
  }
}
