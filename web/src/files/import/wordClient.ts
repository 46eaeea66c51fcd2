// The page's side of the Word reader: one worker per file, a 30 s limit, cancellation, and an answer
// accepted only when it holds the parts as texts within their limit.
import { IMPORT_BROWSER, IMPORT_CONTENT, IMPORT_FILE_LIMIT, IMPORT_SIZE, importFailure } from './codes';
import type { WordParts } from './wordArchive';

export const WORD_READ_TIMEOUT = 30_000;

/** What the client needs of a worker, so tests can hand in their own. */
export interface ImportWorkerLike {
  onmessage: ((event: MessageEvent) => void) | null;
  onmessageerror: ((event: MessageEvent) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
  postMessage(message: unknown, transfer: Transferable[]): void;
  terminate(): void;
}

export const startImportWorker = (): ImportWorkerLike => new Worker(new URL('./import.worker.ts', import.meta.url), { type: 'module' });

export interface WordReadOptions {
  start?: () => ImportWorkerLike;
  timeout?: number;
}

/** The error an aborted read settles with. */
export const abortError = () => new DOMException('The manuscript reading was cancelled.', 'AbortError');

const isPart = (value: unknown): value is string => typeof value === 'string' && value.length <= IMPORT_FILE_LIMIT;

/** The parts of a well-formed answer, or the code the answer stands for. */
export function acceptedParts(answer: unknown): WordParts | string {
  if (typeof answer !== 'object' || answer === null) return IMPORT_CONTENT;
  const { parts, error } = answer as { parts?: unknown; error?: unknown };
  if (typeof parts === 'object' && parts !== null) {
    const { document, styles, numbering } = parts as { document?: unknown; styles?: unknown; numbering?: unknown };
    if (isPart(document) && isPart(styles) && isPart(numbering)) return { document, styles, numbering };
  }
  return error === IMPORT_SIZE || error === IMPORT_BROWSER ? error : IMPORT_CONTENT;
}

/**
 * Reads the two parts of a Word file in a worker of its own; `bytes` are transferred. Settles once:
 * an abort error when the signal aborts, `VELM_IMPORT_CONTENT` on a time-out, a worker failure or an
 * unreadable answer, and the worker's `VELM_IMPORT_SIZE` or `VELM_IMPORT_BROWSER`.
 */
export function readWordParts(bytes: ArrayBuffer, signal?: AbortSignal, options: WordReadOptions = {}): Promise<WordParts> {
  if (signal?.aborted) return Promise.reject(abortError());
  return new Promise((resolve, reject) => {
    let worker: ImportWorkerLike | undefined;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let settled = false;
    const settle = (outcome: WordParts | string | DOMException) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      signal?.removeEventListener('abort', onAbort);
      if (worker) {
        worker.onmessage = worker.onmessageerror = worker.onerror = null;
        worker.terminate();
      }
      if (outcome instanceof DOMException) reject(outcome);
      else if (typeof outcome === 'string') reject(importFailure(outcome));
      else resolve(outcome);
    };
    const onAbort = () => settle(abortError());
    try {
      worker = (options.start ?? startImportWorker)();
      worker.onmessage = (event) => settle(acceptedParts(event.data));
      worker.onmessageerror = () => settle(IMPORT_CONTENT);
      worker.onerror = (event) => {
        event.preventDefault();
        settle(IMPORT_CONTENT);
      };
      signal?.addEventListener('abort', onAbort, { once: true });
      timer = setTimeout(() => settle(IMPORT_CONTENT), options.timeout ?? WORD_READ_TIMEOUT);
      if (signal?.aborted) return onAbort();
      worker.postMessage({ bytes }, [bytes]);
    } catch {
      settle(IMPORT_CONTENT);
    }
  });
}
