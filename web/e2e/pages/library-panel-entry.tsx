// Test page for the library panel: the whole workspace over the workshop's Library (catalog and
// journals on IndexedDB), with the library's pieces plugged in, and a harness that holds a Library
// operation open, types into the editor's text and walks IndexedDB.
import { render } from 'preact';
import '../../src/ui/styles.css';
import { Library } from '../../src/model/library';
import { journalName } from '../../src/model/journal';
import { CopyTable } from '../../src/ui/copy';
import { readPreferences } from '../../src/ui/preferences';
import { createPanelList } from '../../src/ui/panels/panelList';
import { workshopPanels } from '../../src/ui/panels/workshopPanels';
import { libraryPieces } from '../../src/ui/panels/library/libraryPieces';
import { WorkspaceRoot } from '../../src/ui/workspace/WorkspaceRoot';
import { eachStoredValue } from './stores';

const copy = CopyTable[readPreferences().language];
const library = await Library.open({ initial: { title: copy.newWork, chapter: copy.initialChapter, scene: copy.initialScene } });
let release: (() => void) | undefined;

const api = {
  books: () => library.books.map((book) => ({ id: book.id, title: book.title, archived: book.archived, author: book.details?.author ?? '', summary: book.details?.summary ?? '' })),
  activeId: () => library.activeId,
  activeText: () => library.writer.work.scenes.filter((scene) => !scene.trashed).map((scene) => scene.text.toString()),
  /** Starts a Library operation that lasts until `releaseOperation`, as sync or copies could. */
  holdOperation() {
    void library.run(() => new Promise<void>((resolve) => (release = resolve)));
  },
  releaseOperation() {
    release?.();
  },
  busy: () => library.busy,
  select: (id: string) => library.select(id),
  settled: () => library.settled(),
  /** Every record of the work's journal database, as store and key. */
  async journalRecords(id: string) {
    const records: string[] = [];
    await eachStoredValue(({ database, store, key }) => {
      if (database === journalName(id)) records.push(`${store}/${String(key)}`);
    });
    return records;
  },
};

(window as unknown as { velmLibraryTest: typeof api }).velmLibraryTest = api;
const runtime = { packaged: false, applying: false, subscribe: () => () => undefined };
const panels = createPanelList(workshopPanels(), { ...libraryPieces });
render(<WorkspaceRoot library={library} runtime={runtime} panels={panels} />, document.getElementById('app')!);
document.body.dataset.ready = 'true';
