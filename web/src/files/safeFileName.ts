// Default file names made from a title: safe on every desktop file system and at most 160 UTF-8 bytes.

/** Longest default name, in UTF-8 bytes, the extension and its dot included. */
export const MAX_FILE_NAME_BYTES = 160;

/** The fixed default names of the files that are not named after a title. */
export const DEFAULT_FILE_NAMES = {
  references: 'references.json',
  workCopy: 'manuscrit.velm',
  workshopCopy: 'atelier.velmworkshop',
  genesisSeal: 'manuscrit.velmgen',
  sealedManuscript: 'manuscrit.md',
  recoveryReader: { fr: 'VELM-lecteur.html', en: 'VELM-reader.html' },
} as const;

const FALLBACK_STEM = 'manuscrit';

// White space as the name rules see it, with U+0085 beside it.
const SPACE = '\\t\\n\\v\\f\\r \\u00a0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f\\u205f\\u3000\\ufeff\\u0085';
const LEADING_SPACE = new RegExp(`^[${SPACE}]+`);
const TRAILING_DOTS_AND_SPACE = new RegExp(`[.${SPACE}]+$`);
/** The nine characters no file system takes, and the C0 and C1 controls. */
export const FORBIDDEN_FILE_NAME_CHARACTERS = /[<>:"/\\|?*\u0000-\u001f\u007f-\u009f]/g;

function utf8Length(codePoint: number): number {
  if (codePoint < 0x80) return 1;
  if (codePoint < 0x800) return 2;
  if (codePoint < 0x10000) return 3; // a lone surrogate is written as U+FFFD, also 3 bytes
  return 4;
}

/**
 * A default file name from `title` and `extension` (ASCII, without its dot): the title trimmed, its
 * forbidden characters and runs of dots replaced by "_", cut on a code point boundary so that the
 * whole name stays within 160 UTF-8 bytes; "manuscrit" when nothing is left.
 */
export function safeFileName(title: string, extension: string): string {
  let stem = title
    .replace(LEADING_SPACE, '')
    .replace(FORBIDDEN_FILE_NAME_CHARACTERS, '_')
    .replace(/\.{2,}/g, '_')
    .replace(TRAILING_DOTS_AND_SPACE, '');
  const budget = MAX_FILE_NAME_BYTES - 1 - extension.length;
  let bytes = 0;
  let kept = '';
  for (const character of stem) {
    bytes += utf8Length(character.codePointAt(0)!);
    if (bytes > budget) break;
    kept += character;
  }
  stem = kept.replace(TRAILING_DOTS_AND_SPACE, '');
  return `${stem || FALLBACK_STEM}.${extension}`;
}
