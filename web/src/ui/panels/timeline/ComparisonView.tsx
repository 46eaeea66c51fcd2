// A saved moment's text of a scene compared with the scene's current text, in the difference worker.
// A result computed for a pair of texts other than the present one is dropped; one shown before the
// texts changed stays, marked stale, until the author compares again.
import { useEffect, useRef, useState } from 'preact/hooks';
import type { Language } from '../../../shared/language';
import { CopyTable } from '../../copy';
import type { DifferencePart, DifferenceResult } from './difference';
import { compareTexts } from './differenceClient';
import { PageNavigation } from './PageNavigation';
import { pageCount, pageOfParts } from './pages';

export interface ComparisonViewProps {
  /** The moment's text of the scene. */
  before: string;
  /** The scene's current text. */
  current: string;
  language: Language;
}

interface Pair {
  before: string;
  current: string;
}

/** One run of a difference, always rendered as text: whatever the parts hold, nothing becomes markup. */
function Run({ part }: { part: DifferencePart }) {
  if (part.kind === 'added') return <ins>{part.text}</ins>;
  if (part.kind === 'removed') return <del>{part.text}</del>;
  return <span>{part.text}</span>;
}

export function ComparisonView({ before, current, language }: ComparisonViewProps) {
  const copy = CopyTable[language];
  const [running, setRunning] = useState(false);
  const [failed, setFailed] = useState(false);
  const [result, setResult] = useState<DifferenceResult | null>(null);
  const [pair, setPair] = useState<Pair | null>(null);
  const [page, setPage] = useState(0);
  const controller = useRef<AbortController | null>(null);
  const present = useRef<Pair>({ before, current });
  present.current = { before, current };

  useEffect(() => () => controller.current?.abort(), []);

  const samePair = (a: Pair, b: Pair) => a.before === b.before && a.current === b.current;

  const compare = () => {
    controller.current?.abort();
    const own = new AbortController();
    controller.current = own;
    const compared = { before, current };
    setResult(null);
    setFailed(false);
    setPage(0);
    setPair(compared);
    setRunning(true);
    const settle = (outcome: DifferenceResult | null) => {
      if (own.signal.aborted || controller.current !== own) return;
      controller.current = null;
      setRunning(false);
      if (!samePair(compared, present.current)) return;
      if (outcome) setResult(outcome);
      else setFailed(true);
    };
    compareTexts(compared.before, compared.current, own.signal).then(settle, () => settle(null));
  };

  const cancel = () => {
    controller.current?.abort();
    controller.current = null;
    setRunning(false);
  };

  const stale = pair !== null && !samePair(pair, { before, current });
  const count = result ? pageCount(result.parts) : 0;
  const shownPage = Math.min(page, Math.max(0, count - 1));
  const allEqual = result !== null && result.parts.every((part) => part.kind === 'equal');
  let status: { text: string; role: 'status' | 'alert' } | null = null;
  if (running) status = { text: copy.comparing, role: 'status' };
  else if (stale) status = { text: copy.comparisonStale, role: 'status' };
  else if (failed) status = { text: copy.comparisonFailed, role: 'alert' };

  return (
    <div class="version-comparison">
      <div class="panel-actions">
        <button type="button" class="export-button" disabled={running} onClick={compare}>
          {copy.compareVersion}
        </button>
        {running && (
          <button type="button" onClick={cancel}>
            {copy.cancel}
          </button>
        )}
      </div>
      {status && (
        <p class="panel-feedback" role={status.role}>
          {status.text}
        </p>
      )}
      {result && (
        <>
          <p class="comparison-note">
            {copy.comparisonNote}
            {!result.detailed && ` ${copy.comparisonCoarse}`}
            {allEqual && ` ${copy.noChanges}`}
          </p>
          <p class="difference-legend">
            <del>{copy.removed}</del>
            {' · '}
            <ins>{copy.added}</ins>
          </p>
          <div class="version-text difference-text" tabIndex={0} aria-label={copy.comparison}>
            {pageOfParts(result.parts, shownPage).map((part, index) => (
              <Run key={index} part={part} />
            ))}
          </div>
          {count > 1 && <PageNavigation copy={copy} label={copy.comparisonPages} page={shownPage} count={count} onPage={setPage} />}
        </>
      )}
    </div>
  );
}
