// What the two copies panels share: following the Library, the running operation's status line and the
// block that hands over a prepared copy's code.
import type { ComponentChildren } from 'preact';
import { createPortal } from 'preact/compat';
import { useLayoutEffect, useState } from 'preact/hooks';
import type { Library } from '../../../model';
import type { CopyTexts } from '../../copy';

/** Re-renders on every change the Library reports, and answers its current Writer (none once closed). */
export function useLibraryWriter(library: Library): unknown {
  const [, setChanges] = useState(0);
  useLayoutEffect(() => library.subscribe(() => setChanges((count) => count + 1)), [library]);
  return library.closed ? undefined : library.writer;
}

export interface OperationLineProps {
  text: string;
  cancelLabel: string;
  /** Present when the operation can be cancelled. */
  onCancel?: () => void;
  /** The cancel was asked and the operation is ending. */
  cancelling?: boolean;
  /**
   * The workspace is inert while a Library operation runs, so a cancellable one shows its line
   * outside it, where the cancel button can still be reached.
   */
  detached: boolean;
}

/** The status line of the running operation, with its cancel button. */
export function OperationLine({ text, cancelLabel, onCancel, cancelling = false, detached }: OperationLineProps) {
  const cancel = onCancel && (
    <button type="button" class="export-button" disabled={cancelling} onClick={() => onCancel()}>
      {cancelLabel}
    </button>
  );
  if (detached && onCancel) {
    return createPortal(
      <div class="notice copy-operation" role="status">
        <p class="notice-text">{text}</p>
        {cancel}
      </div>,
      document.body,
    );
  }
  return (
    <div class="copy-status panel-feedback" role="status">
      <span>{text}</span>
      {cancel}
    </div>
  );
}

export interface KeptCodeProps {
  code: string;
  copy: CopyTexts;
  stored: boolean;
  onStored(stored: boolean): void;
  onSave(): void;
  /** Saving is refused for another reason than the tick (an operation runs). */
  busy: boolean;
  /** Controls between the warning and the tick. */
  children?: ComponentChildren;
}

/** A code in a read-only field; a click selects it all. */
export function CodeField({ label, code }: { label: string; code: string }) {
  return (
    <label class="copy-field">
      <span>{label}</span>
      <input
        type="text"
        class="pairing-code"
        readOnly
        value={code}
        spellcheck={false}
        autoComplete="off"
        onClick={(event) => event.currentTarget.select()}
      />
    </label>
  );
}

/** A prepared copy's code in a read-only field, the warning, the tick and the save button it unlocks. */
export function KeptCode(props: KeptCodeProps) {
  const { code, copy, stored, onStored, onSave, busy, children } = props;
  return (
    <div class="kept-code">
      <CodeField label={copy.recoveryCode} code={code} />
      <p>{copy.recoveryWarning}</p>
      {children}
      <label class="copy-tick">
        <input type="checkbox" checked={stored} onChange={(event) => onStored(event.currentTarget.checked)} />
        <span>{copy.codeStored}</span>
      </label>
      <div class="panel-actions">
        <button type="button" class="export-button" disabled={!stored || busy} onClick={() => onSave()}>
          {copy.downloadArchive}
        </button>
      </div>
    </div>
  );
}
