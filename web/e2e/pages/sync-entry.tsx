// Test page for live sync: a Writer over a memory journal seeded by the test, its sync session on the
// channel and relay the test gives, and the first scene in the editor with the session's awareness.
import { render } from 'preact';
import * as Y from 'yjs';
import '../../src/ui/styles.css';
import { Writer, type WriterJournal } from '../../src/model/writer';
import { decodeBase64Url } from '../../src/shared/encoding';
import type { SyncChannel } from '../../src/shared/channel';
import { ManuscriptEditor } from '../../src/ui/editor/ManuscriptEditor';
import { SyncSession, startSyncSession } from '../../src/sync/session';
import { receiveSharedWork } from '../../src/sync/pairing';
import { Library } from '../../src/model/library';
import { CopyTable } from '../../src/ui/copy';
import { createPanelList } from '../../src/ui/panels/panelList';
import { workshopPanels } from '../../src/ui/panels/workshopPanels';
import { WorkspaceRoot } from '../../src/ui/workspace/WorkspaceRoot';
import { encodeBase64Url } from '../../src/shared/encoding';
import type { PresenceChannel } from '../../src/sync/presence';

const journal: WriterJournal = {
  records: [] as Uint8Array[],
  async load() {
    return [];
  },
  async append() {},
  close() {},
} as WriterJournal;

let session: SyncSession | undefined;
let writer: Writer | undefined;

async function start(seed: string, channel: SyncChannel, relay: string, name: string): Promise<void> {
  writer = await Writer.open(journal, (document) => Y.applyUpdate(document, decodeBase64Url(seed, 8_000_000)));
  session = await SyncSession.start(writer, channel, relay, { pollMs: 15_000 });
  session.presence.enable(name);
  const scene = writer.work.scenes[0];
  render(
    <div class="atelier" style="--measure: 66">
      <main class="writing-area">
        <div class="page">
          <ManuscriptEditor
            scene={scene}
            undoManager={writer.undoFor(scene.text)}
            awareness={session.presence.awareness}
            mode="all"
            format="prose"
            label="Texte du manuscrit"
            language="fr"
          />
        </div>
      </main>
    </div>,
    document.getElementById('app') as HTMLElement,
  );
}

let library: Library | undefined;

/** The whole workspace over a Library on this relay, its active work linked: answers the work's state. */
async function workshop(relay: string, link = true): Promise<{ seed: string; channel: SyncChannel | undefined }> {
  const copy = CopyTable.fr;
  library = await Library.open({
    initial: { title: copy.newWork, chapter: copy.initialChapter, scene: copy.initialScene },
    relay: relay || undefined,
    session: startSyncSession,
    receive: receiveSharedWork,
  });
  if (link) await library.enableSync();
  const runtime = { packaged: false, applying: false, subscribe: () => () => undefined };
  render(
    <WorkspaceRoot library={library} runtime={runtime as never} panels={createPanelList(workshopPanels())} />,
    document.getElementById('app') as HTMLElement,
  );
  return { seed: encodeBase64Url(Y.encodeStateAsUpdate(library.writer.doc)), channel: library.activeEntry?.channel };
}

Object.assign(globalThis, {
  velmSyncTest: {
    start,
    workshop,
    /** The active work of the workshop: its Markdown export, the number of works and the sync state. */
    library: () => ({
      markdown: library?.writer.export() ?? '',
      works: library?.books.length ?? 0,
      title: library?.writer.work.title ?? '',
      sync: library?.syncState ?? 'none',
    }),
    /** Inserts text at a place of the active scene drawn from `seed`, as a quick writer would. */
    edit: (seed: number) => {
      const text = library!.writer.work.scenes[0].text;
      text.insert(seed % (text.length + 1), ['la ', 'mer ', 'monte ', '. '][seed % 4]);
    },
    share: (name: string) => (library?.presence as PresenceChannel | undefined)?.enable(name),
    type: (text: string) => writer?.work.scenes[0].text.insert(writer.work.scenes[0].text.length, text),
    state: () => ({
      sync: session?.state ?? 'none',
      text: writer?.work.scenes[0].text.toString() ?? '',
      participants: session?.presence.participants ?? [],
    }),
  },
});
document.body.dataset.ready = 'true';
