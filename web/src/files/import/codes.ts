// What a manuscript import refuses, and the limits behind the refusals.

/** A file, text, part, chapter, scene, paragraph or style count past its limit, or a heading out of bounds. */
export const IMPORT_SIZE = 'VELM_IMPORT_SIZE';
/** A file name without one of the four extensions. */
export const IMPORT_FORMAT = 'VELM_IMPORT_FORMAT';
/** A blank text, a NUL, no scene, a damaged or foreign Word file. */
export const IMPORT_CONTENT = 'VELM_IMPORT_CONTENT';
/** Word content that cannot be carried over faithfully. */
export const IMPORT_UNSUPPORTED = 'VELM_IMPORT_UNSUPPORTED';
/** The webview has no raw-deflate decompression stream. */
export const IMPORT_BROWSER = 'VELM_IMPORT_BROWSER';

/** Bytes of a chosen file, whatever its format; also each extracted Word part's bytes and units. */
export const IMPORT_FILE_LIMIT = 8_388_608;
/** UTF-16 units of a decoded text file, and of a Word document's paragraph texts. */
export const IMPORT_TEXT_LIMIT = 2_000_000;

export const importFailure = (code: string) => new Error(code);
