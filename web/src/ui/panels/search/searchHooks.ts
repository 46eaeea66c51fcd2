// The search panel's behaviour, one hook each: the debounced, paged search and the replacement
// (preview, then confirmation through the Writer's guarded replacement).
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { SEARCH_PAGE_LIMIT, searchWork, type SearchCursor, type SearchItem, type SearchPage, type Writer } from '../../../model';

/** The walk the panel runs; tests hand in one over a worker of their own. */
export type SearchRunner = (
  writer: Writer,
  query: string,
  caseSensitive: boolean,
  cursor: SearchCursor | null,
  signal: AbortSignal,
  pageSize: number,
) => Promise<SearchPage>;

export const runSearch: SearchRunner = (writer, query, caseSensitive, cursor, signal, pageSize) =>
  searchWork(writer.work, query, caseSensitive, cursor, signal, pageSize);

export const SEARCH_DEBOUNCE = 250;
export const RESULT_PAGE = 40;
export const PREVIEW_PAGE = 40;

/** Re-renders on every change of the Writer and reads its revision and save state. */
export function useWriterFacts(writer: Writer): { changeId: number; state: Writer['state'] } {
  const [, setTick] = useState(0);
  useEffect(() => writer.subscribe(() => setTick((tick) => tick + 1)), [writer]);
  return { changeId: writer.changeId, state: writer.state };
}

const searchKey = (query: string, caseSensitive: boolean, revision: number, cursor: SearchCursor | null) =>
  JSON.stringify([query, caseSensitive, revision, cursor]);

export interface ShownPage extends SearchPage {
  revision: number;
  key: string;
}

export interface SearchResults {
  /** The page shown, only while its key matches the present inputs. */
  page: ShownPage | undefined;
  failed: boolean;
  /** Earlier pages before the one shown. */
  depth: number;
  cursor: SearchCursor | null;
  /** The cursor of the page before the one shown. */
  previousCursor: SearchCursor | null;
  /** The key of the page that a page button would show. */
  keyFor(cursor: SearchCursor | null): string;
  key: string;
  previous(): void;
  next(): void;
}

/**
 * The debounced search: whenever the Writer, the query, the case, the current cursor or the revision
 * changes, the pending search is cancelled and a new one runs 250 ms later. Saves and recorded
 * versions re-render the panel but change none of these, so they never restart a walk.
 */
export function useSearchResults(writer: Writer, query: string, caseSensitive: boolean, changeId: number, run: SearchRunner): SearchResults {
  const basis = JSON.stringify([query, caseSensitive, changeId]);
  const [pages, setPages] = useState<{ basis: string; stack: (SearchCursor | null)[] }>({ basis, stack: [null] });
  const stack = pages.basis === basis ? pages.stack : [null];
  const cursor = stack[stack.length - 1];
  const [result, setResult] = useState<ShownPage | undefined>(undefined);
  const [failure, setFailure] = useState<string | undefined>(undefined);
  const key = searchKey(query, caseSensitive, changeId, cursor);

  // A layout effect, so that the 250 ms count from the input itself rather than from the next paint.
  useLayoutEffect(() => {
    setResult(undefined);
    setFailure(undefined);
    if (query === '') return;
    const controller = new AbortController();
    const started = searchKey(query, caseSensitive, writer.changeId, cursor);
    const timer = setTimeout(() => {
      const revision = writer.changeId;
      run(writer, query, caseSensitive, cursor, controller.signal, RESULT_PAGE).then(
        (page) => {
          if (controller.signal.aborted || writer.changeId !== revision) return;
          setResult({ ...page, revision, key: searchKey(query, caseSensitive, revision, cursor) });
        },
        () => {
          if (!controller.signal.aborted) setFailure(started);
        },
      );
    }, SEARCH_DEBOUNCE);
    return () => {
      clearTimeout(timer);
      controller.abort();
    };
  }, [writer, query, caseSensitive, cursor, changeId, run]);

  return {
    page: result && result.key === key ? result : undefined,
    failed: failure === key,
    depth: stack.length - 1,
    cursor,
    previousCursor: stack.length > 1 ? stack[stack.length - 2] : null,
    key,
    keyFor: (target) => searchKey(query, caseSensitive, changeId, target),
    previous: () => {
      if (stack.length > 1) setPages({ basis, stack: stack.slice(0, -1) });
    },
    next: () => {
      const next = result && result.key === key ? result.next : null;
      if (next) setPages({ basis, stack: [...stack, next] });
    },
  };
}

export type ReplacementMessage = 'changed' | 'limit' | 'failed' | 'done' | 'notSaved';

export interface Preview {
  items: SearchItem[];
  revision: number;
  key: string;
}

export interface Replacement {
  phase: 'preview' | 'apply' | null;
  message: ReplacementMessage | null;
  count: number;
  /** The preview, only while it is valid. */
  preview: Preview | undefined;
  /** A preview was made and is no longer valid. */
  stale: boolean;
  previewPage: number;
  setPreviewPage(page: number): void;
  /** Called on every edit of a field: cancels a running preview and clears the preview and message. */
  reset(): void;
  startPreview(): void;
  cancel(): void;
  confirm(): void;
}

const replacementKey = (query: string, caseSensitive: boolean, replacement: string) => JSON.stringify([query, caseSensitive, replacement]);

/** The matches a replacement may touch: those whose ends fall on grapheme boundaries. */
export const replaceable = (items: readonly SearchItem[]) => items.filter((item) => !item.cutsGrapheme);

export function useReplacement(
  writer: Writer,
  facts: { changeId: number; state: Writer['state'] },
  inputs: { query: string; caseSensitive: boolean; replacement: string; label: string },
  run: SearchRunner,
): Replacement {
  const [phase, setPhase] = useState<Replacement['phase']>(null);
  const [message, setMessage] = useState<ReplacementMessage | null>(null);
  const [count, setCount] = useState(0);
  const [preview, setPreview] = useState<Preview | undefined>(undefined);
  const [previewPage, setPreviewPage] = useState(0);
  const running = useRef(false);
  const request = useRef<AbortController | null>(null);
  const alive = useRef(true);
  useEffect(
    () => () => {
      alive.current = false;
      request.current?.abort();
    },
    [],
  );
  // A count waiting for the save turns into "done" once the work is saved.
  useEffect(() => {
    if (message === 'notSaved' && facts.state === 'saved') setMessage('done');
  }, [message, facts.state]);

  const key = replacementKey(inputs.query, inputs.caseSensitive, inputs.replacement);
  const valid = preview !== undefined && preview.revision === facts.changeId && preview.key === key;

  return {
    phase,
    message,
    count,
    preview: valid ? preview : undefined,
    stale: preview !== undefined && !valid,
    previewPage,
    setPreviewPage,
    reset() {
      request.current?.abort();
      request.current = null;
      setPreview(undefined);
      setMessage(null);
      setPreviewPage(0);
    },
    startPreview() {
      if (running.current || inputs.query === '') return;
      running.current = true;
      const controller = new AbortController();
      request.current = controller;
      const shown = facts.changeId;
      const { query, caseSensitive, replacement } = inputs;
      setPhase('preview');
      setPreview(undefined);
      setMessage(null);
      run(writer, query, caseSensitive, null, controller.signal, SEARCH_PAGE_LIMIT)
        .then(
          (page) => {
            if (!alive.current || controller.signal.aborted) return;
            if (writer.changeId !== shown) setMessage('changed');
            else if (page.next) setMessage('limit');
            else {
              setPreview({
                items: page.items.filter((item) => item.text !== replacement),
                revision: shown,
                key: replacementKey(query, caseSensitive, replacement),
              });
              setPreviewPage(0);
            }
          },
          () => {
            if (alive.current && !controller.signal.aborted) setMessage('failed');
          },
        )
        .finally(() => {
          running.current = false;
          if (request.current === controller) request.current = null;
          if (alive.current) setPhase(null);
        });
    },
    cancel() {
      setPreview(undefined);
      setPreviewPage(0);
    },
    confirm() {
      if (running.current || !valid) return;
      const items = replaceable(preview.items);
      if (items.length === 0) return;
      running.current = true;
      setPhase('apply');
      const matches = items.map(({ sceneId, from, to, text }) => ({ sceneId, from, to, text }));
      writer
        .replaceMatches(matches, inputs.replacement, preview.revision, inputs.label)
        .then(
          (result) => {
            if (!alive.current) return;
            setPreview(undefined);
            setCount(result.count);
            setMessage(result.saved || writer.state === 'saved' ? 'done' : 'notSaved');
          },
          (error: unknown) => {
            if (!alive.current) return;
            setMessage(error instanceof Error && error.message === 'VELM_CHANGED_DURING_REPLACEMENT' ? 'changed' : 'failed');
          },
        )
        .finally(() => {
          running.current = false;
          if (alive.current) setPhase(null);
        });
    },
  };
}
