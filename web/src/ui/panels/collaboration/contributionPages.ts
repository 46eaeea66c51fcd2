// Pages of one scene's contributions: 20 entries from an anchor entry, with the anchors of the pages
// before and after.
import type { ListedContribution } from '../../../model';

export const CONTRIBUTION_PAGE_SIZE = 20;

export interface ContributionPage {
  /** The scene's entries, in listing order. */
  all: ListedContribution[];
  /** Index of the page's first entry. */
  start: number;
  entries: ListedContribution[];
  /** Absent on the first page; null leads to the first page, else the id of its first entry. */
  previous?: string | null;
  next?: string;
}

export function contributionPage(entries: readonly ListedContribution[], sceneId: string, anchor: string | null): ContributionPage {
  const all = entries.filter((listed) => listed.entry.sceneId === sceneId);
  const found = anchor === null ? -1 : all.findIndex((listed) => listed.entry.id === anchor);
  const start = Math.max(found, 0);
  const page: ContributionPage = { all, start, entries: all.slice(start, start + CONTRIBUTION_PAGE_SIZE) };
  if (start > 0) page.previous = start <= CONTRIBUTION_PAGE_SIZE ? null : all[start - CONTRIBUTION_PAGE_SIZE].entry.id;
  const next = all[start + CONTRIBUTION_PAGE_SIZE];
  if (next) page.next = next.entry.id;
  return page;
}

/** The two first code points of a name, upper-cased in the interface language. */
export const authorToken = (name: string, language: string) => [...name].slice(0, 2).join('').toLocaleUpperCase(language);

/** A participant's id as the 8 hexadecimal digits its presence name ends with. */
export const sessionDigits = (id: number) => (id >>> 0).toString(16).padStart(8, '0');

/** A participant's name without the suffix " · " + its own session digits. */
export function participantName(name: string, id: number): string {
  const suffix = ` · ${sessionDigits(id)}`;
  return name.endsWith(suffix) ? name.slice(0, -suffix.length) : name;
}
