// The page's side of an export: one worker per request, a 30 s limit, cancellation, and an answer
// accepted only as a byte array of a plausible size on a buffer of its own.
import type { ExportManuscript } from '../../shared/exportManuscript';
import type { Language } from '../../shared/language';
import { EXPORT_ANSWER_LIMIT, EXPORT_ANSWER_MINIMUM, EXPORT_PASSED_CODES, type ExportFormat } from './messages';
import type { WordLayout } from './wordDocument';

export const EXPORT_TIMEOUT = 30_000;

/** What the client needs of a worker, so tests can hand in their own. */
export interface ExportWorkerLike {
  onmessage: ((event: MessageEvent) => void) | null;
  onmessageerror: ((event: MessageEvent) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
  postMessage(message: unknown): void;
  terminate(): void;
}

export const startExportWorker = (): ExportWorkerLike =>
  new Worker(new URL('./export.worker.ts', import.meta.url), { type: 'module' });

export interface ExportWorkerOptions {
  start?: () => ExportWorkerLike;
  timeout?: number;
}

const abortError = () => new DOMException('The export was cancelled.', 'AbortError');

/** The bytes of a well-formed answer, else the error the call settles with. */
function acceptAnswer(answer: unknown, format: ExportFormat): Uint8Array | Error {
  const bytes = typeof answer === 'object' && answer !== null ? (answer as { bytes?: unknown }).bytes : undefined;
  const minimum = EXPORT_ANSWER_MINIMUM[format] ?? EXPORT_ANSWER_MINIMUM.docx;
  if (!(bytes instanceof Uint8Array) || bytes.length > EXPORT_ANSWER_LIMIT || bytes.length < minimum) {
    const code = typeof answer === 'object' && answer !== null ? (answer as { error?: unknown }).error : undefined;
    return new Error(typeof code === 'string' && EXPORT_PASSED_CODES.has(code) ? code : 'VELM_EXPORT_FAILED');
  }
  // A shared buffer could still be changed by the worker after the check.
  if (typeof SharedArrayBuffer !== 'undefined' && bytes.buffer instanceof SharedArrayBuffer) return new Error('VELM_EXPORT_FAILED');
  return bytes;
}

/**
 * The file made by the export worker from `manuscript`, in `format` (default "docx") and, for Word,
 * `layout` (default "review"). Fails with an AbortError when `signal` aborts; with
 * `VELM_EXPORT_CHARACTERS`, `VELM_EXPORT_LIMIT` or `VELM_SCREENPLAY_SYNTAX` as the writer raised
 * them; and with `VELM_EXPORT_FAILED` after 30 s, a worker error, or any other answer.
 */
export function runExportWorker(
  manuscript: ExportManuscript,
  language: Language,
  signal?: AbortSignal,
  format: ExportFormat = 'docx',
  layout: WordLayout = 'review',
  options: ExportWorkerOptions = {},
): Promise<Uint8Array> {
  if (signal?.aborted) return Promise.reject(abortError());
  return new Promise((resolve, reject) => {
    let worker: ExportWorkerLike | undefined;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let settled = false;
    const settle = (outcome: Uint8Array | Error | DOMException) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      signal?.removeEventListener('abort', onAbort);
      if (worker) {
        worker.onmessage = worker.onmessageerror = worker.onerror = null;
        worker.terminate();
      }
      if (outcome instanceof Uint8Array) resolve(outcome);
      else reject(outcome);
    };
    const failed = () => settle(new Error('VELM_EXPORT_FAILED'));
    const onAbort = () => settle(abortError());
    try {
      worker = (options.start ?? startExportWorker)();
      worker.onmessage = (event) => settle(acceptAnswer(event.data, format));
      worker.onmessageerror = failed;
      worker.onerror = (event) => {
        event.preventDefault();
        failed();
      };
      signal?.addEventListener('abort', onAbort, { once: true });
      timer = setTimeout(failed, options.timeout ?? EXPORT_TIMEOUT);
      worker.postMessage({ manuscript, language, format, layout });
    } catch {
      failed();
    }
  });
}
