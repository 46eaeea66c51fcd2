// Test page for manuscript import: the workshop's Library over IndexedDB and the import control, in
// create mode with "?mode=create" (the draft becomes a new work through the Library) and adding to the
// open work otherwise. The harness also reads files straight through the readers, for the Word tests.
import { render } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import * as Y from 'yjs';
import '../../src/ui/styles.css';
import { Library } from '../../src/model/library';
import { plainChapterTitle, workMapOf } from '../../src/model/work';
import { readManuscriptFile } from '../../src/files/import/readManuscriptFile';
import { ImportControl } from '../../src/ui/panels/import/ImportControl';
import type { Language } from '../../src/ui/preferences';

const query = new URLSearchParams(location.search);
const language: Language = query.get('language') === 'en' ? 'en' : 'fr';
const creating = query.get('mode') === 'create';

const library = await Library.open({ initial: { title: 'Atelier', chapter: 'Chapitre I', scene: 'Première scène' } });
const seen = { imported: [] as string[], notices: [] as string[] };

function Page() {
  const [, setTick] = useState(0);
  useEffect(() => library.subscribe(() => setTick((tick) => tick + 1)), []);
  return (
    <div class="prose-panel">
      <ImportControl
        writer={library.writer}
        language={language}
        onImported={(id) => seen.imported.push(id)}
        onError={(text) => seen.notices.push(text)}
        onCreate={creating ? (draft) => library.importNew(draft) : undefined}
      />
    </div>
  );
}

/** The open work as plain outline: title, chapters in reading order with their active scenes. */
function work() {
  const view = library.writer.work;
  return {
    title: view.title,
    chapters: view.chapters.map((chapter) => ({
      title: plainChapterTitle(view, chapter),
      scenes: view.scenes.filter((scene) => scene.chapter === chapter && !scene.trashed).map((scene) => ({ title: scene.title, text: scene.text.toString() })),
    })),
  };
}

const api = {
  async read(name: string, bytes: number[]) {
    try {
      return { draft: await readManuscriptFile(new File([new Uint8Array(bytes)], name)) };
    } catch (error) {
      return { error: error instanceof Error ? error.message : String(error), type: error instanceof Error ? error.name : typeof error };
    }
  },
  state: () => ({
    activeId: library.activeId,
    works: library.books.filter((book) => !book.archived).map((book) => book.title),
    work: work(),
    versions: library.writer.versions.map((version) => version.kind),
    saved: library.writer.state,
    ...seen,
  }),
  /** Fills the open work's first scene and adds a chapter, with lines the manuscript has to escape. */
  seed(texts: string[]) {
    const document = library.writer.doc;
    const workMap = workMapOf(document);
    document.transact(() => {
      (workMap.get('chapters') as Y.Array<string>).push(['Chapitre II']);
      const scenes = workMap.get('scenes') as Y.Array<Y.Map<unknown>>;
      const first = scenes.get(0).get('text') as Y.Text;
      first.insert(0, texts[0]);
      texts.slice(1).forEach((text, index) => {
        const scene = new Y.Map<unknown>();
        scene.set('id', crypto.randomUUID());
        scene.set('chapter', 'Chapitre II');
        scene.set('title', `Scène ${index + 2}`);
        scene.set('trashed', false);
        scene.set('text', new Y.Text(text));
        scene.set('position', (index + 1) * 1024);
        scenes.push([scene]);
      });
    });
  },
  exportText: () => library.writer.export(),
  settled: () => library.settled(),
};

(window as unknown as { velmImportTest: typeof api }).velmImportTest = api;
render(<Page />, document.getElementById('app')!);
document.body.dataset.ready = 'true';
