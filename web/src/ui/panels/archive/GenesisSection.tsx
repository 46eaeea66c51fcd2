// The genesis section of the copies panel: preparing a seal of the open work, showing its fingerprints,
// and saving the seal and the manuscript it covers once the author agreed and the work is unchanged.
import type { ComponentChildren } from 'preact';
import type { GenesisCertificate } from '../../../proofs';
import type { CopyTexts } from '../../copy';

export interface GenesisSectionProps {
  copy: CopyTexts;
  certificate: GenesisCertificate | null;
  /** The work changed since the certificate was prepared. */
  stale: boolean;
  consent: boolean;
  onConsent(consent: boolean): void;
  /** An action of the panel runs. */
  running: boolean;
  onPrepare(): void;
  onSaveSeal(): void;
  onSaveManuscript(): void;
  /** The panel's status line while an action runs. */
  status: ComponentChildren;
}

export function GenesisSection(props: GenesisSectionProps) {
  const { copy, certificate, stale, consent, onConsent, running, onPrepare, onSaveSeal, onSaveManuscript, status } = props;
  const blocked = running || !consent || stale;
  return (
    <details
      class="archive-task archive-task-optional"
      open
      onClick={(event) => {
        // The summary cannot close the section while an action in it runs.
        if (running && (event.target as Element).closest('summary')) event.preventDefault();
      }}
    >
      <summary id="archive-genesis-heading" class="archive-task-summary">
        {copy.genesis}
      </summary>
      <div class="archive-task-body panel-section" role="group" aria-labelledby="archive-genesis-heading">
        <p>{copy.genesisNote}</p>
        <div class="panel-actions">
          <button type="button" class="add-chapter" disabled={running} onClick={() => onPrepare()}>
            {copy.prepareGenesis}
          </button>
        </div>
        {certificate && (
          <div class="genesis-preview">
            <p>{copy.genesisDisclosure}</p>
            {(
              [
                [copy.manuscriptHash, certificate.seal.manuscriptHash],
                [copy.journalHash, certificate.seal.journalHash],
                [copy.signerFingerprint, certificate.fingerprint],
              ] as const
            ).map(([label, value]) => (
              <p key={label} class="genesis-line">
                {label}
                <br />
                <small>{value}</small>
              </p>
            ))}
            <p>{copy.genesisKeyWarning}</p>
            {stale && (
              <p class="panel-feedback" role="status">
                {copy.genesisStale}
              </p>
            )}
            <label class="copy-tick">
              <input type="checkbox" checked={consent} onChange={(event) => onConsent(event.currentTarget.checked)} />
              <span>{copy.genesisConsent}</span>
            </label>
            <div class="panel-actions">
              <button type="button" class="add-chapter" disabled={blocked} onClick={() => onSaveSeal()}>
                {copy.downloadGenesis}
              </button>
              <button type="button" class="export-button" disabled={blocked} onClick={() => onSaveManuscript()}>
                {copy.downloadGenesisManuscript}
              </button>
            </div>
          </div>
        )}
        {status}
      </div>
    </details>
  );
}
