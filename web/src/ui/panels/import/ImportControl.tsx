// Bringing a manuscript file in: the import button and its hidden file input, then a preview of the
// outline and the first words, confirmed into the open work (behind a safety version) or, with
// `onCreate`, as a new work. Nothing is written before confirmation.
//
//   idle ─ file chosen → reading ─┬─ draft → previewing ─ confirm → importing ─┬─ done → idle
//                                 └─ failure → idle with feedback              └─ failure → previewing
//   previewing ─ cancel or Escape → idle;   another Writer → idle from anywhere
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { cutTitle, type ManuscriptDraft, type Writer } from '../../../model';
import { readManuscriptFile } from '../../../files/import/readManuscriptFile';
import { IMPORT_UNSUPPORTED } from '../../../files/import/codes';
import type { Language } from '../../../shared/language';
import { capacityMessage } from '../../capacityMessage';
import { CopyTable } from '../../copy';
import './import.css';

export const IMPORT_ACCEPT =
  '.txt,.md,.fountain,.docx,text/plain,text/markdown,application/vnd.openxmlformats-officedocument.wordprocessingml.document';
export const EXCERPT_LENGTH = 400;

const READING: Readonly<Record<Language, string>> = { fr: 'Lecture du manuscrit…', en: 'Reading the manuscript…' };

export interface ImportControlProps {
  writer: Writer;
  language: Language;
  /** Called with the first new scene once the draft is in the open work. */
  onImported(sceneId: string): void;
  /** Shows a ready text as the notice. */
  onError(text: string): void;
  /** Makes a new work of the draft instead of adding to the open one. */
  onCreate?: (draft: ManuscriptDraft) => Promise<unknown>;
  /** Locked by the place around it (the library while it works). */
  disabled?: boolean;
}

interface Held {
  draft: ManuscriptDraft;
  word: boolean;
}

type Feedback = { kind: 'status' | 'alert'; text: string } | null;

const isAbort = (error: unknown) => error instanceof DOMException && error.name === 'AbortError';

function canTakeFocus(element: HTMLButtonElement | null): element is HTMLButtonElement {
  return element !== null && element.isConnected && !element.disabled && element.closest('[inert]') === null;
}

export function ImportControl({ writer, language, onImported, onError, onCreate, disabled = false }: ImportControlProps) {
  const copy = CopyTable[language];
  const creating = onCreate !== undefined;
  const label = creating ? copy.importNewWork : copy.importManuscript;
  const [busy, setBusy] = useState(false);
  const [held, setHeld] = useState<Held | null>(null);
  const [feedback, setFeedback] = useState<Feedback>(null);
  const [failure, setFailure] = useState('');
  const action = useRef<AbortController | null>(null);
  const running = useRef(false);
  const button = useRef<HTMLButtonElement>(null);
  const input = useRef<HTMLInputElement>(null);
  const dialog = useRef<HTMLElement>(null);
  const focusBack = useRef(false);
  const opened = useRef(false);

  const begin = () => {
    action.current?.abort();
    const controller = new AbortController();
    action.current = controller;
    running.current = true;
    setBusy(true);
    return controller.signal;
  };
  const end = (signal: AbortSignal) => {
    if (action.current?.signal !== signal) return;
    running.current = false;
    setBusy(false);
  };

  // Another work: whatever ran for the one before is dropped, result and feedback with it.
  useEffect(() => {
    return () => {
      action.current?.abort();
      action.current = null;
      running.current = false;
      setBusy(false);
      setHeld(null);
      setFeedback(null);
      setFailure('');
    };
  }, [writer]);

  // The dialog's first button takes the focus when it opens; closing gives it back to the import button.
  useLayoutEffect(() => {
    if (held && !opened.current) dialog.current?.querySelector<HTMLButtonElement>('button')?.focus();
    opened.current = held !== null;
    if (!held && focusBack.current) {
      focusBack.current = false;
      if (canTakeFocus(button.current)) button.current.focus();
    }
  }, [held]);

  const choose = async (event: Event) => {
    const field = event.currentTarget as HTMLInputElement;
    const file = field.files?.[0];
    if (!file || running.current) return;
    const signal = begin();
    setHeld(null);
    setFailure('');
    setFeedback({ kind: 'status', text: READING[language] });
    try {
      const draft = await readManuscriptFile(file, signal);
      if (signal.aborted) return;
      setFeedback(null);
      setHeld({ draft, word: file.name.toLowerCase().endsWith('.docx') });
    } catch (error) {
      if (signal.aborted || isAbort(error)) return;
      const code = error instanceof Error ? error.message : '';
      setFeedback({ kind: 'alert', text: code === IMPORT_UNSUPPORTED ? copy.importWordUnsupported : copy.importFailed });
    } finally {
      end(signal);
      // The same file can be chosen again.
      field.value = '';
    }
  };

  const close = () => {
    focusBack.current = dialog.current?.contains(document.activeElement) ?? false;
    setHeld(null);
    setFailure('');
  };

  const confirm = async () => {
    if (!held || running.current) return;
    const signal = begin();
    setFailure('');
    try {
      if (onCreate) {
        await onCreate(held.draft);
        if (signal.aborted) return;
        setHeld(null);
      } else {
        const { sceneId, saved } = await writer.importDraft(held.draft);
        if (signal.aborted) return;
        setHeld(null);
        onImported(sceneId);
        if (!saved) onError(copy.importNotSaved);
      }
    } catch (error) {
      if (signal.aborted || isAbort(error)) return;
      setFailure(capacityMessage(error, language, 'import') ?? copy.importInterrupted);
    } finally {
      end(signal);
    }
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== 'Escape') return;
    event.stopPropagation();
    if (!running.current) {
      event.preventDefault();
      close();
    }
  };

  const draft = held?.draft;
  const firstText = draft?.chapters.find((chapter) => chapter.scenes.length > 0)?.scenes[0].text ?? '';
  return (
    <div class="import-control">
      <button ref={button} type="button" class="add-chapter" disabled={busy || disabled} onClick={() => input.current?.click()}>
        {label}
      </button>
      <input
        ref={input}
        type="file"
        class="file-input"
        accept={IMPORT_ACCEPT}
        aria-label={creating ? copy.importNewWork : copy.chooseManuscript}
        tabIndex={-1}
        disabled={busy || disabled}
        onChange={choose}
      />
      {feedback && !held && (
        <p class="panel-feedback" role={feedback.kind}>
          {feedback.text}
        </p>
      )}
      {held && draft && (
        <section ref={dialog} class="inline-action import-dialog" aria-label={label} aria-describedby="import-explanation" onKeyDown={onKeyDown}>
          <h2>{label}</h2>
          <h3>{draft.title}</h3>
          <p id="import-explanation">{creating ? copy.importNewExplanation : copy.importExplanation}</p>
          {held.word && <p class="import-word-note">{copy.importWordExplanation}</p>}
          <ul class="import-outline">
            {draft.chapters.map((chapter, index) => (
              <li key={index}>
                <strong>{chapter.title}</strong>
                {chapter.scenes.length > 0 && (
                  <ul>
                    {chapter.scenes.map((scene, sceneIndex) => (
                      <li key={sceneIndex}>{scene.title}</li>
                    ))}
                  </ul>
                )}
              </li>
            ))}
          </ul>
          <p class="import-excerpt">{cutTitle(firstText, EXCERPT_LENGTH)}</p>
          {busy && (
            <p class="panel-feedback" role="status">
              {copy.pending}
            </p>
          )}
          {failure && (
            <p class="panel-feedback" role="alert">
              {failure}
            </p>
          )}
          <div class="dialog-actions panel-actions">
            <button type="button" disabled={busy} onClick={close}>
              {copy.cancel}
            </button>
            <button type="button" class="dialog-confirm" disabled={busy || disabled} onClick={confirm}>
              {creating ? copy.importNewConfirm : copy.importConfirm}
            </button>
          </div>
        </section>
      )}
    </div>
  );
}
