// The plan: its controls, the outline, the work details and the rows of work tools; each piece is
// supplied by the area that builds it.
import type { WorkLanguage } from '../../../model';
import { setWorkDetails } from '../../../model';
import { PanelButton } from '../PanelButton';
import type { PanelContent, PanelContext } from '../panelContext';
import { offeredRows } from '../panelList';
import { WORK_TOOLS, panelTitle } from '../panelRegistry';

const LANGUAGE_NAMES: readonly { value: WorkLanguage; label: string }[] = [
  { value: 'fr', label: 'Français' },
  { value: 'en', label: 'English' },
];

export interface ManuscriptLanguageChoiceProps {
  context: PanelContext;
  /** The plan's fieldset carries the class "manuscript-language"; the details form's does not. */
  classed?: boolean;
}

/** The language of the manuscript text: the work's own, else the interface language. */
export function ManuscriptLanguageChoice({ context, classed = true }: ManuscriptLanguageChoiceProps) {
  const { work, chrome } = context;
  const current = work.view.details?.language ?? chrome.language;
  return (
    <fieldset class={classed ? 'manuscript-language' : undefined}>
      <legend>{chrome.copy.manuscriptLanguage}</legend>
      <div class="choices">
        {LANGUAGE_NAMES.map(({ value, label }) => (
          <button
            type="button"
            key={value}
            aria-pressed={value === current ? 'true' : 'false'}
            onClick={() => work.smallChange((document) => setWorkDetails(document, { language: value }))}
          >
            {label}
          </button>
        ))}
      </div>
    </fieldset>
  );
}

function PlanLayout({ context }: { context: PanelContext }) {
  const { copy, language } = context.chrome;
  const { pieces } = context.navigation.panels;
  return (
    <>
      <div class="plan-controls">
        {pieces.planSearch?.(context)}
        {pieces.structureKind?.(context)}
        <ManuscriptLanguageChoice context={context} />
      </div>
      {pieces.planOutline?.(context)}
      {pieces.workDetails && (
        <div class="plan-details">
          <h2 class="panel-section-title">{copy.workDetails}</h2>
          {pieces.workDetails(context)}
        </div>
      )}
      <div class="work-tools prose-panel">
        {offeredRows(context.navigation.panels, WORK_TOOLS).map((row) => (
          <div class="panel-actions" key={row.join()}>
            {row.map((id) => (
              <PanelButton
                key={id}
                context={context}
                id={id}
                label={id === 'trash' ? panelTitle(id, copy, language) : `${panelTitle(id, copy, language)}…`}
              />
            ))}
          </div>
        ))}
      </div>
    </>
  );
}

export const planContent: PanelContent = {
  render: (context) => <PlanLayout context={context} />,
  key: (context) => context.work.library.activeId,
};
