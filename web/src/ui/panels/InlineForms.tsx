import { useRef, useState } from 'preact/hooks';
import { CopyTable } from '../copy';
import type { Language } from '../../shared/language';
import { SelectControl } from '../SelectControl';
import { inlineFailureText, isChoice, optionLabel, type InlineActionRequest } from './inlineAction';
import { useFocusOnOpen } from './panelHooks';

export interface InlineActionFormProps {
  request: InlineActionRequest;
  language: Language;
  /** Closes the form, without touching the panel. */
  onClose(): void;
  setNotice(text: string): void;
}

/** The rename or choice form of the panel slot. */
export function InlineActionForm({ request, language, onClose, setNotice }: InlineActionFormProps) {
  const copy = CopyTable[language];
  const section = useRef<HTMLElement>(null);
  const [running, setRunning] = useState(false);
  useFocusOnOpen(section);

  const submit = async (event: Event) => {
    event.preventDefault();
    if (running) return;
    const value = String(new FormData(event.currentTarget as HTMLFormElement).get('title') ?? '');
    setRunning(true);
    try {
      await request.action(value);
    } catch (error) {
      setRunning(false);
      setNotice(inlineFailureText(request, error, language));
      return;
    }
    setRunning(false);
    setNotice('');
    onClose();
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== 'Escape') return;
    event.stopPropagation();
    event.preventDefault();
    onClose();
  };

  return (
    <section ref={section} class="inline-action rename-dialog" aria-labelledby="scene-action-title" onKeyDown={onKeyDown}>
      <form onSubmit={submit} aria-busy={running ? 'true' : undefined}>
        <h2 id="scene-action-title">{request.heading}</h2>
        {isChoice(request) ? (
          <label class="inline-action-field">
            <span>{request.optionHeading ?? copy.chapter}</span>
            <SelectControl name="title" required>
              {request.options.map((option) => (
                <option key={option} value={option} selected={option === request.value}>
                  {optionLabel(request, option)}
                </option>
              ))}
            </SelectControl>
          </label>
        ) : (
          <label class="inline-action-field">
            <span>{copy.title}</span>
            <input type="text" name="title" required maxLength={160} defaultValue={request.value} autocomplete="off" />
          </label>
        )}
        <div class="inline-action-buttons">
          <button type="button" onClick={() => onClose()}>
            {copy.cancel}
          </button>
          <button type="submit" disabled={running}>
            {copy.confirm}
          </button>
        </div>
      </form>
    </section>
  );
}
