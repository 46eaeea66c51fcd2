import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as Y from 'yjs';
import { LITERARY_SAMPLE, SCREENPLAY_SAMPLE, openCatalog, type CatalogEntry } from '../catalog';
import { journalName, openJournal } from '../journal';
import { Library, type JournalOpener, type LibraryOptions } from '../library';
import { importIntoEmptyWork, renameChapter, setSceneTrashed, setWorkDetails, type ManuscriptDraft } from '../operations';
import { WORK_ORIGINS, newUuid } from '../work';
import { Writer } from '../writer';
import { encodeBase64Url } from '../../shared/encoding';
import { LITERARY_DETAILS, SCREENPLAY_DETAILS, loadLiterarySample, loadScreenplaySample } from './loader';
import { sampleInstaller } from './install';
import { CHAPTER_NUMERALS } from './parse';

const libraries: Library[] = [];
/** Opens the Library as page start-up does: with the shipped samples unless told otherwise. */
async function open(options?: LibraryOptions): Promise<Library> {
  const library = await Library.open({ installExample: sampleInstaller(), ...options });
  libraries.push(library);
  return library;
}
const withoutSamples = { installExample: async () => undefined };

beforeEach(() => {
  vi.stubGlobal('indexedDB', new IDBFactory());
});
afterEach(() => {
  for (const library of libraries.splice(0)) library.close();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

interface StoredWork {
  title: string;
  details: unknown;
  chapters: string[];
  scenes: Array<{ title: string; text: string }>;
  updates: number;
  versions: string[];
}

/** A work as its own journal holds it, read after the Library let go of it. */
async function stored(id: string): Promise<StoredWork> {
  const writer = await Writer.open(await openJournal(journalName(id), { existingOnly: true }));
  try {
    const work = writer.work;
    const archive = await writer.archiveData();
    return {
      title: work.title,
      details: work.details,
      chapters: work.chapters.map((chapter) => work.chapterTitles[chapter] ?? chapter),
      scenes: work.scenes.map((scene) => ({ title: scene.title, text: scene.text.toString() })),
      updates: archive.updates.length,
      versions: archive.versions.map((version) => version.kind),
    };
  } finally {
    writer.close();
  }
}

const flatten = (draft: ManuscriptDraft) => ({
  chapters: draft.chapters.map((chapter) => chapter.title),
  scenes: draft.chapters.flatMap((chapter) => chapter.scenes.map(({ title, text }) => ({ title, text }))),
});
const sampleOf = (library: Library, id: string) => library.books.find((entry) => entry.example === id);

describe('installing the samples', () => {
  it('lists the first work and then the two samples on a fresh profile, and adds nothing at the next opening', async () => {
    const library = await open();
    expect(library.exampleError).toBeUndefined();
    expect(library.books.map(({ example, legacy, ready, archived }) => ({ example, legacy, ready, archived }))).toEqual([
      { example: undefined, legacy: true, ready: true, archived: false },
      { example: LITERARY_SAMPLE, legacy: false, ready: true, archived: false },
      { example: SCREENPLAY_SAMPLE, legacy: false, ready: true, archived: false },
    ]);
    const [first, literary, screenplay] = library.books;
    expect(library.activeId).toBe(first.id);
    expect([literary.title, literary.details]).toEqual(['The Glass Archive — Maren Holt', LITERARY_DETAILS]);
    expect([screenplay.title, screenplay.details]).toEqual(['The Allotment Array', SCREENPLAY_DETAILS]);
    expect(literary.bootstrap).toBeUndefined();
    library.close();

    const literaryWork = await stored(literary.id);
    expect({ chapters: literaryWork.chapters, scenes: literaryWork.scenes }).toEqual(flatten(await loadLiterarySample()));
    expect([literaryWork.details, literaryWork.updates, literaryWork.versions]).toEqual([LITERARY_DETAILS, 1, ['opening']]);
    const screenplayWork = await stored(screenplay.id);
    expect({ chapters: screenplayWork.chapters, scenes: screenplayWork.scenes }).toEqual(flatten(await loadScreenplaySample()));
    expect(screenplayWork.details).toEqual(SCREENPLAY_DETAILS);

    const again = await open();
    expect(again.books).toEqual(library.books);
    expect(again.exampleError).toBeUndefined();
    again.close();
    // Nothing was written to the samples by the second opening.
    expect((await stored(literary.id)).updates).toBe(1);
  });

  it('keeps the samples after the first work when the clock stands still or goes back', async () => {
    const now = vi.spyOn(Date, 'now').mockReturnValue(1_700_000_000_000);
    await open(withoutSamples).then((library) => library.close());
    now.mockReturnValue(1_600_000_000_000);
    const library = await open();
    expect(library.books.map((entry) => entry.example)).toEqual([undefined, LITERARY_SAMPLE, SCREENPLAY_SAMPLE]);
  });

  it('never brings back an erased sample, at any later opening', async () => {
    const library = await open();
    const literary = sampleOf(library, LITERARY_SAMPLE)!;
    await library.archive(literary.id, true);
    await library.eraseArchived(literary.id, literary.title);
    library.close();
    for (let opening = 0; opening < 2; opening += 1) {
      const reopened = await open();
      expect(reopened.exampleError).toBeUndefined();
      expect(reopened.books.map((entry) => entry.example)).toEqual([undefined, SCREENPLAY_SAMPLE]);
      reopened.close();
    }
    const catalog = await openCatalog();
    try {
      expect((await catalog.list()).some((entry) => entry.id === literary.id)).toBe(false);
    } finally {
      catalog.close();
    }
  });

  it('leaves an archived sample closed and unchanged, and restores missing details once it is back', async () => {
    const library = await open();
    const screenplay = sampleOf(library, SCREENPLAY_SAMPLE)!;
    const literary = sampleOf(library, LITERARY_SAMPLE)!;
    await library.updateDetails(screenplay.id, { title: screenplay.title, author: '', summary: '' });
    await library.updateDetails(literary.id, { title: literary.title, author: 'M. Holt', summary: 'Ma version.' });
    await library.archive(screenplay.id, true);
    library.close();
    const edited = { ...SCREENPLAY_DETAILS, author: '', summary: '' };
    expect((await stored(screenplay.id)).details).toEqual(edited);

    const opened: Array<string | undefined> = [];
    const journal: JournalOpener = (id, options) => {
      opened.push(id);
      return openJournal(journalName(id), options);
    };
    const archivedOpening = await open({ journal, installExample: sampleInstaller() });
    expect(opened).not.toContain(screenplay.id);
    expect(opened).toContain(literary.id);
    await archivedOpening.archive(screenplay.id, false);
    archivedOpening.close();
    expect((await stored(screenplay.id)).details).toEqual(edited);

    const restored = await open();
    expect(sampleOf(restored, SCREENPLAY_SAMPLE)!.details).toEqual(SCREENPLAY_DETAILS);
    // The author's own details are kept.
    expect(sampleOf(restored, LITERARY_SAMPLE)!.details).toEqual({ ...LITERARY_DETAILS, author: 'M. Holt', summary: 'Ma version.' });
    restored.close();
    expect((await stored(screenplay.id)).details).toEqual(SCREENPLAY_DETAILS);
  });

  it('installs nothing when the workshop opens one given work', async () => {
    const first = await open(withoutSamples);
    const id = first.activeId;
    first.close();
    const strict = await open({ bookId: id });
    expect(strict.books.map((entry) => entry.id)).toEqual([id]);
  });

  it.each<[string, LibraryOptions, Array<string | undefined>]>([
    [
      'a literary loader beside a substituted catalog',
      { catalog: (options) => openCatalog(options), installExample: sampleInstaller({ example: loadLiterarySample, screenplayExample: false }) },
      [undefined, LITERARY_SAMPLE],
    ],
    [
      'a screenplay loader beside a substituted catalog',
      { catalog: (options) => openCatalog(options), installExample: sampleInstaller({ example: false, screenplayExample: loadScreenplaySample }) },
      [undefined, SCREENPLAY_SAMPLE],
    ],
    ['no installer given', { installExample: undefined }, [undefined]],
    ['the literary sample left out', { installExample: sampleInstaller({ example: false }) }, [undefined, SCREENPLAY_SAMPLE]],
    ['both samples left out', { installExample: sampleInstaller({ example: false, screenplayExample: false }) }, [undefined]],
  ])('installs the samples the Library is given: %s', async (_name, options, examples) => {
    const library = await open(options);
    expect(library.exampleError).toBeUndefined();
    expect(library.books.map((entry) => entry.example)).toEqual(examples);
  });

  it('retries through the Library after a failed sample, the screenplay waiting for the literary one', async () => {
    let broken = true;
    const screenplay = vi.fn(loadScreenplaySample);
    const installExample = sampleInstaller({
      example: async () => {
        if (broken) throw new Error('VELM_EXAMPLE_EDITION');
        return loadLiterarySample();
      },
      screenplayExample: screenplay,
    });
    const library = await open({ catalog: (options) => openCatalog(options), installExample });
    expect((library.exampleError as Error).message).toBe('VELM_EXAMPLE_EDITION');
    expect(screenplay).not.toHaveBeenCalled();
    expect(library.books).toHaveLength(1);
    broken = false;
    await library.retryExample();
    expect(library.exampleError).toBeUndefined();
    expect(library.books.map((entry) => entry.example)).toEqual([undefined, LITERARY_SAMPLE, SCREENPLAY_SAMPLE]);
  });
});

describe('a retry of the samples while the Library closes', () => {
  it.each<[string, boolean]>([
    ['while the sample loads', false],
    ['while the installed sample opens', true],
  ])('fails with VELM_LIBRARY_CLOSED %s', async (_name, installed) => {
    // Once armed, the wait under test signals that it was reached and holds until released.
    let armed = false;
    let reached = () => {};
    let release = () => {};
    const hold = async () => {
      if (!armed) return;
      reached();
      await new Promise<void>((resolve) => {
        release = resolve;
      });
    };
    const library = await open({
      installExample: sampleInstaller({
        example: async () => {
          // Not installed: the opening's attempt fails, so the retry is the one that loads.
          if (!installed && !armed) throw new Error('VELM_EXAMPLE_EDITION');
          if (!installed) await hold();
          return loadLiterarySample();
        },
        screenplayExample: false,
      }),
      journal: async (id, options) => {
        if (installed && id !== undefined) await hold();
        return openJournal(journalName(id), options);
      },
    });
    expect(library.books.some((entry) => entry.example === LITERARY_SAMPLE)).toBe(installed);
    armed = true;
    const waiting = new Promise<void>((resolve) => {
      reached = resolve;
    });
    const retry = library.retryExample();
    await waiting;
    library.close();
    release();
    await expect(retry).rejects.toThrow('VELM_LIBRARY_CLOSED');
  });
});

/** The literary sample as the earliest installations laid it out: bare numerals, blank lines. */
function earlierBootstrap(draft: ManuscriptDraft, text: (chapterText: string) => string): string {
  const document = new Y.Doc();
  try {
    document.transact(() => {
      importIntoEmptyWork(document, {
        title: draft.title,
        chapters: draft.chapters.map((chapter, index) => ({
          title: CHAPTER_NUMERALS[index],
          scenes: [{ title: CHAPTER_NUMERALS[index], text: text(chapter.scenes[0].text) }],
        })),
      });
      setWorkDetails(document, LITERARY_DETAILS);
    }, WORK_ORIGINS.initialize);
    return encodeBase64Url(Y.encodeStateAsUpdate(document));
  } finally {
    document.destroy();
  }
}

describe('the earlier presentation of the literary sample', () => {
  const doubled = (text: string) => text.replaceAll('\n', '\n\n');
  it.each<[string, { text?: (text: string) => string; touch?: (writer: Writer) => unknown; active?: boolean }, boolean]>([
    ['untouched since its installation', {}, true],
    ['untouched, and the active work', { active: true }, true],
    [
      'with a scene edited and put back',
      {
        touch: (writer) => {
          const text = writer.work.scenes[3].text;
          text.insert(0, 'x');
          text.delete(0, 1);
        },
      },
      false,
    ],
    ['with a saved moment recorded', { touch: (writer) => writer.checkpoint('manual', 'Avant') }, false],
    ['with a chapter renamed', { touch: (writer) => renameChapter(writer.doc, writer.work.chapters[2], 'Le départ') }, false],
    ['with a scene in the trash', { touch: (writer) => setSceneTrashed(writer.doc, writer.work.scenes[13].id, true) }, false],
    ['holding texts of another edition', { text: (text) => text }, false],
  ])('is brought to the current one only when %s', async (_name, { text = doubled, touch, active }, converted) => {
    const library = await open(withoutSamples);
    const draft = await loadLiterarySample();
    const entry: CatalogEntry = {
      id: newUuid(),
      title: draft.title,
      details: { ...LITERARY_DETAILS },
      createdAt: Date.now(),
      archived: false,
      legacy: false,
      ready: false,
      initial: null,
      bootstrap: earlierBootstrap(draft, text),
      example: LITERARY_SAMPLE,
    };
    expect((await library.reserveExample(entry))?.id).toBe(entry.id);
    const writer = await library.openBook(entry);
    await touch?.(writer);
    await writer.settle();
    writer.close();
    if (active) await library.select(entry.id);
    library.close();
    const before = await stored(entry.id);

    const reopened = await open();
    expect(reopened.exampleError).toBeUndefined();
    expect(reopened.activeId === entry.id).toBe(active === true);
    reopened.close();
    const after = await stored(entry.id);
    if (!converted) {
      expect(after).toEqual(before);
      return;
    }
    expect({ chapters: after.chapters, scenes: after.scenes }).toEqual(flatten(draft));
    expect(after.updates).toBe(2);
  });
});
