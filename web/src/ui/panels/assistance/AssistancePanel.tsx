// The assistant's panel for the active scene: the author chooses a task, a passage, an instruction and
// optional context; sees exactly what would leave the device; connects and checks their assistant;
// sends once they have ticked the permission; and reviews the answer. Nothing changes in the work
// before the author confirms kept edits in the review.
import { useEffect, useLayoutEffect, useReducer, useRef, useState } from 'preact/hooks';
import {
  CARD_LIMIT,
  INSTRUCTION_LIMIT,
  ProposalReview,
  SELECTION_LIMIT,
  type AssistanceConnection,
  type AssistanceConnector,
  type AssistanceExchange as Exchange,
  type AssistanceSelection,
  type AssistanceTask,
  AssistanceExchange,
} from '../../../assistance';
import type { Writer } from '../../../model';
import type { Language } from '../../../shared/language';
import { CopyTable } from '../../copy';
import { SelectControl } from '../../SelectControl';
import type { EditorSelectionFacts } from '../panelContext';
import { ASSISTANCE_TEXTS, type AssistanceTexts } from './assistanceCopy';
import './assistance.css';

export interface AssistancePanelProps {
  writer: Writer;
  sceneId: string;
  language: Language;
  capture(): EditorSelectionFacts | null;
  connector?: AssistanceConnector;
  connection?: AssistanceConnection;
}

const TASK_ORDER: readonly AssistanceTask[] = ['language', 'plot', 'character', 'draft'];
const EXTRA_SCENE_LIMIT = SELECTION_LIMIT - 1;
const NOT_BLANK = /\S/;

/** The exchanges being sent, wherever from: one send at a time per exchange. */
const busyExchanges = new WeakSet<Exchange>();

type CheckState = 'idle' | 'checking' | 'connected' | 'failed';
type Scope = 'selection' | 'scene';

const fail = (code: string) => new Error(code);

/** Sends `exchange` through `connector` once; the answer is handed to the exchange's receive. */
async function sendExchange(exchange: Exchange, connector: AssistanceConnector, model: string, signal: AbortSignal): Promise<unknown> {
  if (!exchange.available || signal.aborted) throw fail('VELM_ASSISTANCE_REVOKED');
  if (exchange.hasProposal) throw fail('VELM_INVALID_PROPOSAL');
  if (!connector.models.some((offered) => offered.id === model)) throw fail('VELM_ASSISTANCE_MODEL_UNAVAILABLE');
  if (busyExchanges.has(exchange)) throw fail('VELM_ASSISTANCE_BUSY');
  busyExchanges.add(exchange);
  const inner = new AbortController();
  const abort = () => inner.abort();
  signal.addEventListener('abort', abort, { once: true });
  const stopExchange = exchange.subscribe(abort);
  try {
    const aborted = new Promise<never>((_, reject) => {
      if (inner.signal.aborted) reject(fail('VELM_ASSISTANCE_REVOKED'));
      inner.signal.addEventListener('abort', () => reject(fail('VELM_ASSISTANCE_REVOKED')), { once: true });
    });
    const answer = await Promise.race([connector.propose(exchange.request, model, inner.signal), aborted]);
    if (!exchange.available || inner.signal.aborted) throw fail('VELM_ASSISTANCE_REVOKED');
    exchange.receive(answer);
    return answer;
  } finally {
    busyExchanges.delete(exchange);
    signal.removeEventListener('abort', abort);
    stopExchange();
  }
}

export function AssistancePanel({ writer, sceneId, language, capture, connector, connection }: AssistancePanelProps) {
  const texts = ASSISTANCE_TEXTS[language];
  const copy = CopyTable[language];
  const [task, setTask] = useState<AssistanceTask>('language');
  const [instruction, setInstruction] = useState(() => texts.instructions.language);
  const [scope, setScope] = useState<Scope>('selection');
  const [writable, setWritable] = useState(false);
  const [extraScenes, setExtraScenes] = useState<readonly string[]>([]);
  const [cards, setCards] = useState<readonly string[]>([]);
  const [exchange, setExchange] = useState<Exchange | null>(null);
  const [answer, setAnswer] = useState<{ value: unknown } | null>(null);
  const [model, setModel] = useState(() => connector?.models[0]?.id ?? '');
  const [permission, setPermission] = useState(false);
  const [sending, setSending] = useState(false);
  const [sent, setSent] = useState(false);
  const [cancelled, setCancelled] = useState(false);
  const [feedback, setFeedback] = useState('');
  const [remember, setRemember] = useState(false);
  const [adding, setAdding] = useState(false);
  const [verified, setVerified] = useState<string | null>(null);
  const [check, setCheck] = useState<CheckState>('idle');
  const [, rerender] = useReducer((count: number) => count + 1, 0);

  const mounted = useRef(true);
  const sendController = useRef<AbortController | null>(null);
  const checkController = useRef<AbortController | null>(null);
  const exchangeRef = useRef<Exchange | null>(null);
  exchangeRef.current = exchange;
  const sendingRef = useRef(false);
  const previousLanguage = useRef(language);
  const previousConnector = useRef(connector);
  const focusAfterRetry = useRef(false);
  const section = useRef<HTMLElement>(null);

  // The preview follows the work: a change of it makes the exchange unavailable.
  useEffect(() => writer.subscribe(() => rerender(undefined)), [writer]);
  useEffect(() => (exchange ? exchange.subscribe(() => rerender(undefined)) : undefined), [exchange]);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      sendController.current?.abort();
      checkController.current?.abort();
      exchangeRef.current?.revoke();
    };
  }, []);

  const reset = () => {
    sendController.current?.abort();
    sendController.current = null;
    sendingRef.current = false;
    exchangeRef.current?.revoke();
    exchangeRef.current = null;
    setExchange(null);
    setAnswer(null);
    setPermission(false);
    setSending(false);
    setSent(false);
    setCancelled(false);
  };

  // A new connector: a fresh start on its first model.
  useLayoutEffect(() => {
    if (previousConnector.current === connector) return;
    previousConnector.current = connector;
    checkController.current?.abort();
    checkController.current = null;
    setVerified(null);
    setCheck('idle');
    setAdding(false);
    setRemember(false);
    reset();
    setModel(connector?.models[0]?.id ?? '');
    setFeedback('');
  }, [connector]);

  const phase = connection?.phase;
  useLayoutEffect(() => {
    if (phase === 'authorizing') {
      setAdding(false);
      setRemember(false);
    }
  }, [phase]);

  useLayoutEffect(() => {
    const old = previousLanguage.current;
    if (old === language) return;
    previousLanguage.current = language;
    if (instruction === ASSISTANCE_TEXTS[old].instructions[task]) setInstruction(texts.instructions[task]);
  }, [language]);

  // After a retry, once the connection settles, the focus lands where the author continues.
  const busy = connection?.busy === true;
  useEffect(() => {
    if (!focusAfterRetry.current || busy) return;
    focusAfterRetry.current = false;
    const root = section.current;
    const target =
      (connection?.failed && root?.querySelector<HTMLElement>('[data-assistance="retry"]')) ||
      root?.querySelector<HTMLElement>('[data-assistance="check"]') ||
      root?.querySelector<HTMLElement>('[data-assistance="sign-in"]');
    target?.focus();
  }, [busy, connection?.failed]);

  const canVerify = typeof connector?.verifyConnection === 'function';
  const modelOffered = connector?.models.some((offered) => offered.id === model) ?? false;
  const checking = check === 'checking';
  const authorizing = phase === 'authorizing';
  const available = exchange?.available ?? false;

  const work = writer.work;
  const liveScenes = work.scenes.filter((scene) => !scene.trashed);
  const sceneOf = (id: string) => liveScenes.find((scene) => scene.id === id);

  // --- prepare -----------------------------------------------------------------------------

  const prepare = () => {
    if (sendingRef.current) return;
    const active = sceneOf(sceneId);
    if (!active) return setFeedback(texts.stale);
    const main =
      scope === 'scene' ? { sceneId, from: 0, to: active.text.length, revision: writer.changeId } : capture();
    if (!main || main.sceneId !== sceneId || (main.from === main.to && task !== 'draft')) return setFeedback(texts.choose);
    if (main.revision !== writer.changeId) return setFeedback(texts.stale);
    const selections: AssistanceSelection[] = [{ sceneId, from: main.from, to: main.to, writable }];
    for (const id of extraScenes) {
      const scene = sceneOf(id);
      if (!scene) return setFeedback(texts.stale);
      selections.push({ sceneId: id, from: 0, to: scene.text.length, writable: false });
    }
    let made: Exchange;
    try {
      made = new AssistanceExchange(writer, task, language, instruction, selections, cards);
    } catch (error) {
      return setFeedback((error as Error).message === 'VELM_ASSISTANCE_LIMIT' ? texts.limit : texts.stale);
    }
    reset();
    exchangeRef.current = made;
    setExchange(made);
    setFeedback('');
  };

  // --- check and send ------------------------------------------------------------------------

  const runCheck = async () => {
    if (!connector || !canVerify || checking || sendingRef.current || !modelOffered) return;
    setVerified(null);
    setCheck('checking');
    const controller = new AbortController();
    checkController.current = controller;
    const current = () => mounted.current && checkController.current === controller && !controller.signal.aborted;
    try {
      await connector.verifyConnection(model, controller.signal);
      if (!current()) return;
      setVerified(model);
      setCheck('connected');
    } catch {
      if (current()) setCheck('failed');
    } finally {
      if (checkController.current === controller) checkController.current = null;
    }
  };

  const canSend =
    connector !== undefined &&
    permission &&
    (!canVerify || verified === model) &&
    available &&
    !sending &&
    modelOffered;

  const send = async () => {
    const current = exchangeRef.current;
    if (!canSend || !connector || !current || sendingRef.current) return;
    const controller = new AbortController();
    sendController.current = controller;
    sendingRef.current = true;
    setSending(true);
    setPermission(false);
    setSent(true);
    setFeedback('');
    try {
      const value = await sendExchange(current, connector, model, controller.signal);
      if (mounted.current && exchangeRef.current === current) setAnswer({ value });
    } catch {
      if (mounted.current && exchangeRef.current === current) setFeedback(controller.signal.aborted ? texts.cancelled : texts.failed);
    } finally {
      if (sendController.current === controller) {
        sendController.current = null;
        sendingRef.current = false;
        if (mounted.current) setSending(false);
      }
    }
  };

  const cancel = () => {
    exchangeRef.current?.revoke();
    sendController.current?.abort();
    sendController.current = null;
    sendingRef.current = false;
    setCancelled(true);
    setSending(false);
    setFeedback(texts.cancelled);
  };

  const followUp = (refinement: string) => {
    const current = exchangeRef.current;
    if (!current || !current.available || !answer || sendingRef.current) throw fail('VELM_ASSISTANCE_REVOKED');
    const next = current.followUp(refinement);
    reset();
    exchangeRef.current = next;
    setExchange(next);
    setInstruction(refinement);
    setFeedback('');
  };

  if (exchange && answer) {
    return (
      <ProposalReview
        key={exchange.request.id}
        writer={writer}
        session={exchange}
        response={answer.value}
        language={language}
        onClose={reset}
        onFollowUp={followUp}
      />
    );
  }

  const feedbackLine = feedback !== '' && (
    <p class="panel-feedback" role="alert">
      {feedback}
    </p>
  );

  return (
    <section ref={section} class="prose-panel assistance-panel" aria-label={texts.title} aria-busy={sending ? 'true' : undefined}>
      <h2>{exchange ? texts.preview : texts.title}</h2>
      <p class="assistance-hint">{texts.closingNote}</p>
      {(phase !== undefined || connection?.failed || connector) && (
        <ConnectionBlock
          texts={texts}
          cancelLabel={copy.cancel}
          connection={connection}
          connector={connector}
          state={{ sending, checking, adding, remember, model, check }}
          setAdding={setAdding}
          setRemember={setRemember}
          onRetry={() => {
            focusAfterRetry.current = true;
            connection?.retry?.();
          }}
          onModel={(value) => {
            reset();
            setModel(value);
            setPermission(false);
            setVerified(null);
            setCheck('idle');
          }}
          onCheck={() => void runCheck()}
          canVerify={canVerify}
        />
      )}
      {exchange ? (
        <Preview
          texts={texts}
          exchange={exchange}
          referenceKinds={copy.referenceKinds}
          status={sending ? texts.sending : sent ? texts.requested : texts.unsent}
        />
      ) : (
        <div class="assistance-form">
          <label>
            <span>{texts.task}</span>
            <SelectControl
              aria-label={texts.task}
              value={task}
              onChange={(event) => {
                const next = event.currentTarget.value as AssistanceTask;
                setTask(next);
                setInstruction(texts.instructions[next]);
                setFeedback('');
              }}
            >
              {TASK_ORDER.map((value) => (
                <option key={value} value={value}>
                  {texts.tasks[value]}
                </option>
              ))}
            </SelectControl>
          </label>
          <p class="assistance-hint">{texts.selectionGuidance}</p>
          <label>
            <span>{task === 'draft' ? texts.draftScope : texts.scope}</span>
            <SelectControl
              aria-label={task === 'draft' ? texts.draftScope : texts.scope}
              value={scope}
              onChange={(event) => setScope(event.currentTarget.value as Scope)}
            >
              <option value="selection">{task === 'draft' ? texts.insertion : texts.selection}</option>
              <option value="scene">{texts.scene}</option>
            </SelectControl>
          </label>
          {task === 'draft' && <p class="assistance-hint">{texts.draftHint}</p>}
          <label>
            <span>{texts.instruction}</span>
            <textarea
              name="instruction"
              maxLength={INSTRUCTION_LIMIT}
              rows={5}
              value={instruction}
              onInput={(event) => setInstruction(event.currentTarget.value)}
            />
          </label>
          <label class="checkbox">
            <input type="checkbox" checked={writable} onChange={(event) => setWritable(event.currentTarget.checked)} />
            <span>{texts.writable}</span>
          </label>
          <ContextChooser
            texts={texts}
            referenceKinds={copy.referenceKinds}
            writer={writer}
            sceneId={sceneId}
            extraScenes={extraScenes}
            cards={cards}
            setExtraScenes={setExtraScenes}
            setCards={setCards}
          />
          <div class="panel-actions">
            <button type="button" disabled={!NOT_BLANK.test(instruction)} onClick={prepare}>
              {texts.prepare}
            </button>
          </div>
          {!connector && <p class="assistance-hint">{texts.unavailable}</p>}
        </div>
      )}
      {exchange && (
        <>
          {connector ? (
            <label class="checkbox">
              <input
                type="checkbox"
                checked={permission}
                disabled={sending || !available}
                onChange={(event) => setPermission(event.currentTarget.checked)}
              />
              <span>{`${texts.permission} (${connector.provider})`}</span>
            </label>
          ) : (
            <p class="assistance-hint">{texts.unavailable}</p>
          )}
          <p class="assistance-hint">{texts.before}</p>
          {!available && !cancelled && (
            <p class="panel-feedback" role="alert">
              {texts.stale}
            </p>
          )}
          <div class="assistance-actions panel-actions">
            <button type="button" disabled={!canSend} onClick={() => void send()}>
              {texts.send}
            </button>
            {sending ? (
              <button type="button" onClick={cancel}>
                {texts.cancel}
              </button>
            ) : (
              <button
                type="button"
                onClick={() => {
                  reset();
                  setFeedback('');
                }}
              >
                {texts.edit}
              </button>
            )}
          </div>
        </>
      )}
      {feedbackLine}
    </section>
  );
}

// --- the connection block ------------------------------------------------------------------------

interface ConnectionBlockProps {
  texts: AssistanceTexts;
  cancelLabel: string;
  connection?: AssistanceConnection;
  connector?: AssistanceConnector;
  state: { sending: boolean; checking: boolean; adding: boolean; remember: boolean; model: string; check: CheckState };
  setAdding(adding: boolean): void;
  setRemember(remember: boolean): void;
  onRetry(): void;
  onModel(model: string): void;
  onCheck(): void;
  canVerify: boolean;
}

function ConnectionBlock(props: ConnectionBlockProps) {
  const { texts, connection, connector, state } = props;
  const phase = connection?.phase;
  const busy = connection?.busy === true;
  const retention = connection?.retention;
  const authorizing = phase === 'authorizing';
  const profiles = connection?.profiles;
  const provider = connector?.provider ?? 'ChatGPT';
  const locked = busy || state.sending || state.checking || authorizing || state.adding;
  const rememberBox = (offered: boolean) =>
    offered && (
      <label class="checkbox">
        <input type="checkbox" checked={state.remember} onChange={(event) => props.setRemember(event.currentTarget.checked)} />
        <span>{texts.remember}</span>
      </label>
    );
  return (
    <div class="assistance-connection panel-section">
      <div class="assistance-provider">
        <h3>{provider}</h3>
        {phase !== undefined && phase !== 'disconnected' && connection && (
          <button type="button" disabled={busy} onClick={() => connection.disconnect()}>
            {authorizing ? texts.cancelAuthorization : texts.signOut}
          </button>
        )}
      </div>
      {profiles && profiles.length > 0 && connection ? (
        <label>
          <span>{texts.account}</span>
          <SelectControl
            aria-label={texts.account}
            value={connection.profileId ?? ''}
            disabled={locked}
            onChange={(event) => event.currentTarget.value && connection.selectAccount(event.currentTarget.value)}
          >
            {connection.profileId === undefined && (
              <option value="" disabled>
                {texts.account}
              </option>
            )}
            {profiles.map((profile) => (
              <option key={profile.id} value={profile.id}>
                {profile.phase === 'disconnected'
                  ? `${profile.label} · ${texts.disconnectedAccount}`
                  : profile.phase === 'identity-only'
                    ? `${profile.label} · ${texts.identityAccount}`
                    : profile.label}
              </option>
            ))}
          </SelectControl>
        </label>
      ) : (
        connector &&
        connector.account !== connector.provider && <p class="assistance-account">{connector.account}</p>
      )}
      {phase === 'disconnected' && !state.adding && connection && (
        <div class="assistance-actions">
          {rememberBox(retention === 'available')}
          <button
            type="button"
            data-assistance="sign-in"
            disabled={busy}
            onClick={() => connection.connect(state.remember && retention === 'available')}
          >
            {texts.signIn}
          </button>
        </div>
      )}
      {profiles && profiles.length > 0 && connection &&
        (state.adding ? (
          <div class="assistance-actions">
            <p>{texts.addAccount}</p>
            {rememberBox(retention === 'available' || retention === 'remembered')}
            <button
              type="button"
              disabled={busy || authorizing}
              onClick={() => connection.addAccount(state.remember && (retention === 'available' || retention === 'remembered'))}
            >
              {texts.signIn}
            </button>
            <button type="button" onClick={() => props.setAdding(false)}>
              {props.cancelLabel}
            </button>
          </div>
        ) : (
          <button
            type="button"
            disabled={locked || profiles.length >= 20}
            onClick={() => {
              props.setRemember(false);
              props.setAdding(true);
            }}
          >
            {texts.addAccount}
          </button>
        ))}
      {retention === 'remembered' && <p class="assistance-hint">{texts.remembered}</p>}
      {retention === 'unavailable' && <p class="assistance-hint">{texts.storageUnavailable}</p>}
      {retention === 'failed' && (
        <p class="assistance-hint" role="status">
          {texts.storageFailed}
        </p>
      )}
      {authorizing && <p role="status">{texts.authorizing}</p>}
      {phase === 'identity-only' && <p role="status">{texts.identityOnly}</p>}
      {connection?.failed && (
        <>
          <p class="panel-feedback" role="alert">
            {connection.revocationUnconfirmed ? texts.revocationUnconfirmed : texts.signInFailed}
          </p>
          {connection.retry && (
            <button type="button" data-assistance="retry" disabled={busy || state.sending || state.checking} onClick={props.onRetry}>
              {texts.retryConnection}
            </button>
          )}
        </>
      )}
      {connector && (
        <>
          <label>
            <span>{texts.model}</span>
            <SelectControl
              aria-label={texts.model}
              value={state.model}
              disabled={state.sending || state.checking}
              onChange={(event) => props.onModel(event.currentTarget.value)}
            >
              {connector.models.map((model) => (
                <option key={model.id} value={model.id}>
                  {model.name}
                </option>
              ))}
            </SelectControl>
          </label>
          {props.canVerify && (
            <>
              <button
                type="button"
                data-assistance="check"
                disabled={state.sending || state.checking || state.model === ''}
                onClick={props.onCheck}
              >
                {state.checking ? texts.checking : texts.check}
              </button>
              {state.check !== 'connected' && <p class="assistance-hint">{texts.checkHint}</p>}
              {state.check === 'connected' && (
                <p class="assistance-confirmation" role="status">
                  {texts.connected}
                </p>
              )}
              {state.check === 'failed' && (
                <p class="panel-feedback" role="alert">
                  {texts.checkFailed}
                </p>
              )}
            </>
          )}
        </>
      )}
    </div>
  );
}

// --- the preview ---------------------------------------------------------------------------------

interface PreviewProps {
  texts: AssistanceTexts;
  exchange: Exchange;
  referenceKinds: Readonly<Record<string, string>>;
  status: string;
}

function Preview({ texts, exchange, referenceKinds, status }: PreviewProps) {
  const request = exchange.request;
  const titleOf = (partId: string) => request.parts.find((part) => part.id === partId)?.title ?? partId;
  const textOf = (partId: string) => request.parts.find((part) => part.id === partId)?.text ?? '';
  const previous = request.previousResponse;
  return (
    <div class="assistance-preview">
      <p role="status">{status}</p>
      <h3>{texts.tasks[request.task]}</h3>
      <p>{`${texts.responseLanguage} · ${texts.languages[request.language]}`}</p>
      <p>{texts.limited}</p>
      <pre>{request.instruction}</pre>
      {previous && request.previousInstruction !== undefined && (
        <details open>
          <summary>{texts.previousProposal}</summary>
          <h3>{texts.previousInstruction}</h3>
          <pre>{request.previousInstruction}</pre>
          {previous.observations.map((observation, index) => (
            <div key={`o${index}`}>
              <h3>{`${texts.observations} · ${titleOf(observation.partId)}`}</h3>
              <p>{observation.text}</p>
            </div>
          ))}
          {previous.edits.map((edit, index) => (
            <div key={`e${index}`}>
              <h3>{`${texts.proposed} · ${titleOf(edit.partId)}`}</h3>
              <p>{texts.currentPassage}</p>
              <pre>{edit.from === edit.to ? texts.insertionPoint : textOf(edit.partId).slice(edit.from, edit.to)}</pre>
              <pre>{edit.replacement}</pre>
            </div>
          ))}
        </details>
      )}
      {request.parts.map((part) => (
        <div key={part.id} class="assistance-part">
          <h3>{part.kind === 'scene' && part.chapter !== '' ? `${part.chapter} · ${part.title}` : part.title}</h3>
          <p>
            {part.kind !== 'scene' ? `${referenceKinds[part.kind] ?? part.kind} · ` : ''}
            {part.writable ? texts.proposals : texts.readonly}
          </p>
          {part.text === '' && <p>{texts.empty}</p>}
          <pre>{part.text}</pre>
        </div>
      ))}
    </div>
  );
}

// --- the optional context ------------------------------------------------------------------------

interface ContextChooserProps {
  texts: AssistanceTexts;
  referenceKinds: Readonly<Record<string, string>>;
  writer: Writer;
  sceneId: string;
  extraScenes: readonly string[];
  cards: readonly string[];
  setExtraScenes(ids: readonly string[]): void;
  setCards(ids: readonly string[]): void;
}

function ContextChooser({ texts, referenceKinds, writer, sceneId, extraScenes, cards, setExtraScenes, setCards }: ContextChooserProps) {
  const work = writer.work;
  const count = extraScenes.length + cards.length;
  const sceneChoices = work.scenes.filter((scene) => !scene.trashed && scene.id !== sceneId && !extraScenes.includes(scene.id));
  const cardChoices = work.references.filter((card) => !card.archived && !cards.includes(card.id));
  return (
    <details class="assistance-context panel-section">
      <summary>{count > 0 ? `${texts.optional} · ${count}` : texts.optional}</summary>
      <AddedList
        label={texts.addScene}
        remove={texts.remove}
        marker="add-scene"
        full={extraScenes.length >= EXTRA_SCENE_LIMIT}
        choices={sceneChoices.map((scene) => ({ id: scene.id, label: `${scene.chapterTitle} · ${scene.title}` }))}
        added={extraScenes.map((id) => ({ id, title: work.scenes.find((scene) => scene.id === id)?.title ?? '' }))}
        onChange={setExtraScenes}
      />
      <AddedList
        label={texts.addReference}
        remove={texts.remove}
        marker="add-card"
        full={cards.length >= CARD_LIMIT}
        choices={cardChoices.map((card) => ({ id: card.id, label: `${referenceKinds[card.kind] ?? card.kind} · ${card.title}` }))}
        added={cards.map((id) => ({ id, title: work.references.find((card) => card.id === id)?.title ?? '' }))}
        onChange={setCards}
      />
    </details>
  );
}

interface AddedListProps {
  label: string;
  remove: string;
  marker: string;
  full: boolean;
  choices: ReadonlyArray<{ id: string; label: string }>;
  added: ReadonlyArray<{ id: string; title: string }>;
  onChange(ids: readonly string[]): void;
}

/** A picker adding ids to a list, and the list with a remove button per entry. */
function AddedList({ label, remove, marker, full, choices, added, onChange }: AddedListProps) {
  const ids = added.map((entry) => entry.id);
  return (
    <>
      <SelectControl
        aria-label={label}
        data-assistance={marker}
        value=""
        disabled={full}
        onChange={(event) => event.currentTarget.value && onChange([...ids, event.currentTarget.value])}
      >
        <option value="">{label}</option>
        {choices.map((choice) => (
          <option key={choice.id} value={choice.id}>
            {choice.label}
          </option>
        ))}
      </SelectControl>
      {added.map(({ id, title }) => (
        <div key={id} class="assistance-item">
          <span>{title}</span>
          <button type="button" aria-label={`${remove} ${title}`} onClick={() => onChange(ids.filter((other) => other !== id))}>
            {remove}
          </button>
        </div>
      ))}
    </>
  );
}
