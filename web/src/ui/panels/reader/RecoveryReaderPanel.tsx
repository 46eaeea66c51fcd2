// Keeping the recovery reader: one button that fetches the verified reader and saves it beside the copies.
import { useEffect, useMemo, useState } from 'preact/hooks';
import { saveFile } from '../../../files/saveFile';
import type { Language } from '../../../shared/language';
import { loadRecoveryReader } from '../../../shell/recoveryReader';
import { CopyTable } from '../../copy';
import { ReaderKeeper, type KeeperServices, type KeeperState } from './readerKeeper';

const services: KeeperServices = {
  load: (signal) => loadRecoveryReader({ signal }),
  save: (bytes, type, name, signal) => saveFile(bytes, type, name, signal),
};

export interface RecoveryReaderPanelProps {
  /** The open work's Writer, or null where none is open; a new owner starts the panel afresh. */
  owner: unknown;
  language: Language;
  disabled?: boolean;
}

export function RecoveryReaderPanel({ owner, language, disabled = false }: RecoveryReaderPanelProps) {
  const copy = CopyTable[language] ?? CopyTable.fr;
  const [state, setState] = useState<KeeperState>('idle');
  const keeper = useMemo(() => new ReaderKeeper(services, setState), []);
  useEffect(() => () => keeper.reset(), [keeper, owner]);
  useEffect(() => {
    const leave = () => keeper.reset();
    window.addEventListener('pagehide', leave);
    return () => window.removeEventListener('pagehide', leave);
  }, [keeper]);
  const loading = state === 'loading';
  return (
    <div class="recovery-reader" aria-busy={loading ? 'true' : 'false'}>
      <h3 class="panel-section-title">{copy.recoveryReader}</h3>
      <p>{copy.recoveryReaderNote}</p>
      <div class="panel-actions">
        <button type="button" class="add-chapter" disabled={loading || disabled} onClick={() => void keeper.keep(language, disabled)}>
          {loading ? copy.documentPreparing : copy.retainRecoveryReader}
        </button>
        {loading && (
          <button type="button" onClick={() => keeper.cancel()}>
            {copy.cancel}
          </button>
        )}
      </div>
      {state === 'ready' && <p role="status">{copy.recoveryReaderReady}</p>}
      {state === 'failed' && <p role="alert">{copy.recoveryReaderFailed}</p>}
    </div>
  );
}
