// The previous/next navigation under a paged text. A page button that holds the focus and leads to
// the first or last page is disabled there, so the focus moves on to the other button.
import { useEffect, useRef } from 'preact/hooks';
import type { CopyTexts } from '../../copy';

export interface PageNavigationProps {
  copy: CopyTexts;
  label: string;
  page: number;
  count: number;
  onPage(page: number): void;
}

export function PageNavigation({ copy, label, page, count, onPage }: PageNavigationProps) {
  const previous = useRef<HTMLButtonElement>(null);
  const next = useRef<HTMLButtonElement>(null);
  const pendingFocus = useRef<HTMLButtonElement | null>(null);
  useEffect(() => {
    const target = pendingFocus.current;
    pendingFocus.current = null;
    if (target && !target.disabled) target.focus();
  });
  const go = (event: Event, to: number) => {
    const held = document.activeElement === event.currentTarget;
    if (held && to === 0) pendingFocus.current = next.current;
    else if (held && to === count - 1) pendingFocus.current = previous.current;
    onPage(to);
  };
  return (
    <nav class="difference-pages" aria-label={label}>
      <button type="button" ref={previous} disabled={page === 0} onClick={(event) => go(event, page - 1)}>
        {copy.previousPage}
      </button>
      <span role="status">{`${page + 1} / ${count}`}</span>
      <button type="button" ref={next} disabled={page >= count - 1} onClick={(event) => go(event, page + 1)}>
        {copy.nextPage}
      </button>
    </nav>
  );
}
