// Page start-up: the opening status, the writing lock, a waiting update, the Library, the close
// handler of the desktop build, the workspace, the runtime and a last save when the page is hidden.
// Rendering is handed in, so the order and the clean-up on failure do not depend on the interface.
import type { BookChoice, Library, LibraryOptions } from '../model';
import type { Language } from '../shared/language';

export const WRITING_LOCK = 'velm-writer-manuscript';
export const NO_WRITING_LOCK = 'This browser does not support the manuscript writing lock.';
export const CLOSE_EVENT = 'VELM_NATIVE_CLOSE';

/** The part of the shell runtime start-up drives. */
export interface StartupRuntime {
  readonly packaged: boolean;
  applyOpeningUpdate(): Promise<boolean>;
  start(): Promise<void> | void;
}

export interface FailureView {
  language: Language;
  locked: boolean;
  listBooks: () => Promise<BookChoice[]>;
  openBook: (id: string) => Promise<void>;
  retry: () => void;
}

/** The page's global object as start-up uses it. */
export interface StartupGlobal extends EventTarget {
  __VELM_CLOSE_HANDLER_READY__?: boolean;
}

export interface StartupEnvironment<R extends StartupRuntime = StartupRuntime> {
  runtime: R;
  /** The page's Web Locks, or undefined where the browser has none. */
  locks: Pick<LockManager, 'request'> | undefined;
  global: StartupGlobal;
  /** The start-up texts, read once when the script loaded. */
  texts: { opening: string; newWork: string; initialChapter: string; initialScene: string };
  /** The language stored in the preferences now. */
  language: () => Language;
  openLibrary: (options: LibraryOptions) => Promise<Library>;
  listBooks: () => Promise<BookChoice[]>;
  /** Resolves once input typed before a close (keys still arriving included) has been handled. */
  inputHandled: () => Promise<void>;
  /** Asks the host to destroy the window (desktop build). */
  finishClose: () => Promise<unknown>;
  reload: () => void;
  showOpening: (text: string) => void;
  showWorkspace: (library: Library, runtime: R) => void;
  showFailure: (view: FailureView) => void;
}

/**
 * Takes the writing lock if it is free and keeps it until the answered release is called.
 * Without Web Locks fails with the English sentence; a held lock fails with `VELM_ALREADY_OPEN`.
 */
export function takeWritingLock(locks: Pick<LockManager, 'request'> | undefined): Promise<() => void> {
  if (!locks || typeof locks.request !== 'function') return Promise.reject(new Error(NO_WRITING_LOCK));
  return new Promise((resolve, reject) => {
    let request: Promise<unknown>;
    try {
      request = locks.request(WRITING_LOCK, { mode: 'exclusive', ifAvailable: true }, (lock) => {
        if (!lock) {
          reject(new Error('VELM_ALREADY_OPEN'));
          return undefined;
        }
        // The lock lasts as long as this promise is pending.
        return new Promise<void>((release) => resolve(() => release()));
      });
    } catch {
      reject(new Error('VELM_ALREADY_OPEN'));
      return;
    }
    request.catch(() => reject(new Error('VELM_ALREADY_OPEN')));
  });
}

/** How long input must rest before a close settles, and the longest a close waits for that. */
export const INPUT_QUIET = 150;
export const INPUT_WAIT_LIMIT = 1000;

// What typing into the editor or a field raises, seen before any handler can stop it.
const INPUT_EVENTS = ['keydown', 'beforeinput', 'compositionend'] as const;

/**
 * Resolves once no input has reached `target` for `quiet` ms, or `limit` ms after the call. A close
 * script can overtake keys the window has not handed over yet (a page that fell behind receives them
 * one by one afterwards), so one frame is not enough: the backlog arrives while this waits, and the
 * limit keeps a held key from holding the window open.
 */
export function afterQueuedInput(target: EventTarget = globalThis, quiet = INPUT_QUIET, limit = INPUT_WAIT_LIMIT): Promise<void> {
  return new Promise((resolve) => {
    const started = performance.now();
    let last = started;
    const seen = () => {
      last = performance.now();
    };
    for (const kind of INPUT_EVENTS) target.addEventListener(kind, seen, true);
    const check = () => {
      const now = performance.now();
      const rest = Math.min(quiet - (now - last), limit - (now - started));
      if (rest > 0) {
        setTimeout(check, rest);
        return;
      }
      for (const kind of INPUT_EVENTS) target.removeEventListener(kind, seen, true);
      resolve();
    };
    setTimeout(check, quiet);
  });
}

export const isAlreadyOpen = (error: unknown): boolean => error instanceof Error && error.message === 'VELM_ALREADY_OPEN';

export class PageStartup<R extends StartupRuntime = StartupRuntime> {
  /** Releases the held writing lock; undefined while none is held. */
  writingLockRelease: (() => void) | undefined;
  /** The Library of the running workspace. */
  library: Library | undefined;
  private shownFailure: unknown;

  constructor(private readonly env: StartupEnvironment<R>) {}

  /** Shows the opening status and opens the workshop, or the failure screen. */
  async begin(): Promise<void> {
    this.env.showOpening(this.env.texts.opening);
    try {
      await this.openWorkshop();
    } catch (error) {
      if (this.shownFailure !== error) this.fail(error);
    }
  }

  /** Opens the workshop on the active work, or on the given one; fails with the opening's error. */
  async openWorkshop(bookId?: string): Promise<void> {
    this.writingLockRelease = await takeWritingLock(this.env.locks);
    const { env } = this;
    const undo: (() => void)[] = [];
    let library: Library | undefined;
    let replacedScreen = false;
    try {
      if (await env.runtime.applyOpeningUpdate()) {
        this.releaseLock();
        env.reload();
        return;
      }
      const options: LibraryOptions = {
        initial: { title: env.texts.newWork, chapter: env.texts.initialChapter, scene: env.texts.initialScene },
      };
      if (bookId !== undefined) options.bookId = bookId;
      library = await env.openLibrary(options);
      const opened = library;
      if (env.runtime.packaged) {
        const onClose = () => {
          // Keys typed just before the close reach the editor first, so the settling saves them too.
          // A close that cannot save leaves the window open; the save state tells why.
          env
            .inputHandled()
            .then(() => opened.reloadAfterSaving(() => env.finishClose()))
            .catch(() => undefined);
        };
        env.global.addEventListener(CLOSE_EVENT, onClose);
        undo.push(() => env.global.removeEventListener(CLOSE_EVENT, onClose));
        env.global.__VELM_CLOSE_HANDLER_READY__ = true;
        // A page that did not open must close at once again, not ask a closed Library.
        undo.push(() => {
          env.global.__VELM_CLOSE_HANDLER_READY__ = false;
        });
      }
      replacedScreen = true;
      env.showWorkspace(opened, env.runtime);
      Promise.resolve()
        .then(() => env.runtime.start())
        .catch(() => undefined);
      const onHide = () => {
        if (opened.closed) return;
        try {
          opened.writer.flush().catch(() => undefined);
        } catch {
          // No Writer is open during a failed switch's clean-up; nothing is waiting to be saved.
        }
      };
      env.global.addEventListener('pagehide', onHide);
      undo.push(() => env.global.removeEventListener('pagehide', onHide));
      this.library = opened;
    } catch (error) {
      for (const step of undo.reverse()) step();
      // The databases are closed before another window may take the lock and open them.
      library?.close();
      this.releaseLock();
      if (replacedScreen) this.fail(error);
      throw error;
    }
  }

  private fail(error: unknown): void {
    const { env } = this;
    this.shownFailure = error;
    env.showFailure({
      language: env.language(),
      locked: isAlreadyOpen(error),
      listBooks: env.listBooks,
      openBook: (id) => this.openWorkshop(id),
      retry: env.reload,
    });
  }

  private releaseLock(): void {
    const release = this.writingLockRelease;
    this.writingLockRelease = undefined;
    release?.();
  }
}
