// The review opinions of a work, reviewer by reviewer: each one's current opinions, status and earlier
// opinions, or why they cannot be shown.
import type { ReviewOpinion, ReviewState } from '../../../model';
import type { Language } from '../../../shared/language';
import { CopyTable } from '../../copy';
import { REVIEW_TEXTS } from './reviewTexts';
import './review.css';

export interface OpinionListProps {
  result: ReviewState | null;
  language: Language;
  checking?: boolean;
  failed?: boolean;
  retry?: () => void;
}

function OpinionDate({ at, language }: { at: number; language: Language }) {
  const date = new Date(at);
  const text = new Intl.DateTimeFormat(language, { dateStyle: 'medium', timeStyle: 'short' }).format(date);
  return <time dateTime={date.toISOString()}>{text}</time>;
}

function OpinionItem({ opinion, hash, language }: { opinion: ReviewOpinion; hash: string; language: Language }) {
  const texts = REVIEW_TEXTS[language];
  return (
    <li class="opinion">
      <strong>{opinion.kind === 'approve' ? texts.approve : texts.changes}</strong> {opinion.name}
      <p class="opinion-manuscript">{opinion.workHash === hash ? texts.same : texts.other}</p>
      {opinion.body !== '' && <p class="contribution-body">{opinion.body}</p>}
      <OpinionDate at={opinion.createdAt} language={language} />
    </li>
  );
}

export function OpinionList({ result, language, checking = false, failed = false, retry }: OpinionListProps) {
  const copy = CopyTable[language];
  const texts = REVIEW_TEXTS[language];
  const unavailable = !checking && (failed || result === null);
  const status = checking
    ? copy.signedStateChecking
    : unavailable
      ? copy.publicationUnavailable
      : result!.reviewers.length > 0
        ? copy.publicationObserved
        : copy.publicationEmpty;
  return (
    <div class="opinion-list">
      <p class="panel-feedback" role={unavailable ? 'alert' : 'status'}>
        {status}
      </p>
      {unavailable && retry && (
        <button type="button" onClick={retry}>
          {copy.retry}
        </button>
      )}
      {!checking && !unavailable && result && (
        <>
          {result.invalid > 0 && (
            <p class="panel-feedback" role="alert">
              {copy.invalidContribution}
            </p>
          )}
          {result.omitted > 0 && <p class="panel-feedback">{texts.older}</p>}
          <ol class="reviewers">
            {result.reviewers.map((reviewer) => {
              const tips = new Set(reviewer.tips);
              const earlier = result.entries.filter((opinion) => opinion.publicKey === reviewer.publicKey && !tips.has(opinion));
              const name = reviewer.tips[0]?.name ?? earlier[0]?.name ?? copy.publicationUnknown;
              return (
                <li key={reviewer.publicKey} class="reviewer">
                  <strong>{name}</strong>
                  {reviewer.own && ` · ${copy.you}`}
                  <details class="version-outline">
                    <summary>Signature</summary>
                    <code class="key-fingerprint" title={reviewer.fingerprint} aria-label={`${texts.key} ${reviewer.fingerprint}`}>
                      {reviewer.fingerprint}
                    </code>
                  </details>
                  <p class="reviewer-status">{copy.publicationStates[reviewer.status]}</p>
                  <ol class="opinions">
                    {reviewer.tips.map((opinion) => (
                      <OpinionItem key={opinion.id} opinion={opinion} hash={result.hash} language={language} />
                    ))}
                  </ol>
                  {earlier.length > 0 && (
                    <details class="version-outline">
                      <summary>{texts.history}</summary>
                      <p>{texts.dates}</p>
                      <ol class="opinions">
                        {earlier.map((opinion) => (
                          <OpinionItem key={opinion.id} opinion={opinion} hash={result.hash} language={language} />
                        ))}
                      </ol>
                    </details>
                  )}
                </li>
              );
            })}
          </ol>
        </>
      )}
      <details class="version-outline">
        <summary>{texts.about}</summary>
        <p>{copy.publicationLimit}</p>
        <p>{texts.dates}</p>
        <p>{copy.contributionPrivacy}</p>
      </details>
    </div>
  );
}
