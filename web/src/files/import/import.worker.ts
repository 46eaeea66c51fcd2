// The Word reader's worker: one per file, it checks the archive and answers its two parts as text.
import { IMPORT_CONTENT } from './codes';
import { readWordArchive } from './wordArchive';

self.onmessage = async (event: MessageEvent) => {
  try {
    const bytes: unknown = (event.data as { bytes?: unknown } | null)?.bytes;
    if (!(bytes instanceof ArrayBuffer)) throw new Error(IMPORT_CONTENT);
    self.postMessage({ parts: await readWordArchive(new Uint8Array(bytes)) });
  } catch (error) {
    self.postMessage({ error: error instanceof Error && error.message ? error.message : IMPORT_CONTENT });
  }
};
