// A saved moment's text, 8000 units a page.
import { useMemo, useState } from 'preact/hooks';
import type { Language } from '../../../shared/language';
import { CopyTable } from '../../copy';
import { PageNavigation } from './PageNavigation';
import { pageCount, pageOfParts } from './pages';

export interface HistoryTextPagerProps {
  text: string;
  language: Language;
}

export function HistoryTextPager({ text, language }: HistoryTextPagerProps) {
  const copy = CopyTable[language];
  const [shown, setShown] = useState({ text, page: 0 });
  const parts = useMemo(() => [{ kind: 'equal' as const, text }], [text]);
  const count = Math.max(1, pageCount(parts));
  // A new text starts again on its first page; a page past the end is held at the last one.
  const page = shown.text === text ? Math.min(shown.page, count - 1) : 0;
  const pageText = pageOfParts(parts, page)[0]?.text ?? '';
  return (
    <div class="history-text">
      <div class="version-text" tabIndex={0} aria-label={copy.historyText}>
        {pageText === '' ? <p class="empty-scene">{copy.emptyScene}</p> : pageText}
      </div>
      {count > 1 && (
        <PageNavigation copy={copy} label={copy.historyTextPages} page={page} count={count} onPage={(to) => setShown({ text, page: to })} />
      )}
    </div>
  );
}
