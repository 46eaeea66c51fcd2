// Test page for the copies panels: the workshop's Library and panels in the whole workspace, with
// journals whose restores can be held, so that a test can cancel a library restore between two works.
import { render } from 'preact';
import '../../src/ui/styles.css';
import { exportWorkshop } from '../../src/copies';
import { Library } from '../../src/model/library';
import { journalName, openJournal } from '../../src/model/journal';
import type { WriterJournal } from '../../src/model/writer';
import { archivePanelPiece } from '../../src/ui/panels/archive/archivePiece';
import { createPanelList } from '../../src/ui/panels/panelList';
import { workshopPanels } from '../../src/ui/panels/workshopPanels';
import { WorkspaceRoot } from '../../src/ui/workspace/WorkspaceRoot';

const held: (() => void)[] = [];
let holding = false;

async function testJournal(id?: string): Promise<WriterJournal> {
  const journal = await openJournal(journalName(id));
  return {
    load: (upTo) => journal.load(upTo),
    append: (bytes) => journal.append(bytes),
    close: () => journal.close(),
    history: journal.history,
    archive: {
      read: (signal) => journal.archive.read(signal),
      restore: async (data, hash) => {
        if (holding) await new Promise<void>((release) => held.push(release));
        return journal.archive.restore(data, hash);
      },
    },
  };
}

let library: Library;

const api = {
  holdRestores(on: boolean) {
    holding = on;
  },
  heldRestores: () => held.length,
  releaseRestores() {
    held.splice(0).forEach((release) => release());
  },
  async addWork(title: string) {
    await library.create(title, 'Chapitre I', 'Première scène');
  },
  /** A library copy of this page's works, as base64 bytes and its code. */
  async sealLibrary() {
    const written = await exportWorkshop(library);
    let text = '';
    for (const byte of written.bytes) text += String.fromCharCode(byte);
    return { file: btoa(text), code: written.code };
  },
  /** Titles of the works restored from a copy. */
  restored: () => library.books.filter((book) => book.recovery !== undefined && book.ready).map((book) => book.title).sort(),
};

async function start() {
  library = await Library.open({ journal: testJournal });
  (window as unknown as { velmCopiesPanelTest: typeof api }).velmCopiesPanelTest = api;
  const panels = createPanelList(workshopPanels(), { archivePanel: archivePanelPiece });
  const runtime = { packaged: false, applying: false, subscribe: () => () => undefined };
  render(<WorkspaceRoot library={library} runtime={runtime} panels={panels} />, document.getElementById('app')!);
  document.body.dataset.ready = 'true';
}

void start();
