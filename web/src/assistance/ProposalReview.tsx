// The view in which the author reads the assistant's answer to one exchange: the chosen context, the
// observations, and the proposed edits one at a time with the passage before and after. Kept edits
// change nothing until the author confirms; then the exchange applies them through the Writer, after a
// saved moment labelled "Avant proposition" / "Before proposal". Leaving the view revokes the exchange.
import { Fragment } from 'preact';
import { useEffect, useLayoutEffect, useReducer, useRef, useState } from 'preact/hooks';
import type { Writer } from '../model';
import type { Language } from '../shared/language';
import {
  INSTRUCTION_LIMIT,
  type AssistanceEdit,
  type AssistanceExchange,
  type AssistancePart,
  type AssistanceProposal,
} from './AssistanceExchange';
import { REVIEW_TEXTS, type ReviewTexts } from './reviewCopy';
import './review.css';

export interface ProposalReviewProps {
  /** The open work's Writer. */
  writer: Writer;
  /** The exchange the answer belongs to. */
  session: AssistanceExchange;
  /** The answer as the connector handed it over, not yet checked. */
  response: unknown;
  /** The interface language. */
  language: Language;
  /** Called by the close button, after the exchange is revoked. */
  onClose(): void;
  /** Replaces the exchange by its follow-up with this instruction; throws when that cannot be made. */
  onFollowUp?(instruction: string): void;
}

type Outcome = 'saved' | 'pending' | 'failed';

const NOT_BLANK = /\S/;

/** The part's text with every kept edit of it applied, the highest index first so earlier offsets hold. */
export function resultingText(part: AssistancePart, edits: readonly AssistanceEdit[], kept: readonly number[]): string {
  const mine = kept.filter((index) => edits[index].partId === part.id).sort((a, b) => b - a);
  let text = part.text;
  for (const index of mine) {
    const { from, to, replacement } = edits[index];
    text = text.slice(0, from) + replacement + text.slice(to);
  }
  return text;
}

const partHeading = (part: AssistancePart) => (part.kind === 'scene' && part.chapter !== '' ? `${part.chapter} · ${part.title}` : part.title);

export function ProposalReview({ writer, session, response, language, onClose, onFollowUp }: ProposalReviewProps) {
  const texts = REVIEW_TEXTS[language];
  const [proposal] = useState<AssistanceProposal | null>(() => {
    try {
      return session.receive(response);
    } catch {
      return null;
    }
  });
  const [kept, setKept] = useState<readonly number[]>([]);
  const [current, setCurrent] = useState(0);
  const [confirming, setConfirming] = useState(false);
  const [outcome, setOutcome] = useState<Outcome | null>(null);
  const [applying, setApplying] = useState(false);
  const [refinement, setRefinement] = useState('');
  const [followUpFailed, setFollowUpFailed] = useState(false);
  const accepting = useRef(false);
  const mounted = useRef(true);
  const section = useRef<HTMLElement>(null);
  /** The marker of the control to focus after the next render, when the focus was lost meanwhile. */
  const focusTarget = useRef<string | null>(null);
  const [, refresh] = useReducer((count: number) => count + 1, 0);

  useEffect(() => {
    mounted.current = true;
    const stopWriter = writer.subscribe(() => refresh(undefined));
    const stopSession = session.subscribe(() => refresh(undefined));
    return () => {
      mounted.current = false;
      stopWriter();
      stopSession();
      session.revoke();
    };
  }, [writer, session]);

  // Changes applied but not saved become saved as soon as the Writer says so.
  useEffect(() => {
    if (outcome === 'pending' && writer.state === 'saved') setOutcome('saved');
  });

  // A control that held the focus and vanished or was disabled hands it on.
  useLayoutEffect(() => {
    const marker = focusTarget.current;
    if (marker === null) return;
    const active = document.activeElement;
    const lost = active === null || active === document.body || (active as HTMLButtonElement).disabled === true;
    if (!lost) {
      focusTarget.current = null;
      return;
    }
    const target = section.current?.querySelector<HTMLElement>(`[data-review-focus="${marker}"]:not(:disabled)`);
    if (!target) return;
    focusTarget.current = null;
    target.focus();
  });

  const available = session.available;
  const enabled = proposal !== null && available && !applying && outcome === null;
  const titleId = `review-title-${session.request.id}`;

  const toggle = (index: number, checked: boolean) => {
    setConfirming(false);
    setKept((list) => (checked ? (list.includes(index) ? list : [...list, index]) : list.filter((item) => item !== index)));
  };
  const move = (step: number, event: Event) => {
    if (!proposal) return;
    const next = Math.min(proposal.edits.length - 1, Math.max(0, current + step));
    const last = step < 0 ? next === 0 : next === proposal.edits.length - 1;
    if (last && event.currentTarget === document.activeElement) focusTarget.current = step < 0 ? 'next' : 'previous';
    setConfirming(false);
    setCurrent(next);
  };
  const confirm = (event: Event) => {
    if (!enabled || !confirming || kept.length === 0 || accepting.current) return;
    if (event.currentTarget === document.activeElement) focusTarget.current = 'close';
    accepting.current = true;
    setApplying(true);
    session
      .accept(texts.before, kept)
      .then(
        (result) => {
          if (mounted.current) setOutcome(result.saved ? 'saved' : 'pending');
        },
        () => {
          if (mounted.current) setOutcome('failed');
        },
      )
      .finally(() => {
        accepting.current = false;
        if (!mounted.current) return;
        setApplying(false);
        setConfirming(false);
      });
  };
  const close = () => {
    if (accepting.current) return;
    session.revoke();
    onClose();
  };
  const followUp = () => {
    if (!enabled || !onFollowUp || !NOT_BLANK.test(refinement)) return;
    try {
      onFollowUp(refinement);
    } catch {
      if (mounted.current) setFollowUpFailed(true);
    }
  };

  let status = '';
  if (applying) status = texts.busy;
  else if (outcome !== null) status = texts[outcome];
  else if (!available) status = texts.stale;

  return (
    <section ref={section} class="prose-panel assistance-review" aria-labelledby={titleId} aria-busy={applying ? 'true' : 'false'}>
      <h2 id={titleId}>{texts.title}</h2>
      <p>{texts.limited}</p>
      {proposal ? (
        <>
          <ChosenContext session={session} texts={texts} />
          <Observations proposal={proposal} session={session} texts={texts} />
          {proposal.edits.length > 0 ? (
            <EditReview
              proposal={proposal}
              session={session}
              texts={texts}
              current={Math.min(current, proposal.edits.length - 1)}
              kept={kept}
              enabled={enabled}
              applying={applying}
              confirming={confirming}
              onMove={move}
              onToggle={toggle}
              onPrepare={(event) => {
                if (event.currentTarget === document.activeElement) focusTarget.current = 'confirm';
                setConfirming(true);
              }}
              onConfirm={confirm}
              onCancel={(event) => {
                if (event.currentTarget === document.activeElement) focusTarget.current = 'prepare';
                setConfirming(false);
              }}
            />
          ) : (
            <p>{texts.none}</p>
          )}
          <p class="panel-feedback review-status" role="status">
            {status}
          </p>
          {onFollowUp && outcome === null && (
            <details class="review-follow-up">
              <summary>{texts.refine}</summary>
              <p>{texts.followUpHint}</p>
              <label for={`refine-${session.request.id}`}>{texts.refinement}</label>
              <textarea
                id={`refine-${session.request.id}`}
                class="review-refinement"
                maxLength={INSTRUCTION_LIMIT}
                value={refinement}
                disabled={!enabled}
                onInput={(event) => {
                  setRefinement(event.currentTarget.value);
                  setFollowUpFailed(false);
                }}
              />
              <div class="panel-actions">
                <button type="button" class="review-follow-up-prepare" disabled={!enabled || !NOT_BLANK.test(refinement)} onClick={followUp}>
                  {texts.prepareFollowUp}
                </button>
              </div>
              {followUpFailed && (
                <p class="panel-feedback" role="alert">
                  {texts.followUpFailed}
                </p>
              )}
            </details>
          )}
        </>
      ) : (
        <p class="panel-feedback" role="alert">
          {texts.invalid}
        </p>
      )}
      <button type="button" class="review-close" data-review-focus="close" disabled={applying} onClick={close}>
        {texts.close}
      </button>
    </section>
  );
}

function ChosenContext({ session, texts }: { session: AssistanceExchange; texts: ReviewTexts }) {
  const request = session.request;
  return (
    <details class="review-context">
      <summary>{texts.context}</summary>
      <p>
        {`${texts.responseLanguage} · ${texts.languages[request.language]}`}
      </p>
      <h3>{texts.instruction}</h3>
      <pre class="review-text">{request.instruction}</pre>
      {request.parts.map((part) => (
        <Fragment key={part.id}>
          <h3>{partHeading(part)}</h3>
          <p class="review-note">{part.writable ? texts.writable : texts.readonly}</p>
          <pre class="review-text">{part.text}</pre>
        </Fragment>
      ))}
    </details>
  );
}

function Observations({ proposal, session, texts }: { proposal: AssistanceProposal; session: AssistanceExchange; texts: ReviewTexts }) {
  if (proposal.observations.length === 0) return <p>{texts.noObservations}</p>;
  const titles = new Map(session.request.parts.map((part) => [part.id, part.title]));
  return (
    <details class="review-observations" open>
      <summary>
        {`${texts.observations} · ${proposal.observations.length}`}
      </summary>
      {proposal.observations.flatMap((observation, index) => [
        <h3 key={`h${index}`}>{`${texts[observation.kind]} · ${titles.get(observation.partId)}`}</h3>,
        <p key={`p${index}`}>{observation.text}</p>,
      ])}
    </details>
  );
}

interface EditReviewProps {
  proposal: AssistanceProposal;
  session: AssistanceExchange;
  texts: ReviewTexts;
  current: number;
  kept: readonly number[];
  enabled: boolean;
  applying: boolean;
  confirming: boolean;
  onMove(step: number, event: Event): void;
  onToggle(index: number, checked: boolean): void;
  onPrepare(event: Event): void;
  onConfirm(event: Event): void;
  onCancel(event: Event): void;
}

function EditReview(props: EditReviewProps) {
  const { proposal, session, texts, current, kept, enabled, applying, confirming } = props;
  const edit = proposal.edits[current];
  const part = session.request.parts.find((item) => item.id === edit.partId)!;
  const result = resultingText(part, proposal.edits, kept);
  return (
    <>
      <nav class="review-navigation" aria-label={texts.proposed}>
        <button type="button" data-review-focus="previous" disabled={current === 0 || applying} onClick={(event) => props.onMove(-1, event)}>
          {texts.previous}
        </button>
        <span class="review-position">
          {`${current + 1} / ${proposal.edits.length}`}
        </span>
        <button
          type="button"
          data-review-focus="next"
          disabled={current === proposal.edits.length - 1 || applying}
          onClick={(event) => props.onMove(1, event)}
        >
          {texts.next}
        </button>
      </nav>
      <h3 class="review-part">{partHeading(part)}</h3>
      <h3>{texts.current}</h3>
      <pre class="review-text review-current" aria-label={texts.current}>
        {edit.from === edit.to ? texts.insertion : part.text.slice(edit.from, edit.to)}
      </pre>
      <h3>{texts.proposed}</h3>
      <pre class="review-text review-proposed" aria-label={texts.proposed}>
        {edit.replacement}
      </pre>
      <label class="review-keep">
        <input
          type="checkbox"
          checked={kept.includes(current)}
          disabled={!enabled}
          onChange={(event) => props.onToggle(current, event.currentTarget.checked)}
        />
        {texts.keep}
      </label>
      <details class="review-resulting">
        <summary>{texts.resulting}</summary>
        {result === '' && <p class="review-note">{texts.empty}</p>}
        <pre class="review-text" aria-label={texts.resulting}>
          {result}
        </pre>
      </details>
      <div class="review-choice">
        <p>
          {`${kept.length} · ${texts.selected}`}
        </p>
        {confirming ? (
          <div class="review-confirm panel-section">
            <p>{texts.warning}</p>
            <div class="panel-actions">
              <button type="button" class="review-confirm-button" data-review-focus="confirm" disabled={!enabled} onClick={props.onConfirm}>
                {texts.confirm}
              </button>
              <button type="button" class="review-cancel" disabled={applying} onClick={props.onCancel}>
                {texts.cancel}
              </button>
            </div>
          </div>
        ) : (
          <button type="button" class="review-prepare" data-review-focus="prepare" disabled={!enabled || kept.length === 0} onClick={props.onPrepare}>
            {texts.prepare}
          </button>
        )}
      </div>
    </>
  );
}
