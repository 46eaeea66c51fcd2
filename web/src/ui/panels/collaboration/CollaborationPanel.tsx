// The coauthors' panel on the active scene: a signed contribution, possibly on a selected passage, with
// the scene's contributions; live presence under a chosen name; and the review of the work.
import { memo } from 'preact/compat';
import { useEffect, useReducer, useRef, useState } from 'preact/hooks';
import { CONTRIBUTION_BODY_LIMIT, CONTRIBUTION_KINDS, CONTRIBUTION_NAME_LIMIT, type ContributionEntry, type ContributionKind, type PassageAnchor, type Writer } from '../../../model';
import type { Language } from '../../../shared/language';
import type { PresenceChannel } from '../../../sync/presence';
import { CopyTable } from '../../copy';
import { SelectControl } from '../../SelectControl';
import { PublicationReviewPanel } from '../review/PublicationReviewPanel';
import { PagedContributionList } from './ContributionList';
import { useRevision } from '../panelHooks';
import { useContributionsReading } from './contributionsReading';
import { ParticipantList } from './ParticipantList';
import './collaboration.css';

export type CollaborationMode = 'all' | 'contributions' | 'direct' | 'review';

export const COLLABORATION_TEXTS: Readonly<Record<Language, Readonly<Record<string, string>>>> = {
  fr: {
    sign: 'Partager un apport',
    kind: 'Nature de l’apport',
    reviewScene: 'Scènes avec des apports',
    readingNote: 'Choisissez une scène pour consulter ses apports. « Lire cette scène » ouvre son texte dans l’atelier.',
    saving: 'Enregistrement de votre apport…',
    saved: 'Votre apport est enregistré.',
    noOtherSession: 'Aucune autre présence visible pour le moment.',
    about: 'À propos des signatures',
  },
  en: {
    sign: 'Share a contribution',
    kind: 'Contribution type',
    reviewScene: 'Scenes with contributions',
    readingNote: 'Choose a scene to view its contributions. “Read this scene” opens its text in the workshop.',
    saving: 'Saving your contribution…',
    saved: 'Your contribution is saved.',
    noOtherSession: 'No other presence is visible at the moment.',
    about: 'About signatures',
  },
};

type Feedback = 'saving' | 'saved' | 'failed' | 'passageChanged' | null;

export interface CollaborationPanelProps {
  writer: Writer;
  presence: PresenceChannel | undefined;
  sceneId: string | undefined;
  name: string;
  onNameChange(name: string): void;
  linked: boolean;
  language: Language;
  onError(text: string): void;
  /** The editor's selection in the active scene as an anchor, or null. */
  capture(): PassageAnchor | null;
  onPassage(entry: ContributionEntry): void;
  mode?: CollaborationMode;
}

interface NameFieldProps {
  name: string;
  label: string;
  onInput(name: string): void;
  required?: boolean;
}

function NameField({ name, label, onInput, required = false }: NameFieldProps) {
  return (
    <label class="contribution-name">
      <span>{label}</span>
      <input
        type="text"
        maxLength={CONTRIBUTION_NAME_LIMIT}
        autocomplete="off"
        required={required}
        value={name}
        onInput={(event) => onInput(event.currentTarget.value)}
      />
    </label>
  );
}

/** Re-renders on every change of the channel's states. */
function usePresenceChanges(presence: PresenceChannel | undefined): void {
  const [, tick] = useReducer((count: number) => count + 1, 0);
  useEffect(() => {
    if (!presence) return;
    const listener = () => tick(undefined);
    presence.awareness.on('change', listener);
    return () => presence.awareness.off('change', listener);
  }, [presence]);
}

interface PresenceSectionProps {
  presence: PresenceChannel | undefined;
  name: string;
  onNameChange(name: string): void;
  language: Language;
  onError(text: string): void;
  nameField: boolean;
}

function PresenceSection({ presence, name, onNameChange, language, onError, nameField }: PresenceSectionProps) {
  const copy = CopyTable[language];
  usePresenceChanges(presence);
  const [, refresh] = useReducer((count: number) => count + 1, 0);
  const sharing = presence?.sharing ?? false;
  const participants = presence?.participants ?? [];
  const toggle = () => {
    if (!presence) return;
    if (presence.sharing) presence.disable();
    else {
      try {
        presence.enable(name);
      } catch {
        onError(copy.presenceFailed);
      }
    }
    refresh(undefined);
  };
  return (
    <section class="presence-panel" aria-label={copy.presence}>
      <h2 class="panel-section-title">{copy.presence}</h2>
      <p>{copy.presenceNote}</p>
      {presence ? (
        <>
          {nameField && <NameField name={name} label={copy.chosenName} onInput={onNameChange} />}
          <button type="button" class="add-chapter presence-toggle" disabled={!sharing && name.trim() === ''} onClick={toggle}>
            {sharing ? copy.stopPresence : copy.sharePresence}
          </button>
          <ParticipantList participants={participants} language={language} />
          {sharing && participants.every((participant) => participant.own) && (
            <p class="panel-feedback" role="status">
              {COLLABORATION_TEXTS[language].noOtherSession}
            </p>
          )}
        </>
      ) : (
        <p class="panel-feedback">{copy.presencePairFirst}</p>
      )}
    </section>
  );
}

// The select control is the form's heaviest part: typing in the manuscript leaves it as drawn.
const KindSelect = memo(function KindSelect({ kind, disabled, language, onKind }: { kind: ContributionKind; disabled: boolean; language: Language; onKind(kind: ContributionKind): void }) {
  const copy = CopyTable[language];
  return (
    <label class="contribution-kind-field">
      <span id="contribution-kind-label">{COLLABORATION_TEXTS[language].kind}</span>
      <SelectControl aria-labelledby="contribution-kind-label" value={kind} disabled={disabled} onChange={(event) => onKind(event.currentTarget.value as ContributionKind)}>
        {CONTRIBUTION_KINDS.map((value) => (
          <option key={value} value={value}>
            {copy.contributionKinds[value]}
          </option>
        ))}
      </SelectControl>
    </label>
  );
});

type ContributionBlockProps = Omit<CollaborationPanelProps, 'presence' | 'mode' | 'sceneId'> & { sceneId: string };

function ContributionBlock({ writer, sceneId, name, onNameChange, linked, language, onError, capture, onPassage }: ContributionBlockProps) {
  const copy = CopyTable[language];
  const texts = COLLABORATION_TEXTS[language];
  const reading = useContributionsReading(writer);
  const [message, setMessage] = useState('');
  const [kind, setKind] = useState<ContributionKind>('contribution');
  const [saving, setSaving] = useState(false);
  const [draft, setDraft] = useState<PassageAnchor | null>(null);
  const [feedback, setFeedback] = useState<Feedback>(null);
  const flight = useRef<AbortController | null>(null);
  const seen = useRef({ writer, sceneId });

  useEffect(() => {
    if (seen.current.writer === writer && seen.current.sceneId === sceneId) return;
    seen.current = { writer, sceneId };
    flight.current?.abort();
    flight.current = null;
    setDraft(null);
    setSaving(false);
    setFeedback(null);
  }, [writer, sceneId]);
  useEffect(() => () => flight.current?.abort(), []);

  const scene = writer.work.scenes.find((candidate) => candidate.id === sceneId);
  const annotate = () => {
    const anchor = capture();
    if (anchor) {
      setDraft(anchor);
      setKind('comment');
    } else onError(copy.choosePassage);
  };
  const submit = (event: Event) => {
    event.preventDefault();
    const current = writer.work.scenes.find((candidate) => candidate.id === sceneId);
    if (flight.current || !current || current.trashed) return;
    const own = new AbortController();
    flight.current = own;
    setSaving(true);
    setFeedback(null);
    writer
      .contribute(sceneId, kind, name, message, draft ?? undefined)
      .then(
        () => {
          if (own.signal.aborted) return;
          setMessage('');
          setDraft(null);
          setFeedback('saved');
        },
        (error: unknown) => {
          if (own.signal.aborted) return;
          setFeedback(error instanceof Error && error.message === 'VELM_CHANGED_PASSAGE' ? 'passageChanged' : 'failed');
        },
      )
      .finally(() => {
        if (flight.current !== own) return;
        flight.current = null;
        setSaving(false);
      });
  };

  let line: { text: string; role: 'status' | 'alert' } | null = null;
  if (saving) line = { text: texts.saving, role: 'status' };
  else if (feedback === 'saved') line = { text: texts.saved, role: 'status' };
  else if (feedback === 'failed') line = { text: copy.contributionFailed, role: 'alert' };
  else if (feedback === 'passageChanged') line = { text: copy.choosePassageAgain, role: 'alert' };
  const needsMessage = kind === 'comment' || kind === 'changes-needed';

  return (
    <div class="contribution-block">
      <h2 class="panel-section-title">{texts.sign}</h2>
      {scene && (
        <p class="version-description">
          {`${scene.chapterTitle} · `}
          <strong>{scene.title}</strong>
        </p>
      )}
      <p>{copy.contributionNote}</p>
      <p>{linked ? copy.contributionLinked : copy.contributionLocal}</p>
      <button type="button" class="add-chapter annotate-passage" disabled={saving} onClick={annotate}>
        {copy.annotatePassage}
      </button>
      {draft && (
        <div class="passage-draft">
          <blockquote class="passage-quote">{draft.quote}</blockquote>
          <button type="button" onClick={() => setDraft(null)}>
            {copy.cancel}
          </button>
        </div>
      )}
      <form class="contribution-form" aria-busy={saving ? 'true' : 'false'} onSubmit={submit}>
        <NameField
          name={name}
          label={copy.chosenName}
          required
          onInput={(value) => {
            setFeedback(null);
            onNameChange(value);
          }}
        />
        <KindSelect kind={kind} disabled={saving || draft !== null} language={language} onKind={setKind} />
        <label class="contribution-message">
          <span>{copy.contributionMessage}</span>
          <textarea
            rows={4}
            maxLength={CONTRIBUTION_BODY_LIMIT}
            required={needsMessage}
            value={message}
            onInput={(event) => {
              setMessage(event.currentTarget.value);
              setFeedback(null);
            }}
          />
        </label>
        <button type="submit" class="add-chapter" disabled={saving || name.trim() === ''}>
          {copy.shareContribution}
        </button>
        {line && (
          <p class="panel-feedback" role={line.role}>
            {line.text}
          </p>
        )}
      </form>
      <PagedContributionList
        owner={writer}
        result={reading.result}
        sceneId={sceneId}
        language={language}
        checking={reading.checking}
        failed={reading.failed}
        retry={reading.retry}
        onPassage={(listed) => onPassage(listed.entry)}
      />
    </div>
  );
}

export function CollaborationPanel(props: CollaborationPanelProps) {
  const { writer, presence, sceneId, name, onNameChange, language, onError, mode = 'all' } = props;
  const copy = CopyTable[language];
  useRevision(writer);
  const scene = sceneId === undefined ? undefined : writer.work.scenes.find((candidate) => candidate.id === sceneId);
  return (
    <div class="prose-panel collaboration-panel">
      {scene && !scene.trashed && (mode === 'all' || mode === 'contributions') && <ContributionBlock {...props} sceneId={scene.id} />}
      {(mode === 'all' || mode === 'direct') && (
        <PresenceSection presence={presence} name={name} onNameChange={onNameChange} language={language} onError={onError} nameField={mode === 'direct'} />
      )}
      {(mode === 'all' || mode === 'review') && (
        <div class="review-block">
          {mode === 'review' && <NameField name={name} label={copy.chosenName} onInput={onNameChange} />}
          <PublicationReviewPanel writer={writer} language={language} name={name} contextual={mode === 'review'} />
        </div>
      )}
      {mode !== 'direct' && mode !== 'review' && (
        <details class="version-outline">
          <summary>{COLLABORATION_TEXTS[language].about}</summary>
          <p>{copy.contributionPrivacy}</p>
        </details>
      )}
    </div>
  );
}
