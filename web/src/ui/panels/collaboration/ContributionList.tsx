// One scene's signed contributions, 20 a page, as this device verifies them; the timeline shows a saved
// moment's with the same list in its historical form.
import { memo } from 'preact/compat';
import { useCallback, useLayoutEffect, useRef, useState } from 'preact/hooks';
import type { ContributionListing, ListedContribution, Writer } from '../../../model';
import type { Language } from '../../../shared/language';
import { CopyTable } from '../../copy';
import { authorToken, contributionPage } from './contributionPages';

const HISTORICAL: Readonly<Record<Language, string>> = { fr: 'État du moment choisi', en: 'State at the selected moment' };
const MOMENT_UNAVAILABLE: Readonly<Record<Language, string>> = {
  fr: 'Apports indisponibles pour ce moment.',
  en: 'Contributions unavailable for this moment.',
};
const SIGNING_KEY: Readonly<Record<Language, string>> = { fr: 'Clé de signature', en: 'Signing key' };

type PageButton = 'previous' | 'next';

export interface ContributionListProps {
  result: ContributionListing | null;
  sceneId: string;
  language: Language;
  checking: boolean;
  failed: boolean;
  retry?: () => void;
  historical?: boolean;
  level?: 2 | 3;
  onPassage?: (listed: ListedContribution) => void;
  /** Id of the page's first entry, or null for the first page. */
  anchor?: string | null;
  onPage?: (anchor: string | null, button: HTMLButtonElement) => void;
}

// Made once per language: a formatter costs far more than a date it formats.
const dateFormats = new Map<Language, Intl.DateTimeFormat>();

function ContributionDate({ at, language }: { at: number; language: Language }) {
  const date = new Date(at);
  let format = dateFormats.get(language);
  if (!format) {
    format = new Intl.DateTimeFormat(language, { dateStyle: 'medium', timeStyle: 'short' });
    dateFormats.set(language, format);
  }
  const text = format.format(date);
  return <time dateTime={date.toISOString()}>{text}</time>;
}

interface ItemProps {
  listed: ListedContribution;
  language: Language;
  checking: boolean;
  failed: boolean;
  historical: boolean;
  onPassage?: (listed: ListedContribution) => void;
}

// Typing re-renders the list at every key: an entry whose own facts did not change is left as drawn.
const ContributionItem = memo(function ContributionItem({ listed, language, checking, failed, historical, onPassage }: ItemProps) {
  const copy = CopyTable[language];
  const { entry, fingerprint } = listed;
  const passage = listed.passage ?? null;
  const passageState = checking ? copy.signedStateChecking : passage === null ? copy.passageMissing : passage.current ? copy.passageCurrent : copy.passageChanged;
  const state = checking ? copy.signedStateChecking : listed.current ? (historical ? HISTORICAL[language] : copy.signedStateCurrent) : copy.signedStateChanged;
  return (
    <li class="contribution">
      <p class="contributor">
        <span class="author-token" aria-hidden="true">
          {authorToken(entry.name, language)}
        </span>
        <span class="contributor-identity">
          {entry.name}
          {listed.own && ` · ${copy.you}`}
          <details class="version-outline">
            <summary>Signature</summary>
            <code class="key-fingerprint" title={fingerprint} aria-label={`${SIGNING_KEY[language]} ${fingerprint}`}>
              {fingerprint}
            </code>
          </details>
        </span>
      </p>
      <strong class="contribution-kind">{copy.contributionKinds[entry.kind]}</strong>
      {entry.version === 2 && entry.passage && (
        <>
          <blockquote class="passage-quote">{entry.passage.quote}</blockquote>
          <p class="passage-state">{passageState}</p>
          {onPassage && !historical && (
            <button type="button" class="add-chapter find-passage" disabled={checking || failed || passage === null} onClick={() => onPassage(listed)}>
              {copy.findPassage}
            </button>
          )}
        </>
      )}
      {entry.body !== '' && <p class="contribution-body">{entry.body}</p>}
      <p class="signature-state">{`${copy.signatureChecked} · ${state}`}</p>
      <ContributionDate at={entry.createdAt} language={language} />
    </li>
  );
});

export function ContributionList(props: ContributionListProps) {
  const { result, sceneId, language, checking, failed, retry, historical = false, level = 2, onPassage, anchor = null, onPage } = props;
  const copy = CopyTable[language];
  const section = useRef<HTMLElement>(null);
  // One callback for the list's life, calling the latest onPassage, so the entries stay memoized.
  const latest = useRef(onPassage);
  latest.current = onPassage;
  const findPassage = useCallback((listed: ListedContribution) => latest.current?.(listed), []);
  const page = contributionPage(result?.entries ?? [], sceneId, anchor);
  const Heading = level === 2 ? 'h2' : 'h3';

  let line: { text: string; role: 'status' | 'alert' } | null = null;
  if (checking) line = { text: copy.signedStateChecking, role: 'status' };
  else if (failed) line = { text: copy.workContributionsUnavailable, role: 'alert' };
  else if (result === null) line = { text: MOMENT_UNAVAILABLE[language], role: 'alert' };
  else if (result.invalid > 0) line = { text: copy.invalidContribution, role: 'alert' };
  const empty = !checking && !failed && result !== null && page.entries.length === 0;

  const blocked = checking || failed || !onPage;
  const pageButton = (kind: PageButton, label: string, target: string | null | undefined) => (
    <button
      type="button"
      data-contribution-page={kind}
      disabled={blocked || target === undefined}
      onClick={(event) => target !== undefined && onPage?.(target, event.currentTarget)}
    >
      {label}
    </button>
  );

  return (
    <section class="contribution-list" tabIndex={-1} aria-label={copy.contributions} ref={section}>
      <Heading class="panel-section-title">{copy.contributions}</Heading>
      {historical && <p class="contribution-moment">{HISTORICAL[language]}</p>}
      {line && (
        <p class="panel-feedback" role={line.role}>
          {line.text}
        </p>
      )}
      {!checking && failed && retry && (
        <button
          type="button"
          onClick={() => {
            section.current?.focus();
            retry();
          }}
        >
          {copy.retry}
        </button>
      )}
      {empty && (
        <p class="panel-feedback" role="status">
          {copy.noContribution}
        </p>
      )}
      {page.entries.length > 0 && (
        <ol class="contributions" start={page.start + 1}>
          {page.entries.map((listed) => (
            <ContributionItem
              key={listed.entry.id}
              listed={listed}
              language={language}
              checking={checking}
              failed={failed}
              historical={historical}
              onPassage={onPassage && findPassage}
            />
          ))}
        </ol>
      )}
      {page.all.length > 20 && (
        <>
          <p class="contribution-range" role="status">
            {`${copy.contributions} · ${page.start + 1}–${page.start + page.entries.length} / ${page.all.length}`}
          </p>
          <nav class="difference-pages contribution-pages" aria-label={copy.contributions}>
            {pageButton('previous', copy.previousPage, page.previous)}
            {pageButton('next', copy.nextPage, page.next)}
          </nav>
        </>
      )}
    </section>
  );
}

export interface PagedContributionListProps extends Omit<ContributionListProps, 'anchor' | 'onPage'> {
  /** What the page belongs to: a new owner or scene starts again at the first page. */
  owner: Writer | object;
}

interface PageState {
  owner: object;
  scene: string;
  anchor: string | null;
}

/** The contribution list with its own page; the focus follows the page buttons. */
export function PagedContributionList({ owner, ...props }: PagedContributionListProps) {
  const [state, setState] = useState<PageState>({ owner, scene: props.sceneId, anchor: null });
  const moved = useRef<{ kind: PageButton | null; list: HTMLElement | null } | null>(null);
  const anchor = state.owner === owner && state.scene === props.sceneId ? state.anchor : null;
  const onPage = (next: string | null, button: HTMLButtonElement) => {
    const focused = document.activeElement === button;
    moved.current = focused ? { kind: button.dataset.contributionPage as PageButton, list: button.closest('section') } : null;
    setState({ owner, scene: props.sceneId, anchor: next });
  };
  useLayoutEffect(() => {
    const focus = moved.current;
    moved.current = null;
    if (!focus?.list) return;
    const buttons = [...focus.list.querySelectorAll<HTMLButtonElement>('button[data-contribution-page]')];
    const same = buttons.find((button) => button.dataset.contributionPage === focus.kind && !button.disabled);
    (same ?? buttons.find((button) => !button.disabled) ?? focus.list).focus();
  }, [state]);
  return <ContributionList {...props} anchor={anchor} onPage={onPage} />;
}
