// The page's side of a comparison: one difference worker per comparison, a time limit, cancellation,
// and an answer accepted only when its parts rebuild both texts exactly.
import type { DifferenceResult } from './difference';

export const COMPARISON_TIMEOUT = 15_000;
export const PART_LIMIT = 260;

export const COMPARISON_CANCELLED = 'VELM_COMPARISON_CANCELLED';
export const COMPARISON_UNAVAILABLE = 'VELM_COMPARISON_UNAVAILABLE';

/** What the client needs of a worker, so tests can hand in their own. */
export interface DifferenceWorkerLike {
  onmessage: ((event: MessageEvent) => void) | null;
  onmessageerror: ((event: MessageEvent) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
  postMessage(message: unknown): void;
  terminate(): void;
}

export const startDifferenceWorker = (): DifferenceWorkerLike =>
  new Worker(new URL('./difference.worker.ts', import.meta.url), { type: 'module' });

const KINDS: ReadonlySet<unknown> = new Set(['equal', 'added', 'removed']);

/** The answer's result when it is well formed and rebuilds `before` and `after` exactly; else undefined. */
export function acceptedResult(answer: unknown, before: string, after: string): DifferenceResult | undefined {
  if (typeof answer !== 'object' || answer === null) return undefined;
  const { version, result } = answer as { version?: unknown; result?: unknown };
  if (version !== 1 || typeof result !== 'object' || result === null) return undefined;
  const { detailed, parts } = result as { detailed?: unknown; parts?: unknown };
  if (typeof detailed !== 'boolean' || !Array.isArray(parts) || parts.length > PART_LIMIT) return undefined;
  const rebuiltBefore: string[] = [];
  const rebuiltAfter: string[] = [];
  for (const part of parts as unknown[]) {
    if (typeof part !== 'object' || part === null) return undefined;
    const { kind, text } = part as { kind?: unknown; text?: unknown };
    if (typeof text !== 'string' || !KINDS.has(kind)) return undefined;
    if (kind !== 'added') rebuiltBefore.push(text);
    if (kind !== 'removed') rebuiltAfter.push(text);
  }
  if (rebuiltBefore.join('') !== before || rebuiltAfter.join('') !== after) return undefined;
  // A copy of the checked values only: nothing else the worker sent travels on.
  return {
    detailed,
    parts: (parts as { kind: DifferenceResult['parts'][number]['kind']; text: string }[]).map(({ kind, text }) => ({ kind, text })),
  };
}

export interface CompareOptions {
  start?: () => DifferenceWorkerLike;
  timeout?: number;
}

/**
 * Compares two texts in a worker of their own. Fails with "VELM_COMPARISON_CANCELLED" when the signal
 * is already aborted, and with "VELM_COMPARISON_UNAVAILABLE" when the worker fails, takes longer than
 * 15 s, is cancelled while running or answers anything but a result that rebuilds both texts.
 */
export function compareTexts(before: string, after: string, signal?: AbortSignal, options: CompareOptions = {}): Promise<DifferenceResult> {
  if (signal?.aborted) return Promise.reject(new Error(COMPARISON_CANCELLED));
  return new Promise((resolve, reject) => {
    let worker: DifferenceWorkerLike | undefined;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const end = (result?: DifferenceResult) => {
      clearTimeout(timer);
      signal?.removeEventListener('abort', fail);
      if (worker) {
        worker.onmessage = worker.onmessageerror = worker.onerror = null;
        worker.terminate();
      }
      if (result) resolve(result);
      else reject(new Error(COMPARISON_UNAVAILABLE));
    };
    const fail = () => end();
    try {
      worker = (options.start ?? startDifferenceWorker)();
      worker.onmessage = (event) => end(acceptedResult(event.data, before, after));
      worker.onmessageerror = fail;
      worker.onerror = (event) => {
        event.preventDefault();
        end();
      };
      signal?.addEventListener('abort', fail, { once: true });
      timer = setTimeout(fail, options.timeout ?? COMPARISON_TIMEOUT);
      worker.postMessage({ version: 1, before, after });
    } catch {
      end();
    }
  });
}
