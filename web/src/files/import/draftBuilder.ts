// What the text and Word readers share: the base title of a file and a draft grown chapter by chapter.
import { cutTitle, type ManuscriptDraft } from '../../model';
import { IMPORT_CONTENT, importFailure } from './codes';

const EXTENSION = /\.(?:txt|md|fountain|docx)$/i;

/** The last segment of a file name less its extension, trimmed and cut to 160 units, or "Manuscript". */
export function baseTitle(name: string): string {
  const last = name.slice(Math.max(name.lastIndexOf('/'), name.lastIndexOf('\\')) + 1);
  return cutTitle(last.replace(EXTENSION, '').trim()) || 'Manuscript';
}

type Chapter = ManuscriptDraft['chapters'][number];

/** A draft grown in reading order; a scene without a chapter gets one titled with the work title. */
export class DraftBuilder {
  readonly chapters: Chapter[] = [];
  sceneCount = 0;

  constructor(public title: string) {}

  get chapterCount(): number {
    return this.chapters.length;
  }

  /** The last chapter, made from the work title when there is none yet. */
  currentChapter(): Chapter {
    if (this.chapters.length === 0) this.startChapter(this.title);
    return this.chapters[this.chapters.length - 1];
  }

  startChapter(title: string): void {
    this.chapters.push({ title, scenes: [] });
  }

  /** Adds a scene to the current chapter, titled with that chapter's title when it has none of its own. */
  addScene(title: string | undefined, text: string): void {
    const chapter = this.currentChapter();
    chapter.scenes.push({ title: title ?? chapter.title, text });
    this.sceneCount += 1;
  }

  /** The draft; `VELM_IMPORT_CONTENT` when no chapter holds a scene. */
  finish(): ManuscriptDraft {
    if (this.sceneCount === 0) throw importFailure(IMPORT_CONTENT);
    return { title: this.title, chapters: this.chapters };
  }
}
