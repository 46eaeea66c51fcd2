// What the export panel and the screenplay reading view share: the abort test and the code texts.
import type { CopyTexts } from '../../copy';

export const isAbort = (error: unknown) => error instanceof DOMException && error.name === 'AbortError';

const codeOf = (error: unknown) => (error instanceof Error ? error.message : '');

/** The panel's text for a failed export. */
export function documentFailure(error: unknown, copy: CopyTexts): string {
  switch (codeOf(error)) {
    case 'VELM_EXPORT_LIMIT':
      return copy.documentLimit;
    case 'VELM_EXPORT_CHARACTERS':
      return copy.documentCharacters;
    default:
      return copy.documentFailed;
  }
}

/** The reading view's text for a failed preparation. */
export function screenplayFailure(error: unknown, copy: CopyTexts): string {
  switch (codeOf(error)) {
    case 'VELM_SCREENPLAY_SYNTAX':
      return copy.screenplaySyntax;
    case 'VELM_EXPORT_LIMIT':
      return copy.screenplayLimit;
    case 'VELM_EXPORT_CHARACTERS':
      return copy.documentCharacters;
    default:
      return copy.documentFailed;
  }
}
