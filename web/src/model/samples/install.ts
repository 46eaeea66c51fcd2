// Installs the sample works beside the author's own, once per device: a sample the author erased
// stays erased, an archived one is left alone, and an installed one only gets back missing details.
import * as Y from 'yjs';
import { BOOTSTRAP_BYTES, LITERARY_SAMPLE, SCREENPLAY_SAMPLE, type CatalogEntry, type SampleId } from '../catalog';
import { importIntoEmptyWork, renameChapter, renameScene, setWorkDetails, type ManuscriptDraft } from '../operations';
import { WORK_ORIGINS, newUuid, plainChapterTitle, readWork, type SceneView, type WorkDetails } from '../work';
import type { Writer } from '../writer';
import { encodeBase64Url } from '../../shared/encoding';
import { LITERARY_DETAILS, SCREENPLAY_DETAILS, loadLiterarySample, loadScreenplaySample } from './loader';
import { CHAPTER_NUMERALS, SCENE_TITLE, chapterTitle } from './parse';

export type SampleLoader = () => Promise<ManuscriptDraft>;

/** The loaders of the two samples; false leaves a sample out. */
export interface SampleLoaders {
  example?: SampleLoader | false;
  screenplayExample?: SampleLoader | false;
}

/** What the installer needs of the Library: facts it reads and the steps it asks for. */
export interface SampleHost {
  readonly closed: boolean;
  readonly books: readonly CatalogEntry[];
  readonly activeId: string;
  /** The active work's Writer. */
  readonly writer: Writer;
  /** Reserves a sample's entry in the catalog and answers the entry then listed under the reserved id. */
  reserveExample(candidate: CatalogEntry): Promise<CatalogEntry | undefined>;
  openBook(entry: CatalogEntry): Promise<Writer>;
  projectBook(entry: CatalogEntry, writer: Writer): Promise<void>;
}

/** Installs the samples on a Library; given at start-up. */
export type SampleInstaller = (host: SampleHost) => Promise<void>;

const DETAIL_FIELDS = ['author', 'summary', 'language'] as const;

/** Both samples, the literary one first; a failure stops the sequence and passes on. */
export async function installExample(library: SampleHost, loaders: SampleLoaders = {}): Promise<void> {
  const literary = loaders.example ?? loadLiterarySample;
  const screenplay = loaders.screenplayExample ?? loadScreenplaySample;
  if (literary) await installBundledExample(library, LITERARY_SAMPLE, literary, LITERARY_DETAILS);
  if (screenplay) await installBundledExample(library, SCREENPLAY_SAMPLE, screenplay, SCREENPLAY_DETAILS);
}

/** The installer a Library takes: both shipped samples, or the loaders given. */
export function sampleInstaller(loaders: SampleLoaders = {}): SampleInstaller {
  return (library) => installExample(library, loaders);
}

/** Builds the sample's work in a document of its own and answers it as one seeding update. */
function buildSample(draft: ManuscriptDraft, details: WorkDetails): { title: string; bootstrap: string } {
  const document = new Y.Doc();
  try {
    document.transact(() => {
      importIntoEmptyWork(document, draft);
      setWorkDetails(document, details);
    }, WORK_ORIGINS.initialize);
    const update = Y.encodeStateAsUpdate(document);
    if (update.length > BOOTSTRAP_BYTES) throw new Error('VELM_IMPORT_SIZE');
    return { title: readWork(document).title, bootstrap: encodeBase64Url(update) };
  } finally {
    document.destroy();
  }
}

const lacks = (value: string | undefined) => value === undefined || value.trim() === '';

/**
 * Installs one sample unless its reservation already exists, then brings the installed work up to
 * date (earlier presentation, missing details) unless it was erased, archived, is being erased or is
 * shared.
 */
export async function installBundledExample(
  library: SampleHost,
  sampleId: SampleId,
  loader: SampleLoader,
  details: WorkDetails,
): Promise<void> {
  // The page may close the Library while the installation waits.
  const ensureOpen = () => {
    if (library.closed) throw new Error('VELM_LIBRARY_CLOSED');
  };
  let entry: CatalogEntry | undefined = library.books.find((item) => item.example === sampleId);
  let draft: ManuscriptDraft | undefined;
  if (!entry) {
    draft = await loader();
    ensureOpen();
    const seed = buildSample(draft, details);
    // Listed after every work already there, whatever the clock says, so samples keep their order.
    const latest = library.books.reduce((newest, item) => Math.max(newest, item.createdAt), -1);
    const candidate: CatalogEntry = {
      id: newUuid(),
      title: seed.title,
      details: { ...details },
      createdAt: Math.max(Date.now(), latest + 1),
      archived: false,
      legacy: false,
      ready: false,
      initial: null,
      bootstrap: seed.bootstrap,
      example: sampleId,
    };
    entry = await library.reserveExample(candidate);
  }
  if (!entry || entry.archived || entry.erasing || entry.channel) return;

  const id = entry.id;
  const active = id === library.activeId;
  const writer = active ? library.writer : await library.openBook(entry);
  try {
    ensureOpen();
    if (sampleId === LITERARY_SAMPLE) {
      const known = draft;
      await convertEarlierPresentation(writer, () => (known ? Promise.resolve(known) : loader()));
    }
    const present = writer.work.details ?? {};
    const missing: WorkDetails = {};
    for (const field of DETAIL_FIELDS) {
      if (lacks(present[field]) && details[field] !== undefined) Object.assign(missing, { [field]: details[field] });
    }
    if (Object.keys(missing).length > 0) {
      setWorkDetails(writer.doc, missing);
      await writer.settle();
      if (writer.state !== 'saved') throw writer.error ?? new Error('VELM_WORK_NOT_SAVED');
    }
    await library.projectBook(library.books.find((item) => item.id === id) ?? entry, writer);
  } finally {
    if (!active) writer.close();
  }
}

/**
 * The literary sample was first installed with bare numerals as chapter and scene titles and blank
 * lines between paragraphs. A work left exactly so since its installation takes the current titles
 * and single line breaks; a work the author touched in any way keeps everything.
 */
async function convertEarlierPresentation(writer: Writer, loadDraft: () => Promise<ManuscriptDraft>): Promise<void> {
  if (writer.state !== 'saved') return;
  const revision = writer.changeId;
  const earlier = earlierScenes(writer);
  if (!earlier) return;
  const draft = await loadDraft();
  if (writer.changeId !== revision || writer.work.title !== draft.title || draft.chapters.length !== CHAPTER_NUMERALS.length) {
    return;
  }
  const matches = CHAPTER_NUMERALS.every((numeral, index) => {
    const chapter = draft.chapters[index];
    const scene = chapter.scenes[0];
    return (
      chapter.title === chapterTitle(numeral) &&
      chapter.scenes.length === 1 &&
      scene.title === SCENE_TITLE &&
      earlier[index].text.toString() === scene.text.replaceAll('\n', '\n\n')
    );
  });
  if (!matches) return;

  let untouched = false;
  try {
    const data = await writer.archiveData();
    untouched = data.updates.length === 1 && data.versions.length === 1 && data.versions[0].kind === 'opening';
  } catch {
    // A journal that cannot show its records cannot show that the work is untouched.
  }
  if (!untouched || writer.changeId !== revision || writer.state !== 'saved') return;

  const document = writer.doc;
  document.transact(() => {
    earlier.forEach((scene, index) => {
      halveLineBreaks(scene.text);
      renameChapter(document, scene.chapter, chapterTitle(CHAPTER_NUMERALS[index]));
      renameScene(document, scene.id, SCENE_TITLE);
    });
  }, WORK_ORIGINS.examplePresentation);
  await writer.flush();
  if (writer.state !== 'saved') throw writer.error ?? new Error('VELM_WORK_NOT_SAVED');
}

/** The fourteen scenes of a work laid out in the earlier presentation, in reading order, else null. */
function earlierScenes(writer: Writer): SceneView[] | null {
  const view = writer.work;
  const count = CHAPTER_NUMERALS.length;
  if (view.series || view.references.length > 0 || view.chapters.length !== count || view.scenes.length !== count) {
    return null;
  }
  const scenes: SceneView[] = [];
  for (let index = 0; index < count; index += 1) {
    const chapter = view.chapters[index];
    const numeral = CHAPTER_NUMERALS[index];
    const held = view.scenes.filter((scene) => scene.chapter === chapter);
    // Fourteen scenes, scene k in chapter k: each chapter holds exactly one.
    if (held.length !== 1 || plainChapterTitle(view, chapter) !== numeral) return null;
    const [scene] = held;
    if (scene.title !== numeral || scene.trashed) return null;
    scenes.push(scene);
  }
  return scenes;
}

/** Deletes one line feed of every pair, from the end so that earlier offsets stay valid. */
function halveLineBreaks(text: Y.Text): void {
  const value = text.toString();
  const pairs: number[] = [];
  for (let at = 0; at < value.length - 1; at += 1) {
    if (value[at] === '\n' && value[at + 1] === '\n') {
      pairs.push(at);
      at += 1;
    }
  }
  for (let index = pairs.length - 1; index >= 0; index -= 1) text.delete(pairs[index], 1);
}
