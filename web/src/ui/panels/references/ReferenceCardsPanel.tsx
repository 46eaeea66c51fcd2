// The reference cards panel: characters, places and notes kept beside the manuscript. Cards are
// created, renamed, archived and returned, never deleted; a card's text is edited in a manuscript
// editor, and all cards can be saved as "references.json".
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import type { EditorView } from '@codemirror/view';
import { ySyncFacet } from 'y-codemirror.next';
import { atReferenceLimit, createReference, readReferences, REFERENCE_KINDS, renameReference, setReferenceArchived, TITLE_LIMIT, type Writer } from '../../../model';
import { CopyTable } from '../../copy';
import { ManuscriptEditor } from '../../editor/ManuscriptEditor';
import type { Language } from '../../../shared/language';
import { SelectControl } from '../../SelectControl';
import type { PanelContent, PanelContext } from '../panelContext';
import { saveReferencesFile } from './referencesExport';
import './references.css';

export const REFERENCE_PANEL_TEXTS = {
  fr: {
    title: 'Titre de la fiche',
    empty: 'Aucune fiche active. Ajoutez un personnage, un lieu ou une note.',
    choose: 'Choisissez une fiche ci-dessus pour la lire ou la modifier.',
    limit: 'La limite de 500 fiches est atteinte, fiches archivées comprises.',
    exportNote:
      'Cette copie contient le texte de toutes les fiches, y compris les fiches archivées. Elle n’est pas chiffrée.',
    exportFailed: 'Export indisponible. Les fiches restent dans l’ouvrage.',
    save: 'Enregistrer les fiches (.json)',
  },
  en: {
    title: 'Card title',
    empty: 'No active cards. Add a character, a place or a note.',
    choose: 'Choose a card above to read or edit it.',
    limit: 'The limit of 500 cards has been reached, including archived cards.',
    exportNote: 'This copy holds the text of every card, archived cards included. It is not encrypted.',
    exportFailed: 'Export unavailable. The cards remain in the work.',
    save: 'Save cards (.json)',
  },
} as const satisfies Record<Language, Record<string, string>>;

export interface ReferenceCardsPanelProps {
  writer: Writer;
  language: Language;
  /** Called with the card editor's view when it is made, and with nothing when it goes. */
  onView?: (view: EditorView | undefined) => void;
}

type FocusTarget = 'created' | 'renamed' | 'archived' | 'restored' | 'new';

interface PendingFocus {
  source: Element;
  target: FocusTarget;
}

// Where the focus goes after an action: the first marked element that exists.
const FOCUS_MARKERS: Readonly<Record<FocusTarget, readonly string[]>> = {
  created: ['edit'],
  renamed: ['rename'],
  new: ['create'],
  archived: ['picker', 'create', 'toggle'],
  restored: ['picker', 'toggle', 'create'],
};

const PICKER_LABEL = 'reference-picker-label';
const KIND_LABEL = 'reference-kind-label';

/** The focused element when it is `element` or lies inside it. */
function focusedWithin(element: Element): Element | null {
  const active = document.activeElement;
  return active && element.contains(active) ? active : null;
}

const isDisabled = (element: Element) => (element as HTMLButtonElement).disabled === true;

const isAbort = (error: unknown) => error instanceof DOMException && error.name === 'AbortError';

export function ReferenceCardsPanel({ writer, language, onView }: ReferenceCardsPanelProps) {
  const copy = CopyTable[language];
  const texts = REFERENCE_PANEL_TEXTS[language];
  const [, setRevision] = useState(0);
  const [failed, setFailed] = useState(false);
  const [exportFailed, setExportFailed] = useState(false);
  const [exporting, setExporting] = useState(false);
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [archivedView, setArchivedView] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const cardView = useRef<EditorView | undefined>(undefined);
  const pending = useRef<PendingFocus | null>(null);
  const exportRun = useRef<AbortController | null>(null);
  const latestOnView = useRef(onView);
  latestOnView.current = onView;

  useEffect(() => writer.subscribe(() => setRevision((revision) => revision + 1)), [writer]);

  // An export belongs to the Writer it started with.
  useEffect(
    () => () => {
      exportRun.current?.abort();
      exportRun.current = null;
      setExporting(false);
      setExportFailed(false);
    },
    [writer],
  );

  const cards = readReferences(writer.doc);
  const viewCards = cards.filter((card) => card.archived === archivedView);
  const selected = selectedId === null ? undefined : viewCards.find((card) => card.id === selectedId);
  const full = atReferenceLimit(cards.length);
  const anyArchived = cards.some((card) => card.archived);

  // Runs one card change; a refusal shows the failure and leaves the focus where it is.
  const change = (run: () => void, source: Element | null, target: FocusTarget): boolean => {
    setFailed(false);
    pending.current = source && source === document.activeElement ? { source, target } : null;
    try {
      run();
      return true;
    } catch {
      setFailed(true);
      pending.current = null;
      return false;
    }
  };

  useLayoutEffect(() => {
    const wanted = pending.current;
    const panel = root.current;
    if (!wanted || !panel) return;
    const active = document.activeElement;
    const sourceGone = !wanted.source.isConnected || isDisabled(wanted.source);
    const fellToBody = (active === null || active === document.body) && sourceGone;
    if (active !== wanted.source && !fellToBody) {
      pending.current = null;
      return;
    }
    for (const marker of FOCUS_MARKERS[wanted.target]) {
      const element = panel.querySelector<HTMLElement>(`[data-reference-focus="${marker}"]`);
      if (!element) continue;
      if (isDisabled(element) || element.closest('[inert]')) return;
      element.focus();
      if (document.activeElement === element) pending.current = null;
      return;
    }
  });

  const onCreate = (event: Event) => {
    event.preventDefault();
    const form = event.currentTarget as HTMLFormElement;
    const data = new FormData(form);
    let id = '';
    const created = change(
      () => {
        id = createReference(writer.doc, data.get('kind'), data.get('title'));
      },
      focusedWithin(form),
      'created',
    );
    if (created) setSelectedId(id);
  };

  const onRename = (event: Event) => {
    event.preventDefault();
    if (!selected) return;
    const form = event.currentTarget as HTMLFormElement;
    const title = new FormData(form).get('title');
    change(() => renameReference(writer.doc, selected.id, title), focusedWithin(form), 'renamed');
  };

  const onArchive = (event: Event) => {
    if (!selected) return;
    const archived = !archivedView;
    const done = change(
      () => setReferenceArchived(writer.doc, selected.id, archived),
      event.currentTarget as Element,
      archived ? 'archived' : 'restored',
    );
    if (done) setSelectedId(null);
  };

  const onNewCard = (event: Event) => {
    const source = event.currentTarget as Element;
    pending.current = source === document.activeElement ? { source, target: 'new' } : null;
    setSelectedId(null);
  };

  const onToggle = () => {
    setArchivedView(!archivedView);
    setSelectedId(null);
    setFailed(false);
  };

  const onExport = async () => {
    if (exportRun.current) return;
    const controller = new AbortController();
    exportRun.current = controller;
    setExporting(true);
    setExportFailed(false);
    try {
      await saveReferencesFile(writer.doc, controller.signal);
    } catch (error) {
      if (!controller.signal.aborted && !isAbort(error)) setExportFailed(true);
    } finally {
      if (exportRun.current === controller) {
        exportRun.current = null;
        setExporting(false);
      }
    }
  };

  const onEditorView = (view: EditorView | undefined) => {
    cardView.current = view;
    latestOnView.current?.(view);
  };

  return (
    <div class="references-panel" ref={root}>
      <h2 class="panel-section-title">{archivedView ? copy.referenceArchived : copy.referenceActive}</h2>
      {failed && (
        <p class="panel-feedback" role="alert">
          {copy.referenceFailed}
        </p>
      )}
      {viewCards.length === 0 && (
        <p class="panel-feedback" role="status">
          {archivedView ? copy.referenceArchivedEmpty : texts.empty}
        </p>
      )}
      {!archivedView && full && (
        <p class="panel-feedback" role="status">
          {texts.limit}
        </p>
      )}
      {viewCards.length > 0 && (
        <label class="reference-picker">
          <span id={PICKER_LABEL}>{copy.referenceChoose}</span>
          <SelectControl
            aria-labelledby={PICKER_LABEL}
            data-reference-focus="picker"
            value={selected?.id ?? ''}
            onChange={(event) => setSelectedId(event.currentTarget.value || null)}
          >
            <option value="">{copy.referenceChoose}</option>
            {viewCards.map((card) => (
              <option key={card.id} value={card.id}>
                {`${copy.referenceKinds[card.kind]} · ${card.title}`}
              </option>
            ))}
          </SelectControl>
        </label>
      )}
      {selected && (
        <>
          <h3 class="panel-section-title">{selected.title}</h3>
          <form key={`${selected.id}\n${selected.title}`} class="reference-rename" onSubmit={onRename}>
            <label>
              <span>{texts.title}</span>
              <input
                type="text"
                name="title"
                data-reference-focus="rename"
                defaultValue={selected.title}
                required
                maxLength={TITLE_LIMIT}
                autocomplete="off"
              />
            </label>
            <button type="submit" class="export-button">
              {copy.rename}
            </button>
          </form>
          <div class="reference-editor">
            <ManuscriptEditor
              scene={selected}
              undoManager={writer.undoFor(selected.text)}
              mode="all"
              format="prose"
              label={copy.referenceText}
              onView={onEditorView}
            />
          </div>
          <div class="panel-actions">
            <button
              type="button"
              class="export-button"
              data-reference-focus="edit"
              onClick={() => cardView.current?.focus()}
            >
              {copy.referenceEdit}
            </button>
            <button type="button" class="export-button" onClick={onArchive}>
              {archivedView ? copy.restore : copy.referenceArchive}
            </button>
          </div>
        </>
      )}
      {!selected && !archivedView && (
        <form class="reference-create" onSubmit={onCreate}>
          {viewCards.length > 0 && <p class="version-description">{texts.choose}</p>}
          <h3 class="panel-section-title">{copy.referenceCreate}</h3>
          <label>
            <span id={KIND_LABEL}>{copy.referenceType}</span>
            <SelectControl name="kind" aria-labelledby={KIND_LABEL} defaultValue={REFERENCE_KINDS[0]}>
              {REFERENCE_KINDS.map((kind) => (
                <option key={kind} value={kind}>
                  {copy.referenceKinds[kind]}
                </option>
              ))}
            </SelectControl>
          </label>
          <label>
            <span>{texts.title}</span>
            <input
              type="text"
              name="title"
              data-reference-focus="create"
              required
              maxLength={TITLE_LIMIT}
              autocomplete="off"
            />
          </label>
          <button type="submit" class="export-button" disabled={full}>
            {copy.referenceNew}
          </button>
        </form>
      )}
      {selected && !archivedView && (
        <button type="button" class="export-button" onClick={onNewCard}>
          {copy.referenceCreate}
        </button>
      )}
      {(archivedView || anyArchived) && (
        <button
          type="button"
          class="export-button"
          data-reference-focus="toggle"
          aria-pressed={archivedView ? 'true' : 'false'}
          onClick={onToggle}
        >
          {archivedView ? copy.referenceActive : copy.referenceArchived}
        </button>
      )}
      {cards.length > 0 && (
        <details class="panel-section version-outline">
          <summary>{copy.referenceExport}</summary>
          <p class="version-description">{texts.exportNote}</p>
          <button
            type="button"
            class="export-button"
            disabled={exporting}
            aria-busy={exporting ? 'true' : undefined}
            onClick={onExport}
          >
            {texts.save}
          </button>
          {exportFailed && (
            <p class="panel-feedback" role="alert">
              {texts.exportFailed}
            </p>
          )}
        </details>
      )}
    </div>
  );
}

/** The panel as the main view's slot shows it: the card editor drives the rail's undo and redo. */
export function ReferenceCardsInSlot({ context }: { context: PanelContext }) {
  const { writer } = context.work;
  const onView = (view: EditorView | undefined) =>
    context.editor.setCardEditor(view, view ? writer.undoFor(view.state.facet(ySyncFacet).ytext) : undefined);
  return <ReferenceCardsPanel writer={writer} language={context.chrome.language} onView={onView} />;
}

export const referencesContent: PanelContent = {
  render: (context) => <ReferenceCardsInSlot context={context} />,
  key: (context) => context.work.library.activeId,
};
