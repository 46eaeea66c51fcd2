// A chosen manuscript file turned into a draft, entirely on the device: Word files through the Word
// reader, text files as strict UTF-8, Markdown split at its headings.
import {
  IMPORT_CHAPTER_LIMIT,
  IMPORT_SCENE_LIMIT,
  MANUSCRIPT_MARKER,
  cutTitle,
  numberRepeatedChapters,
  type ManuscriptDraft,
} from '../../model';
import { IMPORT_CONTENT, IMPORT_FILE_LIMIT, IMPORT_FORMAT, IMPORT_SIZE, IMPORT_TEXT_LIMIT, importFailure } from './codes';
import { DraftBuilder, baseTitle } from './draftBuilder';
import { abortError, readWordParts, type WordReadOptions } from './wordClient';
import { readWordDocument } from './wordDocument';

const FENCE = /^ {0,3}(`{3,}|~{3,})(.*)$/;
const HEADING = /^(#{1,3})[ \t]+(.*)$/;
// The backslash the manuscript writes before a scene line that would read as a heading.
const ESCAPED_HEADING = /(^|[\n\u2028\u2029])\\(?=\\*#{1,3}[ \t])/g;

export interface ReadOptions {
  /** The Word reader's worker and time limit, for tests. */
  word?: WordReadOptions;
}

/**
 * The draft of a .txt, .md, .fountain or .docx file. Raises `VELM_IMPORT_SIZE`, `VELM_IMPORT_FORMAT`,
 * `VELM_IMPORT_CONTENT`, the Word reader's codes, an abort error, or a decoding error for a text file
 * that is not UTF-8. Repeated chapter titles come back numbered, as the outline will show them.
 */
export async function readManuscriptFile(file: File, signal?: AbortSignal, options: ReadOptions = {}): Promise<ManuscriptDraft> {
  if (file.size > IMPORT_FILE_LIMIT) throw importFailure(IMPORT_SIZE);
  const bytes = await file.arrayBuffer();
  if (signal?.aborted) throw abortError();
  return numberRepeatedChapters(await readBytes(file.name, bytes, signal, options));
}

async function readBytes(name: string, bytes: ArrayBuffer, signal: AbortSignal | undefined, options: ReadOptions): Promise<ManuscriptDraft> {
  const lower = name.toLowerCase();
  if (lower.endsWith('.docx')) {
    const parts = await readWordParts(bytes, signal, options.word);
    if (signal?.aborted) throw abortError();
    return readWordDocument(name, parts);
  }
  let text = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true }).decode(bytes);
  if (!/\.(?:txt|md|fountain)$/.test(lower)) throw importFailure(IMPORT_FORMAT);
  if (text.length > IMPORT_TEXT_LIMIT) throw importFailure(IMPORT_SIZE);
  if (text.startsWith('\uFEFF')) text = text.slice(1);
  text = text.replace(/\r\n?/g, '\n');
  if (text.trim() === '' || text.includes('\0')) throw importFailure(IMPORT_CONTENT);
  const title = baseTitle(name);
  if (lower.endsWith('.md')) return readMarkdown(text, title);
  return { title, chapters: [{ title, scenes: [{ title, text }] }] };
}

const isBlank = (line: string) => line.trim() === '';

/**
 * The draft of a Markdown text (LF line ends): "#" names the work when nothing came before it, "##"
 * starts a chapter and "###" a scene; fenced blocks are text. A workshop manuscript's paragraphs come
 * back as single lines and its escaped scene lines lose their backslash.
 */
export function readMarkdown(source: string, fileTitle: string): ManuscriptDraft {
  const manuscript = source.startsWith(`${MANUSCRIPT_MARKER}\n`);
  const text = manuscript ? source.slice(MANUSCRIPT_MARKER.length + 1) : source;
  const lines = text.split('\n');
  // The line feed that ends the last line starts no line of its own.
  if (lines.length > 1 && lines[lines.length - 1] === '') lines.pop();

  const draft = new DraftBuilder(fileTitle);
  let titleTaken = false;
  let fence: { mark: string; count: number } | undefined;
  let pendingTitle: string | undefined;
  let pending: string[] = [];

  const closeScene = () => {
    if (pendingTitle === undefined && pending.every(isBlank)) {
      pending = [];
      return;
    }
    if (pending.length > 0 && pending[0] === '') pending.shift();
    if (pending.length > 0 && pending[pending.length - 1] === '') pending.pop();
    draft.currentChapter();
    if (draft.sceneCount >= IMPORT_SCENE_LIMIT) throw importFailure(IMPORT_SIZE);
    let body = pending.join('\n').replaceAll('\n\n', '\n');
    if (manuscript) body = body.replace(ESCAPED_HEADING, '$1');
    draft.addScene(pendingTitle, body);
    pendingTitle = undefined;
    pending = [];
  };

  for (const line of lines) {
    // The workshop escapes every scene line that would read as a heading and fences nothing, so a
    // fence in its manuscript is scene text and must not hide the headings after it.
    const fenceLine = manuscript ? null : FENCE.exec(line);
    if (fenceLine) {
      const run = fenceLine[1];
      if (!fence) fence = { mark: run[0], count: run.length };
      else if (run[0] === fence.mark && run.length >= fence.count && isBlank(fenceLine[2])) fence = undefined;
      pending.push(line);
      continue;
    }
    const heading = fence ? null : HEADING.exec(line);
    const title = heading ? cutTitle(heading[2].trim()) : '';
    // A heading without text is a text line.
    if (!heading || title === '') {
      pending.push(line);
      continue;
    }
    const level = heading[1].length;
    if (level === 1) {
      if (!titleTaken && draft.chapterCount === 0 && pending.every(isBlank)) {
        draft.title = title;
        titleTaken = true;
        pending = [];
      } else pending.push(line);
    } else if (level === 2) {
      closeScene();
      if (draft.chapterCount >= IMPORT_CHAPTER_LIMIT) throw importFailure(IMPORT_SIZE);
      draft.startChapter(title);
    } else {
      closeScene();
      draft.currentChapter();
      pendingTitle = title;
    }
  }
  closeScene();
  return draft.finish();
}
