// The pairing panel: the sync state, the invitation with its QR code, re-keying and disconnecting
// ("sync"), receiving an invitation ("join"), and the unshared copy ("separate").
import { useEffect, useRef, useState } from 'preact/hooks';
import type { Library } from '../../../model';
import type { Language } from '../../../shared/language';
import { capacityMessage } from '../../capacityMessage';
import { CopyTable } from '../../copy';
import { InvitationQr } from './InvitationQr';
import './pairing.css';
import { qrDetector, readQrImage } from './readQrImage';
import { SeparateCopyForm } from './SeparateCopyForm';
import { separateCopyTitle } from './separateCopyTitle';

const TEXTS = {
  fr: {
    joinIntro:
      'Collez le code reçu ou choisissez une image QR. Vous rejoindrez l’ouvrage partagé, en lecture et en modification, sans remplacer vos autres ouvrages.',
    syncIntro: 'Invitez un appareil ou une personne de confiance. Le code donne accès à tout l’ouvrage, en lecture et en modification.',
    retry: 'Réessayer l’échange',
    preparing: 'Préparation de la connexion…',
    invite: 'Inviter un appareil ou un coauteur',
    received: 'Vous avez reçu une invitation',
    firstConnection: 'Pour la première connexion, gardez cet ouvrage ouvert sur l’autre appareil.',
    qrImage: 'Image QR',
    connection: 'Cette connexion',
    how: 'Comment se passent les échanges',
    howText:
      'Le texte est chiffré sur vos appareils avant de passer par un relais temporaire. Les appareils liés retrouvent le même texte lorsqu’ils échangent leurs changements.',
  },
  en: {
    joinIntro: 'Paste the received code or choose a QR image. You will join the shared work, for reading and editing, without replacing your other works.',
    syncIntro: 'Invite a device or someone you trust. The code gives access to the entire work, for reading and editing.',
    retry: 'Retry the exchange',
    preparing: 'Preparing the connection…',
    invite: 'Invite a device or coauthor',
    received: 'You received an invitation',
    firstConnection: 'For the first connection, keep this work open on the other device.',
    qrImage: 'QR image',
    connection: 'This connection',
    how: 'How exchanges work',
    howText: 'Text is encrypted on your devices before passing through a temporary relay. Linked devices reach the same text when they exchange their changes.',
  },
} as const;

export interface PairingPanelProps {
  library: Library;
  language: Language;
  /** The slot shows the panel's title: no heading of the panel's own. */
  contextualHeading?: boolean;
  separate?: boolean;
  receiving?: boolean;
  onClose(): void;
}

const isAbort = (error: unknown) => error instanceof Error && error.name === 'AbortError';

export function PairingPanel(props: PairingPanelProps) {
  const { library, language, separate = false, receiving = false } = props;
  const copy = CopyTable[language];
  const texts = TEXTS[language];
  const writer = library.writer;
  const resetKey = `${receiving ? 'join' : separate ? 'separate' : 'sync'}`;

  const [invitation, setInvitation] = useState('');
  const [copiedCode, setCopiedCode] = useState('');
  const [confirmRotate, setConfirmRotate] = useState(false);
  const [joinText, setJoinText] = useState('');
  const [qrReading, setQrReading] = useState(false);
  const [qrFailed, setQrFailed] = useState(false);
  const [qrSupported, setQrSupported] = useState(false);
  const [running, setRunning] = useState(false);
  const [joining, setJoining] = useState(false);
  const [error, setError] = useState<unknown>(undefined);
  const [formOpen, setFormOpen] = useState(separate && library.linked);
  const [separateTitle, setSeparateTitle] = useState(separate ? separateCopyTitle(writer.work.title, language) : '');
  const [forking, setForking] = useState(false);
  const [forkFailed, setForkFailed] = useState(false);
  const token = useRef<object | undefined>(undefined);
  const reads = useRef(0);
  const forkGuard = useRef(false);

  // Everything starts afresh with another Writer or another mode.
  useEffect(() => {
    setInvitation('');
    setCopiedCode('');
    setConfirmRotate(false);
    setJoinText('');
    setQrReading(false);
    setQrFailed(false);
    setRunning(false);
    setJoining(false);
    setError(undefined);
    setFormOpen(separate && library.linked);
    setSeparateTitle(separate ? separateCopyTitle(writer.work.title, language) : '');
    setForking(false);
    setForkFailed(false);
    token.current = undefined;
    reads.current += 1;
    let live = true;
    void qrDetector().then((found) => live && setQrSupported(found !== undefined));
    return () => {
      live = false;
    };
  }, [writer, resetKey]);

  const anything = running || library.busy || forking;
  const canPair = library.canPair;

  const task = (action: (current: () => boolean) => Promise<void>, join = false) => {
    if (running || library.busy || forking) return;
    const mine = {};
    token.current = mine;
    setRunning(true);
    setJoining(join);
    setError(undefined);
    const current = () => token.current === mine && library.writer === writer;
    void action(current)
      .catch((failure: unknown) => {
        if (!isAbort(failure) && current()) setError(failure);
      })
      .finally(() => {
        if (!current()) return;
        token.current = undefined;
        setRunning(false);
        setJoining(false);
      });
  };

  const clearShown = () => {
    setInvitation('');
    setCopiedCode('');
    setConfirmRotate(false);
  };

  const confirmFork = () => {
    const title = separateTitle.trim();
    if (!library.linked || library.busy || running || title.length < 1 || title.length > 160 || forkGuard.current) return;
    forkGuard.current = true;
    setForking(true);
    setForkFailed(false);
    const forWriter = writer;
    void library
      .fork(title)
      .catch(() => {
        if (library.writer === forWriter) setForkFailed(true);
      })
      .finally(() => {
        forkGuard.current = false;
        setForking(false);
      });
  };

  const separateForm = (
    <SeparateCopyForm
      linked={library.linked}
      language={language}
      open={formOpen}
      title={separateTitle}
      busy={forking || anything}
      failed={forkFailed}
      onOpen={() => {
        setSeparateTitle(separateCopyTitle(writer.work.title, language));
        setForkFailed(false);
        setFormOpen(true);
      }}
      onTitle={setSeparateTitle}
      onCancel={() => {
        setFormOpen(false);
        setForkFailed(false);
        props.onClose();
      }}
      onConfirm={confirmFork}
    />
  );

  if (separate) return <div class="prose-panel pairing-panel">{separateForm}</div>;

  const capacity = capacityMessage(library.syncFailure, language, 'sync');
  const onQrFile = (input: HTMLInputElement) => {
    const file = input.files?.[0];
    if (!file) return;
    input.value = '';
    reads.current += 1;
    const read = reads.current;
    setQrReading(true);
    setQrFailed(false);
    void readQrImage(file)
      .then(
        (text) => read === reads.current && setJoinText(text),
        () => read === reads.current && setQrFailed(true),
      )
      .finally(() => read === reads.current && setQrReading(false));
  };

  return (
    <div class="prose-panel pairing-panel" aria-busy={anything}>
      {!props.contextualHeading && <h2>{copy.sync}</h2>}
      <p class="version-description pairing-introduction">{receiving ? texts.joinIntro : texts.syncIntro}</p>
      {!canPair && <p role="status">{copy.relayUnavailable}</p>}
      {!receiving && (
        <p role="status" class="pairing-state">
          {(copy.syncStates as Record<string, string>)[library.syncState] ?? copy.syncStates.off}
        </p>
      )}
      {!receiving && capacity && (
        <div role="alert">
          <p>{capacity}</p>
          <button type="button" disabled={!canPair || anything} onClick={() => task(() => library.retrySync())}>
            {texts.retry}
          </button>
        </div>
      )}
      {running && <p role="status">{joining ? copy.pairingWaiting : texts.preparing}</p>}
      {error !== undefined && <p role="alert">{capacityMessage(error, language, 'pairing') ?? copy.pairingFailed}</p>}
      {!receiving && (
        <section class="panel-section pairing-invitation">
          <h3>{texts.invite}</h3>
          <button
            type="button"
            class="export-button"
            disabled={!canPair || anything}
            onClick={() =>
              task(async (current) => {
                const code = await library.enableSync();
                if (!current()) return;
                setInvitation(code);
                setCopiedCode('');
                setConfirmRotate(false);
              })
            }
          >
            {copy.createInvitation}
          </button>
          {invitation && (
            <>
              <InvitationQr code={invitation} label={copy.invitationQR} />
              <label>
                {copy.invitationCode}
                <textarea
                  readOnly
                  rows={4}
                  spellcheck={false}
                  value={invitation}
                  onFocus={(event) => (event.target as HTMLTextAreaElement).select()}
                />
              </label>
              <button
                type="button"
                disabled={anything}
                onClick={() =>
                  task(async (current) => {
                    await navigator.clipboard.writeText(invitation);
                    if (current()) setCopiedCode(invitation);
                  })
                }
              >
                {copiedCode === invitation ? copy.copied : copy.copyInvitation}
              </button>
              <p>{copy.invitationWarning}</p>
            </>
          )}
        </section>
      )}
      {receiving && (
        <section class="panel-section pairing-receive">
          <h3>{texts.received}</h3>
          <p class="pairing-first-connection">{texts.firstConnection}</p>
          <form
            onSubmit={(event) => {
              event.preventDefault();
              if (!canPair || joinText.trim() === '') return;
              task(async () => {
                await library.join(joinText);
                props.onClose();
              }, true);
            }}
          >
            <details class="pairing-fold">
              <summary>{copy.readQR}</summary>
              {qrSupported ? (
                <label>
                  {texts.qrImage}
                  <input
                    type="file"
                    accept="image/png,image/jpeg,image/webp"
                    capture="environment"
                    disabled={qrReading || anything}
                    onChange={(event) => onQrFile(event.target as HTMLInputElement)}
                  />
                </label>
              ) : (
                <p>{copy.qrUnavailable}</p>
              )}
              <p>{copy.qrConfirm}</p>
            </details>
            {qrFailed && <p role="alert">{copy.qrFailed}</p>}
            <label>
              {copy.joinCode}
              <input
                name="pairing-code"
                required
                maxLength={200}
                autocomplete="off"
                spellcheck={false}
                autocapitalize="off"
                value={joinText}
                disabled={anything}
                onInput={(event) => {
                  reads.current += 1;
                  setQrReading(false);
                  setJoinText((event.target as HTMLInputElement).value);
                }}
              />
            </label>
            <button type="submit" class="export-button" disabled={!canPair || joinText.trim() === '' || anything || qrReading}>
              {copy.joinWork}
            </button>
          </form>
        </section>
      )}
      {!receiving && library.linked && (
        <section class="disconnect-device panel-section">
          <h3>{texts.connection}</h3>
          {confirmRotate && <p>{copy.rotateWarning}</p>}
          <button
            type="button"
            disabled={!canPair || anything}
            onClick={() => {
              if (!confirmRotate) {
                setConfirmRotate(true);
                return;
              }
              task(async (current) => {
                clearShown();
                const code = await library.enableSync(true);
                if (current()) setInvitation(code);
              });
            }}
          >
            {confirmRotate ? copy.rotateConsent : copy.rotateInvitation}
          </button>
          {confirmRotate && (
            <button type="button" onClick={() => setConfirmRotate(false)}>
              {copy.cancel}
            </button>
          )}
          <p>{copy.disconnectWarning}</p>
          <button
            type="button"
            disabled={anything}
            onClick={() =>
              task(async (current) => {
                await library.disconnectSync();
                if (current()) clearShown();
              })
            }
          >
            {copy.disconnectDevice}
          </button>
        </section>
      )}
      {!receiving && separateForm}
      <details class="pairing-fold">
        <summary>{texts.how}</summary>
        <p>{texts.howText}</p>
        <p>{copy.relayWarning}</p>
      </details>
    </div>
  );
}
