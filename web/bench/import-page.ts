// Benchmark page: a long Word file imported as the workshop imports it (worker, then the page's XML
// parser), beside mammoth converting the same bytes to HTML.
import mammoth from 'mammoth';
import { readManuscriptFile } from '../src/files/import/readManuscriptFile';

let bytes = new Uint8Array();

const api = {
  /** Takes the file's bytes as base64. */
  load(base64: string) {
    bytes = Uint8Array.from(atob(base64), (char) => char.charCodeAt(0));
    return bytes.length;
  },
  async ours() {
    const started = performance.now();
    const draft = await readManuscriptFile(new File([bytes], 'long.docx'));
    const ms = performance.now() - started;
    const words = draft.chapters.reduce((sum, chapter) => sum + chapter.scenes.reduce((n, scene) => n + scene.text.split(/\s+/).filter(Boolean).length, 0), 0);
    return { ms, chapters: draft.chapters.length, scenes: draft.chapters.reduce((n, chapter) => n + chapter.scenes.length, 0), words };
  },
  async mammoth() {
    const started = performance.now();
    const result = await mammoth.convertToHtml({ arrayBuffer: bytes.slice().buffer });
    return { ms: performance.now() - started, length: result.value.length };
  },
};

(globalThis as unknown as { velmImportBench: typeof api }).velmImportBench = api;
document.body.dataset.ready = 'true';
