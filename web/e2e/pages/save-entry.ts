// Test page for the save routine: hands a file to the browser the way every panel does.
import { saveFile } from '../../src/files/saveFile';
import { safeFileName } from '../../src/files/safeFileName';

const api = {
  /** Saves `bytes` (given as numbers) or `text` under the default name of `title` and `extension`. */
  save(data: { text?: string; bytes?: number[] }, mimeType: string, title: string, extension: string) {
    const body = data.text !== undefined ? data.text : new Uint8Array(data.bytes ?? []);
    const name = safeFileName(title, extension);
    return saveFile(body, mimeType, name).then((saved) => ({ saved, name }));
  },
  /** Saves under a fixed name. */
  saveNamed(text: string, mimeType: string, name: string) {
    return saveFile(text, mimeType, name);
  },
};

(globalThis as unknown as { velmSaveTest: typeof api }).velmSaveTest = api;
document.body.dataset.ready = 'true';
