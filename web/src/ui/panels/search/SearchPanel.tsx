// The search of the open work: a query over the active scenes, paged results that open a match in
// the editor, and a replacement of every match after a preview. It is the panel "search" and also
// sits inline at the top of the plan.
import type { RefObject } from 'preact';
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { REPLACEMENT_TEXT_LIMIT, SEARCH_QUERY_LIMIT, type SearchItem, type Writer } from '../../../model';
import type { Language } from '../../../shared/language';
import { CopyTable, type CopyTexts } from '../../copy';
import {
  PREVIEW_PAGE,
  RESULT_PAGE,
  replaceable,
  runSearch,
  useReplacement,
  useSearchResults,
  useWriterFacts,
  type Replacement,
  type SearchResults,
  type SearchRunner,
} from './searchHooks';
import './search.css';

export const SEARCH_PANEL_TEXTS = {
  fr: {
    query: 'Texte à rechercher',
    placeholder: 'Rechercher dans l’ouvrage',
    emptyQuery: 'Saisissez un mot ou un passage pour le retrouver dans les scènes actives.',
    searching: 'Recherche des passages…',
    results: 'Passages trouvés',
    previewing: 'Préparation des remplacements…',
    applying: 'Enregistrement des remplacements…',
    cutNote: 'occurrences coupent un caractère composé (émoji, drapeau, syllabe) : elles restent telles quelles.',
    cutItem: 'laissée telle quelle',
  },
  en: {
    query: 'Text to find',
    placeholder: 'Search this work',
    emptyQuery: 'Enter a word or passage to find it in the active scenes.',
    searching: 'Finding passages…',
    results: 'Matching passages',
    previewing: 'Preparing replacements…',
    applying: 'Saving replacements…',
    cutNote: 'occurrences cut a combined character (emoji, flag, syllable): they are left as they are.',
    cutItem: 'left as it is',
  },
} as const satisfies Record<Language, Record<string, string>>;

type PanelTexts = (typeof SEARCH_PANEL_TEXTS)[Language];

export interface SearchPanelProps {
  writer: Writer;
  language: Language;
  /** Opens a match; `revision` is the Writer's changeId when it was found. */
  onSelect(item: SearchItem, revision: number): void;
  /** Inside the plan panel rather than the panel "search". */
  inline: boolean;
  /** The walk to run; the workshop's own by default. */
  search?: SearchRunner;
}

type Side = 'previous' | 'next';

export function SearchPanel({ writer, language, onSelect, inline, search = runSearch }: SearchPanelProps) {
  const copy = CopyTable[language];
  const texts = SEARCH_PANEL_TEXTS[language];
  const facts = useWriterFacts(writer);
  const [query, setQuery] = useState('');
  const [caseSensitive, setCaseSensitive] = useState(false);
  const [replacementText, setReplacementText] = useState('');
  const results = useSearchResults(writer, query, caseSensitive, facts.changeId, search);
  const replacement = useReplacement(
    writer,
    facts,
    { query, caseSensitive, replacement: replacementText, label: copy.beforeReplacement },
    search,
  );
  const queryField = useRef<HTMLInputElement>(null);
  const previousButton = useRef<HTMLButtonElement>(null);
  const nextButton = useRef<HTMLButtonElement>(null);
  const pageFocus = useRef<{ key: string; side: Side } | null>(null);

  useEffect(() => {
    if (!inline) queryField.current?.focus();
  }, []);

  // A page button that held the focus hands it on once its page (or a failure) arrives.
  useLayoutEffect(() => {
    const memory = pageFocus.current;
    if (!memory) return;
    if (memory.key !== results.key) {
      pageFocus.current = null;
      return;
    }
    if (!results.page && !results.failed) return;
    const pressed = memory.side === 'previous' ? previousButton.current : nextButton.current;
    const active = document.activeElement;
    pageFocus.current = null;
    if (active !== pressed && active !== document.body && active !== null) return;
    const other = memory.side === 'previous' ? nextButton.current : previousButton.current;
    const target = [pressed, other].find((button) => button && button.isConnected && !button.disabled) ?? queryField.current;
    if (target && !target.closest('[inert]')) target.focus();
  });

  const busy = replacement.phase !== null || (query !== '' && !results.page && !results.failed);
  const locked = replacement.phase !== null;
  const edit = (change: () => void) => {
    change();
    replacement.reset();
  };
  const turnPage = (side: Side, event: Event) => {
    const target = side === 'previous' ? null : results.page?.next ?? null;
    if (event.currentTarget === document.activeElement) {
      pageFocus.current = { key: side === 'previous' ? results.keyFor(results.previousCursor) : results.keyFor(target), side };
    }
    if (side === 'previous') results.previous();
    else results.next();
  };
  const showResults = !replacement.preview;
  const classes = ['work-search', inline && 'inline-search', query !== '' && 'has-query'].filter(Boolean).join(' ');

  return (
    <div class={classes} aria-busy={busy ? 'true' : 'false'}>
      <label class="search-query">
        <span class={inline ? 'search-label sr-only' : 'search-label'}>{texts.query}</span>
        <input
          ref={queryField}
          type="search"
          name="search-query"
          value={query}
          maxLength={SEARCH_QUERY_LIMIT}
          autocomplete="off"
          placeholder={texts.placeholder}
          disabled={locked}
          onInput={(event) => edit(() => setQuery(event.currentTarget.value))}
        />
      </label>
      <label class="search-case">
        <input
          type="checkbox"
          checked={caseSensitive}
          disabled={locked}
          onChange={(event) => edit(() => setCaseSensitive(event.currentTarget.checked))}
        />
        {copy.matchCase}
      </label>
      <SearchStatus query={query} results={results} copy={copy} texts={texts} />
      {showResults && (
        <SearchResultList
          results={results}
          copy={copy}
          texts={texts}
          onSelect={onSelect}
          previousButton={previousButton}
          nextButton={nextButton}
          onTurn={turnPage}
        />
      )}
      <details class="search-replace">
        <summary>{copy.replace}</summary>
        <label class="search-replacement">
          <span>{copy.replaceWith}</span>
          <input
            type="text"
            name="search-replacement"
            value={replacementText}
            maxLength={REPLACEMENT_TEXT_LIMIT}
            autocomplete="off"
            disabled={locked}
            onInput={(event) => edit(() => setReplacementText(event.currentTarget.value))}
          />
        </label>
        <p class="panel-note">{copy.replaceNote}</p>
        <div class="panel-actions">
          <button type="button" class="replace-preview" disabled={locked || query === ''} onClick={() => replacement.startPreview()}>
            {copy.replacePreview}
          </button>
        </div>
        <ReplacementStatus replacement={replacement} copy={copy} texts={texts} />
        {replacement.preview && <ReplacementPreview replacement={replacement} replacementText={replacementText} copy={copy} texts={texts} />}
      </details>
    </div>
  );
}

interface StatusProps {
  query: string;
  results: SearchResults;
  copy: CopyTexts;
  texts: PanelTexts;
}

function SearchStatus({ query, results, copy, texts }: StatusProps) {
  if (results.failed) {
    return (
      <p class="panel-feedback" role="alert">
        {copy.searchFailed}
      </p>
    );
  }
  let line: string;
  if (query === '') line = texts.emptyQuery;
  else if (!results.page) line = texts.searching;
  else if (results.page.items.length === 0) line = copy.searchEmpty;
  else {
    const first = RESULT_PAGE * results.depth + 1;
    line = `${texts.results} · ${first}–${first + results.page.items.length - 1}`;
  }
  return (
    <p class="panel-feedback" role="status">
      {line}
    </p>
  );
}

interface ResultListProps {
  results: SearchResults;
  copy: CopyTexts;
  texts: PanelTexts;
  onSelect(item: SearchItem, revision: number): void;
  previousButton: RefObject<HTMLButtonElement | null>;
  nextButton: RefObject<HTMLButtonElement | null>;
  onTurn(side: Side, event: Event): void;
}

function SearchResultList({ results, copy, texts, onSelect, previousButton, nextButton, onTurn }: ResultListProps) {
  const page = results.page;
  return (
    <>
      {page && page.items.length > 0 && (
        <>
          <h3 class="search-results-heading">{texts.results}</h3>
          <ol class="version-list search-results">
            {page.items.map((item) => (
              <li key={`${item.sceneId}:${item.from}`}>
                <button type="button" onClick={() => onSelect(item, page.revision)}>
                  <strong>{item.title}</strong> <small>{item.chapter}</small>
                  <span class="contribution-body">{item.excerpt}</span>
                </button>
              </li>
            ))}
          </ol>
        </>
      )}
      {(results.depth > 0 || page?.next) && (
        <nav class="difference-pages" aria-label={copy.search}>
          <button type="button" ref={previousButton} disabled={results.depth === 0} onClick={(event) => onTurn('previous', event)}>
            {copy.previousPage}
          </button>
          <button type="button" ref={nextButton} disabled={!page?.next} onClick={(event) => onTurn('next', event)}>
            {copy.nextPage}
          </button>
        </nav>
      )}
    </>
  );
}

interface ReplacementProps {
  replacement: Replacement;
  copy: CopyTexts;
  texts: PanelTexts;
}

function ReplacementStatus({ replacement, copy, texts }: ReplacementProps) {
  let line: string | null = null;
  let alert = false;
  if (replacement.phase === 'preview') line = texts.previewing;
  else if (replacement.phase === 'apply') line = texts.applying;
  else if (replacement.message === 'changed') line = copy.replaceChanged;
  else if (replacement.message === 'limit') line = copy.replaceLimit;
  else if (replacement.message === 'failed') [line, alert] = [copy.replaceFailed, true];
  else if (replacement.message === 'done') line = `${replacement.count} · ${copy.replaceDone}`;
  else if (replacement.message === 'notSaved') [line, alert] = [copy.replaceNotSaved, true];
  else if (replacement.stale) line = copy.replaceChanged;
  if (line === null) return null;
  return (
    <p class="panel-feedback replacement-status" role={alert ? 'alert' : 'status'}>
      {line}
    </p>
  );
}

function ReplacementPreview({ replacement, replacementText, copy, texts }: ReplacementProps & { replacementText: string }) {
  const preview = replacement.preview!;
  const kept = replaceable(preview.items);
  const cut = preview.items.length - kept.length;
  const pages = Math.max(1, Math.ceil(preview.items.length / PREVIEW_PAGE));
  const page = Math.min(replacement.previewPage, pages - 1);
  const shown = preview.items.slice(page * PREVIEW_PAGE, (page + 1) * PREVIEW_PAGE);
  const locked = replacement.phase !== null;
  return (
    <section class="replacement-preview" aria-labelledby="replacement-preview-heading">
      <h3 id="replacement-preview-heading">{copy.replacePreview}</h3>
      <p class="replacement-count">{kept.length > 0 ? `${kept.length} · ${copy.replaceCount}` : copy.replaceEmpty}</p>
      {cut > 0 && <p class="panel-note replacement-cut-note">{`${cut} ${texts.cutNote}`}</p>}
      <ol class="version-list">
        {shown.map((item) => (
          <li key={`${item.sceneId}:${item.from}`} class={item.cutsGrapheme ? 'replacement-cut' : undefined}>
            <strong>{item.title}</strong> <small>{item.chapter}</small>
            <span class="contribution-body">{item.excerpt}</span>
            <span class="replacement-change">
              <del>{item.text}</del>
              {' → '}
              {item.cutsGrapheme ? <em>{texts.cutItem}</em> : replacementText === '' ? copy.replaceDeletion : <ins>{replacementText}</ins>}
            </span>
          </li>
        ))}
      </ol>
      {preview.items.length > PREVIEW_PAGE && (
        <nav class="difference-pages" aria-label={copy.replacePreview}>
          <button type="button" disabled={locked || page === 0} onClick={() => replacement.setPreviewPage(page - 1)}>
            {copy.previousPage}
          </button>
          <button type="button" disabled={locked || page >= pages - 1} onClick={() => replacement.setPreviewPage(page + 1)}>
            {copy.nextPage}
          </button>
        </nav>
      )}
      <div class="replacement-actions panel-actions">
        <button type="button" onClick={() => replacement.cancel()} disabled={locked}>
          {copy.cancel}
        </button>
        <button type="button" class="replace-confirm" disabled={locked || kept.length === 0} onClick={() => replacement.confirm()}>
          {copy.replaceConfirm}
        </button>
      </div>
    </section>
  );
}
