// The copies panel: keeping a copy of the open work ("create") and opening any kept copy ("open").
// One operation runs at a time; its results are dropped when it was cancelled, superseded, or started
// under another Writer than the current one.
import type { ComponentChildren, RefObject } from 'preact';
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import {
  exportArchive,
  openCopyFile,
  restoreArchive,
  restoreWorkshop,
  type AutomaticCopies,
  type OpenedCopy,
  type WrittenWorkCopy,
} from '../../../copies';
import { saveFile } from '../../../files/saveFile';
import type { Library, Writer } from '../../../model';
import { exportGenesis, type GenesisCertificate } from '../../../proofs';
import type { Language } from '../../../shared/language';
import { capacityMessage } from '../../capacityMessage';
import { CopyTable } from '../../copy';
import { AutomaticCopySection } from './AutomaticCopySection';
import { KeptCode, OperationLine, useLibraryWriter } from './copyParts';
import { GenesisSection } from './GenesisSection';
import './archive.css';

export type ArchiveMode = 'create' | 'open' | 'genesis';
type Action = 'export' | 'open';
type Activity = 'preparing' | 'opening' | 'restoring';

const TEXTS = {
  fr: {
    preparing: 'Préparation de la copie…',
    opening: 'Vérification de la copie…',
    restoring: 'Ouverture dans la bibliothèque…',
    cancelling: 'Annulation…',
    library: 'Copie de la bibliothèque',
    setAside: ' · mis de côté',
    addWorks: 'Ajouter les ouvrages à la bibliothèque',
    libraryNote:
      'Vos ouvrages actuels restent inchangés. En cas d’interruption, reprenez avec le même fichier : les ouvrages déjà ajoutés ne seront pas dupliqués. Vos connexions et invitations ne sont pas transférées.',
    none: 'Ces ouvrages sont déjà dans votre bibliothèque.',
    added: (count: number) => (count === 1 ? '1 ouvrage ajouté à la bibliothèque.' : `${count} ouvrages ajoutés à la bibliothèque.`),
    interrupted: 'Ajout interrompu. Les ouvrages déjà ajoutés restent disponibles. Rouvrez la même copie pour continuer sans doublons.',
  },
  en: {
    preparing: 'Preparing your copy…',
    opening: 'Checking the copy…',
    restoring: 'Opening in the library…',
    cancelling: 'Cancelling…',
    library: 'Library copy',
    setAside: ' · set aside',
    addWorks: 'Add works to the library',
    libraryNote:
      'Your current works stay unchanged. If interrupted, retry with the same file: works already added will not be duplicated. Your connections and invitations are not transferred.',
    none: 'These works are already in your library.',
    added: (count: number) => (count === 1 ? '1 work added to the library.' : `${count} works added to the library.`),
    interrupted: 'Adding works stopped. Works already added remain available. Reopen the same copy to continue without duplicates.',
  },
} as const;

interface Operation {
  id: number;
  writer: unknown;
  controller: AbortController;
  action: Action | undefined;
  activity: Activity;
}

interface RunOptions {
  action?: Action;
  activity?: Activity;
  /** The text shown for a failure that has no capacity text. */
  failure?: string;
}

export interface ArchivePanelProps {
  library: Library;
  language: Language;
  /** Shows a ready text as the main view's notice. */
  onError(text: string): void;
  mode: ArchiveMode;
  /** The automatic copies of the open work, set up from a prepared copy. */
  copies?: AutomaticCopies;
}

export function ArchivePanel({ library, language, onError, mode, copies }: ArchivePanelProps) {
  const writer = useLibraryWriter(library);
  const copy = CopyTable[language];
  const texts = TEXTS[language];

  const [prepared, setPrepared] = useState<WrittenWorkCopy | null>(null);
  const [codeStored, setCodeStored] = useState(false);
  const [copied, setCopied] = useState(false);
  const [file, setFile] = useState<File | null>(null);
  const [code, setCode] = useState('');
  const [opened, setOpened] = useState<OpenedCopy | null>(null);
  const [added, setAdded] = useState<number | null>(null);
  const [interrupted, setInterrupted] = useState(false);
  const [operation, setOperation] = useState<Operation | null>(null);
  const [cancelling, setCancelling] = useState(false);
  const [certificate, setCertificate] = useState<GenesisCertificate | null>(null);
  const [consent, setConsent] = useState(false);
  const [, setRevisions] = useState(0);
  const current = useRef<Operation | null>(null);
  const counter = useRef(0);
  const fileField = useRef<HTMLInputElement>(null);
  const openedHeading = useRef<HTMLHeadingElement>(null);
  const focusFileField = useRef(false);
  const startWriter = useRef(writer);

  const clearFile = () => {
    setFile(null);
    if (fileField.current) fileField.current.value = '';
  };
  const clearOpened = () => {
    setOpened(null);
    setCode('');
    clearFile();
  };

  // A change of the open work resets everything and drops what runs.
  useLayoutEffect(() => {
    if (writer === startWriter.current) return;
    startWriter.current = writer;
    current.current?.controller.abort();
    current.current = null;
    setOperation(null);
    setCancelling(false);
    setPrepared(null);
    setCodeStored(false);
    setCopied(false);
    clearOpened();
    setAdded(null);
    setInterrupted(false);
    setCertificate(null);
    setConsent(false);
  }, [writer]);
  // A kept certificate goes stale as soon as the work changes.
  useLayoutEffect(() => {
    if (!certificate || !writer) return undefined;
    return (writer as Writer).subscribe(() => setRevisions((count) => count + 1));
  }, [certificate, writer]);
  useEffect(() => () => current.current?.controller.abort(), []);

  async function run<T>(options: RunOptions, step: (signal: AbortSignal) => Promise<T>, done?: (result: T) => void) {
    if (current.current || library.busy || library.closed) return;
    const controller = new AbortController();
    const activity = options.activity ?? (options.action === 'open' ? 'opening' : 'preparing');
    const started: Operation = { id: (counter.current += 1), writer: library.writer, controller, action: options.action, activity };
    current.current = started;
    setOperation(started);
    setCancelling(false);
    const live = () => current.current?.id === started.id && !library.closed && library.writer === started.writer;
    try {
      const result = await step(controller.signal);
      controller.signal.throwIfAborted();
      if (live()) done?.(result);
    } catch (error) {
      if (!controller.signal.aborted && live()) {
        const context = options.action === 'open' || activity === 'restoring' ? 'archiveOpen' : 'archive';
        onError(
          capacityMessage(error, language, context) ??
            options.failure ??
            (activity === 'restoring' ? copy.archiveRestoreFailed : copy.archiveFailed),
        );
      }
    } finally {
      if (current.current?.id === started.id) {
        current.current = null;
        setOperation(null);
        setCancelling(false);
      }
    }
  }

  const cancel = () => {
    const running = current.current;
    if (!running || running.controller.signal.aborted) return;
    running.controller.abort();
    if (running.activity === 'restoring') setInterrupted(true);
    setCancelling(true);
    if (running.action === 'export') {
      setPrepared(null);
      setCodeStored(false);
    } else {
      if (opened) focusFileField.current = true;
      clearOpened();
    }
  };

  // The opened copy's heading takes the focus when it is shown; when it goes, the file field gets the
  // focus back once nothing runs, if the focus had nowhere better to be.
  useEffect(() => {
    if (opened) openedHeading.current?.focus();
  }, [opened]);
  useEffect(() => {
    if (!focusFileField.current || opened || operation || library.busy) return;
    focusFileField.current = false;
    const field = fileField.current;
    const active = document.activeElement;
    if (!field || field.disabled || field.closest('[inert]')) return;
    if (active === null || active === document.body || active === field) field.focus();
  });

  const running = operation !== null;

  const createArchive = () => {
    setPrepared(null);
    setCodeStored(false);
    setCopied(false);
    void run({ action: 'export' }, (signal) => exportArchive(library, signal), setPrepared);
  };
  const copyCode = async () => {
    if (!prepared) return;
    try {
      await navigator.clipboard.writeText(prepared.code);
      setCopied(true);
    } catch {
      onError(copy.archiveFailed);
    }
  };
  const download = () => {
    if (!prepared || !codeStored) return;
    const bytes = prepared.bytes;
    void run({ activity: 'preparing' }, (signal) => saveFile(bytes, 'application/octet-stream', 'manuscrit.velm', signal));
  };

  const verify = () => {
    if (!file || code.trim() === '') return;
    const chosen = file;
    const typed = code;
    void run({ action: 'open' }, (signal) => openCopyFile(chosen, typed, signal), (result) => {
      setOpened(result);
      setCode('');
      clearFile();
    });
  };
  const restoreWork = (archive: Extract<OpenedCopy, { kind: 'work' }>['archive']) =>
    void run({ activity: 'restoring' }, () => restoreArchive(library, archive));
  const restoreLibrary = (workshop: Extract<OpenedCopy, { kind: 'library' }>['workshop']) =>
    void run({ action: 'open', activity: 'restoring' }, (signal) => restoreWorkshop(library, workshop, signal), (count) => {
      focusFileField.current = true;
      setOpened(null);
      setAdded(count);
    });

  const status = operation && (
    <OperationLine
      text={cancelling ? texts.cancelling : texts[operation.activity]}
      cancelLabel={copy.cancel}
      onCancel={operation.action ? cancel : undefined}
      cancelling={cancelling}
      detached={library.busy}
    />
  );

  const dropOpened = () => {
    focusFileField.current = true;
    clearOpened();
  };
  const prepareGenesis = () => {
    setCertificate(null);
    setConsent(false);
    void run({ failure: copy.genesisFailed }, () => exportGenesis(library), setCertificate);
  };
  const saveGenesis = (data: Uint8Array | string, type: string, name: string) =>
    void run({ failure: copy.genesisFailed }, (signal) => saveFile(data, type, name, signal));
  const stale = certificate !== null && !library.closed && certificate.revision !== library.writer.changeId;

  const versions = (count: number) => `${count} ${count === 1 ? copy.archiveVersion : copy.archiveVersions}`;

  return (
    <section class="archive-panel">
      {mode === 'create' && (
        <Fold headingId="archive-create-heading" title={copy.keepCopy} locked={running}>
          <p>{copy.archiveNote}</p>
          <div class="panel-actions">
            <button type="button" class="export-button" disabled={running} onClick={createArchive}>
              {copy.createArchive}
            </button>
          </div>
          {prepared && (
            <KeptCode code={prepared.code} copy={copy} stored={codeStored} onStored={setCodeStored} onSave={download} busy={running}>
              <div class="panel-actions">
                <button type="button" class="export-button" onClick={() => void copyCode()}>
                  {copied ? copy.copied : copy.copyInvitation}
                </button>
              </div>
            </KeptCode>
          )}
          {copies && <AutomaticCopySection controller={copies} language={language} prepared={prepared} stored={codeStored} disabled={running} />}
          {status}
        </Fold>
      )}
      {mode === 'open' && (
        <Fold headingId="archive-open-heading" title={copy.recoverCopy} locked={running}>
          <div class="copy-choice" hidden={opened !== null}>
            <label class="copy-field">
              <span>{copy.archiveFile}</span>
              <input
                ref={fileField}
                type="file"
                accept=".velm,.velmworkshop,application/octet-stream"
                disabled={running}
                onChange={(event) => {
                  setFile(event.currentTarget.files?.[0] ?? null);
                  setOpened(null);
                  setAdded(null);
                  setInterrupted(false);
                }}
              />
            </label>
            <label class="copy-field">
              <span>{copy.recoveryCode}</span>
              <input
                type="password"
                value={code}
                disabled={running}
                autoComplete="off"
                spellcheck={false}
                onInput={(event) => {
                  setCode(event.currentTarget.value);
                  setOpened(null);
                }}
              />
            </label>
            <div class="panel-actions">
              <button type="button" class="export-button" disabled={running || !file || code.trim() === ''} onClick={verify}>
                {copy.verifyArchive}
              </button>
            </div>
          </div>
          {opened?.kind === 'work' && (
            <OpenedCopyView
              heading={opened.archive.title}
              headingRef={openedHeading}
              actionLabel={copy.restoreArchive}
              onAction={() => restoreWork(opened.archive)}
              cancelLabel={copy.cancel}
              onCancel={dropOpened}
              disabled={running}
            >
              <p>{versions(opened.archive.data.versions.length)}</p>
              <p>{copy.restoreArchiveNote}</p>
            </OpenedCopyView>
          )}
          {opened?.kind === 'library' && (
            <OpenedCopyView
              heading={texts.library}
              headingRef={openedHeading}
              actionLabel={texts.addWorks}
              onAction={() => restoreLibrary(opened.workshop)}
              cancelLabel={copy.cancel}
              onCancel={dropOpened}
              disabled={running}
            >
              <ul class="opened-works">
                {opened.workshop.books.map((book) => (
                  <li key={book.id}>
                    {book.archive.title}
                    {book.archived ? texts.setAside : ''}
                    {' · '}
                    {versions(book.archive.data.versions.length)}
                  </li>
                ))}
              </ul>
              <p>{texts.libraryNote}</p>
            </OpenedCopyView>
          )}
          {added !== null && (
            <p class="panel-feedback" role="status">
              {added === 0 ? texts.none : texts.added(added)}
            </p>
          )}
          {interrupted && (
            <p class="panel-feedback" role="status">
              {texts.interrupted}
            </p>
          )}
          {status}
        </Fold>
      )}
      {mode === 'genesis' && (
        <GenesisSection
          copy={copy}
          certificate={certificate}
          stale={stale}
          consent={consent}
          onConsent={setConsent}
          running={running}
          onPrepare={prepareGenesis}
          onSaveSeal={() => certificate && saveGenesis(certificate.bytes, 'application/json', 'manuscrit.velmgen')}
          onSaveManuscript={() => certificate && saveGenesis(certificate.manuscript, 'text/markdown;charset=utf-8', 'manuscrit.md')}
          status={status}
        />
      )}
    </section>
  );
}

interface OpenedCopyViewProps {
  heading: string;
  headingRef: RefObject<HTMLHeadingElement | null>;
  actionLabel: string;
  onAction(): void;
  cancelLabel: string;
  onCancel(): void;
  disabled: boolean;
  children: ComponentChildren;
}

/** An opened copy: its heading, what it holds, and the buttons that restore it or put it away. */
function OpenedCopyView({ heading, headingRef, actionLabel, onAction, cancelLabel, onCancel, disabled, children }: OpenedCopyViewProps) {
  return (
    <div class="opened-copy">
      <h3 ref={headingRef} tabIndex={-1}>
        {heading}
      </h3>
      {children}
      <div class="panel-actions">
        <button type="button" class="export-button" disabled={disabled} onClick={() => onAction()}>
          {actionLabel}
        </button>
        <button type="button" class="export-button" disabled={disabled} onClick={() => onCancel()}>
          {cancelLabel}
        </button>
      </div>
    </div>
  );
}

interface FoldProps {
  headingId: string;
  title: string;
  /** An operation inside runs: the summary cannot close the fold. */
  locked: boolean;
  children: ComponentChildren;
}

function Fold({ headingId, title, locked, children }: FoldProps) {
  return (
    <details class="archive-task" open>
      <summary
        onClick={(event) => {
          if (locked) event.preventDefault();
        }}
      >
        <h3 id={headingId}>{title}</h3>
      </summary>
      <div class="archive-task-body" role="group" aria-labelledby={headingId}>
        {children}
      </div>
    </details>
  );
}
