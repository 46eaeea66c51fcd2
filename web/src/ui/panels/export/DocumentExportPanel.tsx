// The export panel: the work as a Markdown, Word or Fountain file, and the printable screenplay.
import { useEffect, useRef, useState } from 'preact/hooks';
import { saveFile } from '../../../files/saveFile';
import { safeFileName } from '../../../files/safeFileName';
import { runExportWorker } from '../../../files/export/runExportWorker';
import type { WordLayout } from '../../../files/export/wordDocument';
import type { Writer } from '../../../model';
import type { Language } from '../../../shared/language';
import { CopyTable } from '../../copy';
import { documentFailure, isAbort } from './exportFeedback';
import { ScreenplayReadingView } from './ScreenplayReadingView';
import './export.css';

export const EXPORT_PANEL_TEXTS = {
  fr: {
    layout: 'Présentation Word',
    review: 'Relecture',
    reading: 'Lecture',
    reviewNote: 'Pages aérées pour annoter.',
    readingNote: 'Mise en page proche d’un livre.',
    done: 'Votre copie de lecture est prête.',
  },
  en: {
    layout: 'Word layout',
    review: 'Review',
    reading: 'Reading',
    reviewNote: 'Airy pages for annotations.',
    readingNote: 'A layout close to a book.',
    done: 'Your reading copy is ready.',
  },
} as const satisfies Record<Language, Record<string, string>>;

type DocumentFormat = 'markdown' | 'docx' | 'fountain';

const FORMATS: readonly { format: DocumentFormat; label: string; type: string; extension: string }[] = [
  { format: 'markdown', label: 'Markdown (.md)', type: 'text/markdown;charset=utf-8', extension: 'md' },
  {
    format: 'docx',
    label: 'Word (.docx)',
    type: 'application/vnd.openxmlformats-officedocument.wordprocessingml.document',
    extension: 'docx',
  },
  { format: 'fountain', label: 'Fountain (.fountain)', type: 'text/plain;charset=utf-8', extension: 'fountain' },
];

const LAYOUTS: readonly WordLayout[] = ['review', 'reading'];

export interface DocumentExportPanelProps {
  writer: Writer;
  language: Language;
}

export function DocumentExportPanel({ writer, language }: DocumentExportPanelProps) {
  const copy = CopyTable[language];
  const texts = EXPORT_PANEL_TEXTS[language];
  const [layout, setLayout] = useState<WordLayout>('review');
  const [busy, setBusy] = useState(false);
  const [done, setDone] = useState(false);
  const [feedback, setFeedback] = useState<string | undefined>(undefined);
  const running = useRef<AbortController | null>(null);

  // An export belongs to the Writer it started with; another work starts from idle.
  useEffect(
    () => () => {
      running.current?.abort();
      running.current = null;
      setBusy(false);
      setDone(false);
      setFeedback(undefined);
      setLayout('review');
    },
    [writer],
  );

  const exportAs = async ({ format, type, extension }: (typeof FORMATS)[number]) => {
    if (running.current) return;
    const controller = new AbortController();
    running.current = controller;
    const { signal } = controller;
    const chosenLayout = layout;
    setBusy(true);
    setFeedback(undefined);
    setDone(false);
    try {
      let saved: boolean;
      if (format === 'markdown') {
        saved = await saveFile(writer.export(), type, safeFileName(writer.work.title, extension), signal);
      } else {
        const manuscript = writer.manuscript();
        const bytes = await runExportWorker(manuscript, language, signal, format, format === 'docx' ? chosenLayout : 'review');
        saved = await saveFile(bytes, type, safeFileName(manuscript.title, extension), signal);
      }
      if (saved && !signal.aborted) setDone(true);
    } catch (error) {
      if (!signal.aborted && !isAbort(error)) setFeedback(documentFailure(error, copy));
    } finally {
      if (running.current === controller) {
        running.current = null;
        setBusy(false);
      }
    }
  };

  return (
    <div class="prose-panel document-export">
      <fieldset class="word-layout" disabled={busy}>
        <legend>{texts.layout}</legend>
        <div class="word-layout-choices">
          {LAYOUTS.map((value) => (
            <label key={value}>
              <input
                type="radio"
                name="word-layout"
                value={value}
                checked={layout === value}
                onChange={() => {
                  setLayout(value);
                  setDone(false);
                }}
              />
              {texts[value]}
            </label>
          ))}
        </div>
        <p class="word-layout-note">{layout === 'review' ? texts.reviewNote : texts.readingNote}</p>
      </fieldset>
      <fieldset class="document-formats">
        <legend>{copy.documentExport}</legend>
        <div class="panel-actions">
          {FORMATS.map((entry) => (
            <button key={entry.format} type="button" class="export-button" disabled={busy} onClick={() => void exportAs(entry)}>
              {entry.label}
            </button>
          ))}
        </div>
      </fieldset>
      <p class="document-warning">{copy.documentWarning}</p>
      {busy && (
        <p class="panel-feedback" role="status">
          {copy.documentPreparing}
        </p>
      )}
      {done && (
        <p class="panel-feedback" role="status">
          {texts.done}
        </p>
      )}
      {feedback && (
        <p class="panel-feedback" role="alert">
          {feedback}
        </p>
      )}
      <ScreenplayReadingView writer={writer} language={language} />
    </div>
  );
}
