// The export worker's request and answer, shared by the worker and the page's client.
import type { ExportManuscript } from '../../shared/exportManuscript';
import type { Language } from '../../shared/language';
import type { WordLayout } from './wordDocument';

export type ExportFormat = 'docx' | 'fountain' | 'screenplay';

/** One request: the worker answers it once and is ended. */
export interface ExportRequest {
  manuscript: ExportManuscript;
  language: Language;
  format: ExportFormat;
  /** Read by the Word writer only. */
  layout: WordLayout;
}

/** The file, its buffer transferred, or the code the writer raised. */
export type ExportAnswer = { bytes: Uint8Array } | { error: string };

/** Largest file an answer may carry (64 MiB). */
export const EXPORT_ANSWER_LIMIT = 67_108_864;
/** Smallest answer of each format: a .docx holds at least its end record. */
export const EXPORT_ANSWER_MINIMUM: Readonly<Record<ExportFormat, number>> = { docx: 22, fountain: 1, screenplay: 1 };
/** Worker codes that reach the author as they are; every other one arrives as `VELM_EXPORT_FAILED`. */
export const EXPORT_PASSED_CODES: ReadonlySet<string> = new Set(['VELM_EXPORT_CHARACTERS', 'VELM_EXPORT_LIMIT', 'VELM_SCREENPLAY_SYNTAX']);
