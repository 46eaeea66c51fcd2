// The review of the open work: a signed opinion on the manuscript as it stands (approve, or changes
// with a message), and every reviewer's opinions as this device verifies them.
import { useEffect, useRef, useState } from 'preact/hooks';
import type { OpinionKind, ReviewState, Writer } from '../../../model';
import type { Language } from '../../../shared/language';
import { CopyTable } from '../../copy';
import { useRevision, type ReadingRequest } from '../panelHooks';
import { OpinionList } from './OpinionList';
import { REVIEW_TEXTS } from './reviewTexts';

/** The pause after a change before the review is read again, so typing does not verify per keystroke. */
export const REVIEW_READING_DELAY = 250;

export interface PublicationReviewPanelProps {
  writer: Writer;
  language: Language;
  /** The name the author chose to sign with. */
  name: string;
  /** Under a heading of the surrounding panel: no heading of its own. */
  contextual?: boolean;
}

interface Answer {
  request: ReadingRequest;
  result: ReviewState | null;
}

type Feedback = 'saved' | 'failed' | null;

/** Reads the review 250 ms after the request last changed; a late or failed answer reads null. */
function useReviewReading(writer: Writer, revision: number) {
  const [retry, setRetry] = useState(0);
  const [answer, setAnswer] = useState<Answer | null>(null);
  const current = useRef<ReadingRequest | null>(null);
  if (!current.current || current.current.writer !== writer || current.current.revision !== revision || current.current.retry !== retry) {
    current.current = { writer, revision, retry };
  }
  const request = current.current;
  useEffect(() => {
    let live = true;
    const timer = setTimeout(() => {
      if (writer.changeId !== request.revision) return;
      const settle = (result: ReviewState | null) => {
        if (live) setAnswer({ request, result: result && writer.changeId === request.revision ? result : null });
      };
      writer.publicationReview().then(settle, () => settle(null));
    }, REVIEW_READING_DELAY);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [request]);
  const checking = answer?.request !== request;
  const result = answer && answer.request.writer === writer ? answer.result : null;
  return { request, checking, failed: !checking && result === null, result, retry: () => setRetry((count) => count + 1) };
}

export function PublicationReviewPanel({ writer, language, name, contextual = false }: PublicationReviewPanelProps) {
  const copy = CopyTable[language];
  const texts = REVIEW_TEXTS[language];
  const revision = useRevision(writer);
  const reading = useReviewReading(writer, revision);
  const [message, setMessage] = useState('');
  const [signing, setSigning] = useState(false);
  const [feedback, setFeedback] = useState<Feedback>(null);
  // The signing in flight: its result is dropped once the Writer changes.
  const flight = useRef<{ writer: Writer } | null>(null);
  const seen = useRef(writer);

  useEffect(() => {
    if (seen.current === writer) return;
    seen.current = writer;
    flight.current = null;
    setMessage('');
    setSigning(false);
    setFeedback(null);
  }, [writer]);
  useEffect(() => () => void (flight.current = null), []);

  const nameBlank = name.trim() === '';
  const blocked = signing || reading.checking || reading.failed || nameBlank;

  const sign = (kind: OpinionKind) => {
    if (flight.current || nameBlank || reading.checking || reading.failed) return;
    if (writer.changeId !== reading.request.revision) return;
    const own = { writer };
    flight.current = own;
    setSigning(true);
    setFeedback(null);
    writer.reviewPublication(kind, name, message).then(
      () => {
        if (flight.current !== own) return;
        flight.current = null;
        setSigning(false);
        setMessage('');
        setFeedback('saved');
        reading.retry();
      },
      () => {
        if (flight.current !== own) return;
        flight.current = null;
        setSigning(false);
        setFeedback('failed');
      },
    );
  };

  let line: { text: string; role: 'status' | 'alert' } | null = null;
  if (signing) line = { text: texts.saving, role: 'status' };
  else if (feedback === 'saved') line = { text: texts.saved, role: 'status' };
  else if (feedback === 'failed') line = { text: copy.publicationFailed, role: 'alert' };
  else if (nameBlank) line = { text: texts.nameRequired, role: 'status' };

  return (
    <section class="publication-review" aria-label={copy.publication} aria-busy={signing ? 'true' : 'false'}>
      {!contextual && <h2 class="panel-section-title">{copy.publication}</h2>}
      <p id="publication-signing-note">{copy.publicationNote}</p>
      <label class="publication-message">
        <span>{texts.message}</span>
        <textarea
          rows={3}
          maxLength={2000}
          aria-describedby="publication-signing-note"
          disabled={signing}
          value={message}
          onInput={(event) => {
            setMessage(event.currentTarget.value);
            setFeedback(null);
          }}
        />
      </label>
      <div class="panel-actions">
        <button type="button" class="add-chapter" disabled={blocked} onClick={() => sign('approve')}>
          {copy.publicationApprove}
        </button>
        <button type="button" class="add-chapter" disabled={blocked || message.trim() === ''} onClick={() => sign('changes-needed')}>
          {copy.publicationChanges}
        </button>
      </div>
      {line && (
        <p class="panel-feedback" role={line.role}>
          {line.text}
        </p>
      )}
      {reading.request.writer === writer && (
        <OpinionList result={reading.result} language={language} checking={reading.checking} failed={reading.failed} retry={reading.retry} />
      )}
    </section>
  );
}
