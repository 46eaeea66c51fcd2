// The reading of the open work's signed contributions shared by the collaboration panels: 200 ms after
// the Writer, its revision or the retry counter last changed, checked with an abort signal.
import { useEffect, useMemo, useState } from 'preact/hooks';
import type { ContributionListing, Writer } from '../../../model';
import { useRevision, type ReadingRequest } from '../panelHooks';

/** The pause after a change before the contributions are checked again, so typing does not verify per keystroke. */
export const CONTRIBUTIONS_READING_DELAY = 200;

const EMPTY: ContributionListing = { entries: [], invalid: 0, omitted: 0 };

interface Answer {
  request: ReadingRequest;
  result: ContributionListing | null;
}

export interface ContributionsReading {
  /** The listing shown: the answer's for the current Writer (empty when it failed), else empty. */
  result: ContributionListing;
  /** The answer belongs to an older request. */
  checking: boolean;
  /** The current request's reading failed. */
  failed: boolean;
  /** The revision the request was made at. */
  revision: number;
  retry(): void;
}

export function useContributionsReading(writer: Writer): ContributionsReading {
  const revision = useRevision(writer);
  const [retry, setRetry] = useState(0);
  const [answer, setAnswer] = useState<Answer | null>(null);
  const request = useMemo<ReadingRequest>(() => ({ writer, revision, retry }), [writer, revision, retry]);
  useEffect(() => {
    const controller = new AbortController();
    const timer = setTimeout(() => {
      const settle = (result: ContributionListing | null) => {
        if (!controller.signal.aborted) setAnswer({ request, result });
      };
      writer.contributions(controller.signal).then(settle, () => settle(null));
    }, CONTRIBUTIONS_READING_DELAY);
    return () => {
      clearTimeout(timer);
      controller.abort();
    };
  }, [request]);
  const checking = answer?.request !== request;
  const own = answer !== null && answer.request.writer === writer;
  return {
    result: own ? answer.result ?? EMPTY : EMPTY,
    checking,
    failed: !checking && answer!.result === null,
    revision,
    retry: () => setRetry((count) => count + 1),
  };
}
