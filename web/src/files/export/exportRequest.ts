// What the export worker does with one request, apart from the worker's own messaging.
import { isRecord } from '../../shared/validators';
import type { ExportManuscript } from '../../shared/exportManuscript';
import type { Language } from '../../shared/language';
import { writeFountainDocument } from './fountainDocument';
import type { ExportAnswer } from './messages';
import { writeScreenplayDocument } from './screenplay/screenplayDocument';
import { writeWordDocument, type WordLayout } from './wordDocument';

/**
 * The answer to one request: "screenplay" goes to the screenplay writer, "fountain" to the Fountain
 * writer, any other format to the Word writer. A writer's failure becomes {error: its code}; the writers check the manuscript, language
 * and layout themselves.
 */
export function answerExportRequest(request: unknown): ExportAnswer {
  try {
    if (!isRecord(request)) throw new Error('VELM_EXPORT_FAILED');
    const manuscript = request.manuscript as ExportManuscript;
    const language = request.language as Language;
    switch (request.format) {
      case 'screenplay':
        return { bytes: writeScreenplayDocument(manuscript, language) };
      case 'fountain':
        return { bytes: writeFountainDocument(manuscript) };
      default:
        return { bytes: writeWordDocument(manuscript, language, request.layout as WordLayout) };
    }
  } catch (error) {
    return { error: error instanceof Error ? error.message : 'VELM_EXPORT_FAILED' };
  }
}
