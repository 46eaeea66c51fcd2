import { describe, expect, it } from 'vitest';
import { CopyTable } from '../../copy';
import { documentFailure, isAbort, screenplayFailure } from './exportFeedback';

const copy = CopyTable.fr;

describe('export failure texts', () => {
  it.each([
    ['VELM_EXPORT_LIMIT', copy.documentLimit, copy.screenplayLimit],
    ['VELM_EXPORT_CHARACTERS', copy.documentCharacters, copy.documentCharacters],
    ['VELM_SCREENPLAY_SYNTAX', copy.documentFailed, copy.screenplaySyntax],
    ['VELM_EXPORT_FAILED', copy.documentFailed, copy.documentFailed],
    ['VELM_EXPORT_BUSY', copy.documentFailed, copy.documentFailed],
  ])('shows %s in the panel and in the reading view', (code, panel, reading) => {
    expect(documentFailure(new Error(code), copy)).toBe(panel);
    expect(screenplayFailure(new Error(code), copy)).toBe(reading);
  });

  it('takes only an AbortError for an abort', () => {
    expect(isAbort(new DOMException('x', 'AbortError'))).toBe(true);
    expect(isAbort(new Error('AbortError'))).toBe(false);
    expect(documentFailure('VELM_EXPORT_LIMIT', copy)).toBe(copy.documentFailed);
  });
});
