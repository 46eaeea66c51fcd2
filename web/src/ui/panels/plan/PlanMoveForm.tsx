// The move form: the keyboard's way to move a scene, a chapter or a season, choosing the chapter
// (scenes only) and the neighbour to land before.
import { useLayoutEffect, useRef } from 'preact/hooks';
import { chapterDisplayTitle, plainChapterTitle, type SeasonGroup, type WorkView } from '../../../model';
import type { CopyTexts } from '../../copy';
import { SelectControl } from '../../SelectControl';
import type { PlanItem, PlanTexts } from './planTexts';

export interface MoveFormState {
  item: PlanItem;
  /** The chosen chapter of a scene move. */
  chapter: string;
  /** The item to land before, or "" for the end. */
  position: string;
  error: string;
}

export interface PlanMoveFormProps {
  form: MoveFormState;
  work: WorkView;
  groups: readonly SeasonGroup[];
  texts: PlanTexts;
  copy: CopyTexts;
  onChange(form: MoveFormState): void;
  onSubmit(): void;
  onClose(): void;
}

/** The neighbours the moved item may land before, with their shown titles. */
function neighbours(form: MoveFormState, work: WorkView, groups: readonly SeasonGroup[]): { id: string; title: string }[] {
  const { item } = form;
  if (item.kind === 'scene') {
    return work.scenes
      .filter((scene) => scene.chapter === form.chapter && !scene.trashed && scene.id !== item.id)
      .map((scene) => ({ id: scene.id, title: scene.title }));
  }
  if (item.kind === 'chapter') {
    const group = groups.find((entry) => entry.chapters.includes(item.id));
    return (group?.chapters ?? []).filter((id) => id !== item.id).map((id) => ({ id, title: plainChapterTitle(work, id) }));
  }
  return (work.series?.seasons ?? []).filter((season) => season.id !== item.id).map(({ id, title }) => ({ id, title }));
}

export function PlanMoveForm({ form, work, groups, texts, copy, onChange, onSubmit, onClose }: PlanMoveFormProps) {
  const section = useRef<HTMLElement>(null);
  const { item } = form;
  const scene = item.kind === 'scene';

  useLayoutEffect(() => {
    section.current?.querySelector<HTMLElement>('button, [tabindex]')?.focus();
  }, [item.kind, item.id]);

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== 'Escape' || event.defaultPrevented) return;
    event.preventDefault();
    event.stopPropagation();
    onClose();
  };

  return (
    <section
      ref={section}
      class="inline-action plan-move-dialog"
      aria-labelledby="plan-move-heading"
      aria-describedby="plan-move-note"
      onKeyDown={onKeyDown}
    >
      <form
        onSubmit={(event) => {
          event.preventDefault();
          onSubmit();
        }}
      >
        <h2 id="plan-move-heading">{`${texts.move} ${item.title}`}</h2>
        <p id="plan-move-note" class="panel-feedback">
          {scene ? texts.hint : texts.chapterHint}
        </p>
        {scene && (
          <label class="inline-action-field">
            {work.series ? copy.episode : copy.chapter}
            <SelectControl
              name="plan-move-chapter"
              value={form.chapter}
              onChange={(event) => onChange({ ...form, chapter: event.currentTarget.value, position: '' })}
            >
              {work.chapters.map((id) => (
                <option key={id} value={id}>
                  {chapterDisplayTitle(work, id)}
                </option>
              ))}
            </SelectControl>
          </label>
        )}
        <label class="inline-action-field">
          {texts.position}
          <SelectControl name="plan-move-position" value={form.position} onChange={(event) => onChange({ ...form, position: event.currentTarget.value })}>
            {neighbours(form, work, groups).map(({ id, title }) => (
              <option key={id} value={id}>
                {`${texts.before} ${title}`}
              </option>
            ))}
            <option value="">{texts.end}</option>
          </SelectControl>
        </label>
        {form.error && <p role="alert">{form.error}</p>}
        <div class="dialog-actions inline-action-buttons">
          <button type="submit">{texts.confirm}</button>
          <button type="button" onClick={onClose}>
            {copy.cancel}
          </button>
        </div>
      </form>
    </section>
  );
}
