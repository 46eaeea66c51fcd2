// The screenplay part of the export panel: the printable screenplay prepared in the export worker,
// checked, shown inside the workshop and saved as the very page that was prepared.
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { saveFile } from '../../../files/saveFile';
import { safeFileName } from '../../../files/safeFileName';
import { runExportWorker } from '../../../files/export/runExportWorker';
import { checkScreenplayPage, readingName, type CheckedScreenplayPage } from '../../../files/export/screenplayPage';
import type { Writer } from '../../../model';
import type { Language } from '../../../shared/language';
import { CopyTable } from '../../copy';
import { documentFailure, isAbort, screenplayFailure } from './exportFeedback';

interface PreparedPage extends CheckedScreenplayPage {
  bytes: Uint8Array;
  name: string;
}

export interface ScreenplayReadingViewProps {
  writer: Writer;
  language: Language;
}

const HTML_TYPE = 'text/html;charset=utf-8';

export function ScreenplayReadingView({ writer, language }: ScreenplayReadingViewProps) {
  const copy = CopyTable[language];
  const [busy, setBusy] = useState(false);
  const [page, setPage] = useState<PreparedPage | undefined>(undefined);
  const [feedback, setFeedback] = useState<string | undefined>(undefined);
  const running = useRef<AbortController | null>(null);
  const readButton = useRef<HTMLButtonElement>(null);
  const dialog = useRef<HTMLElement>(null);
  // The element that had the focus when the page was asked for, so the focus follows only the author's own move.
  const focusSource = useRef<Element | null>(null);
  const returnFocus = useRef(false);

  const abort = () => {
    running.current?.abort();
    running.current = null;
  };

  useEffect(
    () => () => {
      abort();
      setBusy(false);
      setPage(undefined);
      setFeedback(undefined);
    },
    [writer],
  );

  useLayoutEffect(() => {
    const active = document.activeElement;
    const source = focusSource.current;
    const stillThere = active === source || active === null || active === document.body;
    if (page && source && stillThere) dialog.current?.querySelector<HTMLElement>('button')?.focus();
    focusSource.current = null;
    if (returnFocus.current && !page) {
      returnFocus.current = false;
      readButton.current?.focus();
    }
  }, [page]);

  const prepare = async () => {
    if (running.current) return;
    const controller = new AbortController();
    running.current = controller;
    const { signal } = controller;
    focusSource.current = document.activeElement;
    setBusy(true);
    setFeedback(undefined);
    setPage(undefined);
    try {
      const manuscript = writer.manuscript();
      const bytes = await runExportWorker(manuscript, language, signal, 'screenplay');
      const checked = checkScreenplayPage(bytes);
      if (!signal.aborted) setPage({ ...checked, bytes, name: readingName(manuscript.title) });
    } catch (error) {
      if (!signal.aborted && !isAbort(error)) setFeedback(screenplayFailure(error, copy));
    } finally {
      if (running.current === controller) {
        running.current = null;
        setBusy(false);
      }
    }
  };

  const download = async () => {
    if (!page || running.current) return;
    const controller = new AbortController();
    running.current = controller;
    setFeedback(undefined);
    try {
      await saveFile(page.bytes, HTML_TYPE, safeFileName(page.name, 'html'), controller.signal);
    } catch (error) {
      if (!controller.signal.aborted && !isAbort(error)) setFeedback(documentFailure(new Error('VELM_EXPORT_FAILED'), copy));
    } finally {
      if (running.current === controller) running.current = null;
    }
  };

  const close = () => {
    abort();
    returnFocus.current = true;
    setPage(undefined);
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== 'Escape') return;
    event.stopPropagation();
    event.preventDefault();
    close();
  };

  return (
    <div class="screenplay-reading-view">
      <button ref={readButton} type="button" class="export-button" disabled={busy} onClick={() => void prepare()}>
        {busy ? copy.documentPreparing : copy.screenplayRead}
      </button>
      {feedback && (
        <p class="panel-feedback" role="alert">
          {feedback}
        </p>
      )}
      {page && (
        <section ref={dialog} class="inline-action screenplay-dialog" aria-label={copy.screenplayRead} onKeyDown={onKeyDown}>
          <style>{page.style}</style>
          <div class="screenplay-toolbar">
            <p>{copy.screenplayCopy}</p>
            <button type="button" class="export-button" onClick={() => void download()}>
              {copy.screenplayDownload}
            </button>
            <button type="button" class="export-button" onClick={close}>
              {copy.close}
            </button>
          </div>
          {/* Checked to hold only text markup with class attributes before it is kept. */}
          <div class="screenplay-reading" dangerouslySetInnerHTML={{ __html: page.paper }} />
        </section>
      )}
    </div>
  );
}
