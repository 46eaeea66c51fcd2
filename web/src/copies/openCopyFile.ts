// Opening a copy file the author chose: its first bytes say whether it holds one work or a whole library.
import { WORK_COPY_BYTES, WORK_COPY_MAGIC, LEGACY_WORK_COPY_MAGIC, openWorkCopy, type DecodedWorkCopy } from './workCopy';
import { WORKSHOP_COPY_BYTES, WORKSHOP_COPY_MAGIC, openWorkshopCopy, type DecodedWorkshopCopy } from './workshopCopy';

/** An opened copy file: one work, or a library. */
export type OpenedCopy = { kind: 'work'; archive: DecodedWorkCopy } | { kind: 'library'; workshop: DecodedWorkshopCopy };

const latin1 = new TextDecoder('latin1');

/**
 * Opens `file` with `code`, trimmed of surrounding whitespace. Sizes are checked before the file is read:
 * above 134,217,728 bytes `VELM_WORKSHOP_TOO_LARGE`, a work copy above 33,554,432 bytes
 * `VELM_ARCHIVE_TOO_LARGE`; a file that is no copy is `VELM_INVALID_ARCHIVE`. The decoders' failures and
 * the signal's reason pass through.
 */
export async function openCopyFile(file: Blob, code: string, signal?: AbortSignal): Promise<OpenedCopy> {
  signal?.throwIfAborted();
  if (file.size > WORKSHOP_COPY_BYTES) throw new Error('VELM_WORKSHOP_TOO_LARGE');
  const magic = latin1.decode(await file.slice(0, 8).arrayBuffer());
  const library = magic === WORKSHOP_COPY_MAGIC;
  if (!library) {
    if (magic !== WORK_COPY_MAGIC && magic !== LEGACY_WORK_COPY_MAGIC) throw new Error('VELM_INVALID_ARCHIVE');
    if (file.size > WORK_COPY_BYTES) throw new Error('VELM_ARCHIVE_TOO_LARGE');
  }
  const bytes = new Uint8Array(await file.arrayBuffer());
  signal?.throwIfAborted();
  const trimmed = typeof code === 'string' ? code.trim() : '';
  const opened: OpenedCopy = library
    ? { kind: 'library', workshop: await openWorkshopCopy(bytes, trimmed, signal) }
    : { kind: 'work', archive: await openWorkCopy(bytes, trimmed, signal) };
  signal?.throwIfAborted();
  return opened;
}
