// The library copy: every work, set aside or not, sealed in one dated file under a workshop code.
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { exportWorkshop, type WrittenWorkshopCopy } from '../../../copies';
import { saveFile } from '../../../files/saveFile';
import type { Library } from '../../../model';
import type { Language } from '../../../shared/language';
import { CopyTable } from '../../copy';
import { KeptCode, OperationLine, useLibraryWriter } from './copyParts';
import './archive.css';

const TEXTS = {
  fr: {
    note: 'Une copie datée de tous vos ouvrages, y compris ceux mis de côté, avec leurs versions et leurs fiches. Elle ne se met pas à jour automatiquement.',
    prepare: 'Préparer la copie',
    works: (count: number) => (count === 1 ? 'ouvrage' : 'ouvrages'),
    preparing: 'Préparation de la copie…',
    exclusions: 'Vos connexions et invitations ne sont pas reprises dans cette copie.',
    failed: 'L’opération n’a pas pu se terminer. Vérifiez le fichier et le code, puis réessayez avec cette même copie.',
  },
  en: {
    note: 'A dated copy of all your works, including those set aside, with their versions and reference cards. It does not update automatically.',
    prepare: 'Prepare copy',
    works: (count: number) => (count === 1 ? 'work' : 'works'),
    preparing: 'Preparing the copy…',
    exclusions: 'Your connections and invitations are not carried over into this copy.',
    failed: 'The operation could not finish. Check the file and the code, then try again with this same copy.',
  },
} as const;

type Running = { kind: 'prepare' | 'save'; controller: AbortController; epoch: number };

export interface LibraryCopyPanelProps {
  library: Library;
  language: Language;
}

export function LibraryCopyPanel({ library, language }: LibraryCopyPanelProps) {
  const writer = useLibraryWriter(library);
  const copy = CopyTable[language];
  const texts = TEXTS[language];
  const [prepared, setPrepared] = useState<WrittenWorkshopCopy | null>(null);
  const [codeStored, setCodeStored] = useState(false);
  const [running, setRunning] = useState<Running | null>(null);
  const [feedback, setFeedback] = useState('');
  const epoch = useRef(0);
  const current = useRef<Running | null>(null);
  const startWriter = useRef(writer);

  // A change of the open work resets the panel and drops what runs.
  useLayoutEffect(() => {
    if (writer === startWriter.current) return;
    startWriter.current = writer;
    epoch.current += 1;
    current.current?.controller.abort();
    current.current = null;
    setRunning(null);
    setPrepared(null);
    setCodeStored(false);
    setFeedback('');
  }, [writer]);
  useEffect(() => () => current.current?.controller.abort(), []);

  async function run<T>(kind: Running['kind'], step: (signal: AbortSignal) => Promise<T>, done?: (result: T) => void) {
    if (current.current || library.busy) return;
    const started: Running = { kind, controller: new AbortController(), epoch: (epoch.current += 1) };
    current.current = started;
    setRunning(started);
    setFeedback('');
    const { signal } = started.controller;
    try {
      const result = await step(signal);
      signal.throwIfAborted();
      if (epoch.current === started.epoch) done?.(result);
    } catch {
      if (!signal.aborted && epoch.current === started.epoch) setFeedback(texts.failed);
    } finally {
      if (current.current === started) {
        current.current = null;
        setRunning(null);
      }
    }
  }

  const prepare = () => {
    setPrepared(null);
    setCodeStored(false);
    void run('prepare', (signal) => exportWorkshop(library, signal), setPrepared);
  };
  const cancel = () => {
    const active = current.current;
    if (!active) return;
    // What the cancelled operation still reports is dropped; its line goes once it has ended.
    epoch.current += 1;
    active.controller.abort();
  };
  const download = () => {
    if (!prepared || !codeStored) return;
    const bytes = prepared.bytes;
    void run('save', (signal) => saveFile(bytes, 'application/octet-stream', 'atelier.velmworkshop', signal));
  };

  return (
    <section class="library-copy">
      <p>{texts.note}</p>
      <p>{texts.exclusions}</p>
      <div class="panel-actions">
        <button type="button" class="export-button" disabled={running !== null} onClick={prepare}>
          {texts.prepare}
        </button>
      </div>
      {running?.kind === 'prepare' && (
        <OperationLine text={texts.preparing} cancelLabel={copy.cancel} onCancel={cancel} detached={library.busy} />
      )}
      {prepared && (
        <>
          <p class="library-copy-summary">
            {`${prepared.count} ${texts.works(prepared.count)} · ${new Date(prepared.createdAt).toLocaleString(language)}`}
          </p>
          <KeptCode code={prepared.code} copy={copy} stored={codeStored} onStored={setCodeStored} onSave={download} busy={running !== null} />
        </>
      )}
      {feedback && (
        <p class="panel-feedback" role="alert">
          {feedback}
        </p>
      )}
    </section>
  );
}
