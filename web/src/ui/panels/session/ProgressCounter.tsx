// The progress counter's three faces: the compact counter under the writing area, the details it
// unfolds, and the content of the panel `session`. The main view holds the state; these only render.
import { useEffect, useState } from 'preact/hooks';
import type { Language } from '../../../shared/language';
import type { ProgressFacts } from '../panelContext';
import { GOAL_LENGTH, MINUTE_MS, SESSION_TEXTS, formatNumber, goalValid, goalValue, sessionMinutes, signedNumber, summaryText } from './progress';
import './session.css';

const GOAL_HINT_ID = 'session-goal-description';

/**
 * The time now, read again at each whole minute since `started` while the caller is shown, so the
 * minutes advance on time and at most once a minute.
 */
export function useMinuteClock(started: number): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const schedule = () => {
      const elapsed = Math.max(0, Date.now() - started);
      timer = setTimeout(() => {
        setNow(Date.now());
        schedule();
      }, MINUTE_MS - (elapsed % MINUTE_MS));
    };
    schedule();
    return () => clearTimeout(timer);
  }, [started]);
  return now;
}

interface FaceProps {
  progress: ProgressFacts;
  language: Language;
}

const minutesText = (minutes: number, language: Language) => `${formatNumber(minutes, language)} min`;

/** The details the compact counter unfolds: difference, target, age and the work's words. */
export function CounterDetails({ progress, language }: FaceProps) {
  const texts = SESSION_TEXTS[language];
  const now = useMinuteClock(progress.start.started);
  const target = goalValue(progress.start.goal);
  return (
    <section id="session-counter-details" class="session-counter-details" aria-label={texts.today}>
      <dl>
        <div>
          <dt>{texts.delta}</dt>
          <dd>{signedNumber(progress.totalWords - progress.start.baseline, language)}</dd>
        </div>
        <div>
          <dt>{texts.goal}</dt>
          <dd>{target === undefined ? '—' : formatNumber(target, language)}</dd>
        </div>
        <div>
          <dt>{texts.age}</dt>
          <dd>{minutesText(sessionMinutes(progress.start.started, now), language)}</dd>
        </div>
        <div>
          <dt>{texts.work}</dt>
          <dd>{`${formatNumber(progress.totalWords, language)} ${texts.words.toLocaleLowerCase(language)}`}</dd>
        </div>
      </dl>
    </section>
  );
}

export interface SessionCounterProps extends FaceProps {
  open: boolean;
  onToggle(): void;
}

/** The compact counter: the summary on a button that unfolds the details. It has no clock of its own. */
export function SessionCounter({ progress, language, open, onToggle }: SessionCounterProps) {
  return (
    <div class="session-counter">
      <button type="button" aria-expanded={open ? 'true' : 'false'} aria-controls="session-counter-details" onClick={onToggle}>
        {summaryText(progress.totalWords - progress.start.baseline, progress.start.goal, language)}{' '}
        <span aria-hidden="true">{open ? '⌄' : '⌃'}</span>
      </button>
      {open && <CounterDetails progress={progress} language={language} />}
    </div>
  );
}

/** The panel `session`: this session against its target, then the work as it stands. */
export function ProgressCounter({ progress, language }: FaceProps) {
  const texts = SESSION_TEXTS[language];
  const now = useMinuteClock(progress.start.started);
  const { goal } = progress.start;
  const valid = goalValid(goal);
  return (
    <section class="prose-panel session-panel">
      <div class="session-group">
        <h2 class="session-group-title">{texts.today}</h2>
        <dl>
          <div>
            <dt>{texts.delta}</dt>
            <dd>{signedNumber(progress.totalWords - progress.start.baseline, language)}</dd>
          </div>
          <div class="session-goal-row">
            <dt>
              <label for="session-goal">{texts.goal}</label>{' '}
              <span id={GOAL_HINT_ID} class="session-goal-hint">
                {texts.optional}
              </span>
            </dt>
            <dd>
              <input
                id="session-goal"
                type="text"
                inputMode="numeric"
                maxLength={GOAL_LENGTH}
                autoComplete="off"
                placeholder="—"
                title={texts.optional}
                aria-describedby={GOAL_HINT_ID}
                aria-invalid={valid ? undefined : 'true'}
                value={goal}
                onInput={(event) => progress.setGoal(event.currentTarget.value)}
              />
            </dd>
          </div>
          <div>
            <dt>{texts.age}</dt>
            <dd>{minutesText(sessionMinutes(progress.start.started, now), language)}</dd>
          </div>
        </dl>
        {!valid && <p role="alert">{texts.invalid}</p>}
        <p class="session-note">{texts.note}</p>
      </div>
      <div class="session-group">
        <h2 class="session-group-title">{texts.work}</h2>
        <dl>
          <div>
            <dt>{texts.words}</dt>
            <dd>{formatNumber(progress.totalWords, language)}</dd>
          </div>
          <div>
            <dt>{texts.scenes}</dt>
            <dd>{formatNumber(progress.scenes, language)}</dd>
          </div>
        </dl>
      </div>
    </section>
  );
}
