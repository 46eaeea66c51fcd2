// Pages of 8000 UTF-16 code units over a run of parts, never splitting a surrogate pair.
import type { DifferencePart } from './difference';

export const PAGE_UNITS = 8000;

const totalLength = (parts: readonly DifferencePart[]) => parts.reduce((sum, part) => sum + part.text.length, 0);

/** The number of pages the parts span: their total length over 8000, rounded up. */
export const pageCount = (parts: readonly DifferencePart[]) => Math.ceil(totalLength(parts) / PAGE_UNITS);

/** The code unit at `position` of the joined parts, or -1 past the end. */
function unitAt(parts: readonly DifferencePart[], position: number): number {
  let start = 0;
  for (const part of parts) {
    if (position < start + part.text.length) return part.text.charCodeAt(position - start);
    start += part.text.length;
  }
  return -1;
}

/** A cut at `position`, moved back by one unit when it would fall between the halves of a pair. */
function cut(parts: readonly DifferencePart[], position: number): number {
  if (position <= 0) return 0;
  const unit = unitAt(parts, position);
  return unit >= 0xdc00 && unit <= 0xdfff ? position - 1 : position;
}

/** The parts of page `page` (from 0): each part's slice of the page's range, empty slices left out. */
export function pageOfParts<Part extends DifferencePart>(parts: readonly Part[], page: number): Part[] {
  const from = cut(parts, page * PAGE_UNITS);
  const to = cut(parts, (page + 1) * PAGE_UNITS);
  const out: Part[] = [];
  let start = 0;
  for (const part of parts) {
    const end = start + part.text.length;
    const low = Math.max(from, start);
    const high = Math.min(to, end);
    if (high > low) out.push({ ...part, text: part.text.slice(low - start, high - start) });
    start = end;
    if (start >= to) break;
  }
  return out;
}
