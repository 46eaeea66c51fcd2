// Test page for the main view: the workshop's Library (catalog and journals on IndexedDB) with the
// real AtelierView. The journal can be told to refuse writes, the Writer's save timer can be held,
// and with "?fixture" the plan shows a test piece holding the controls the panel rules look at; with
// "?defer" the view is drawn only when the test calls `mount`, so a test can set the work and the
// clock the view starts from.
// The page builds its own panel list: the workshop's panels, and one line standing in for each panel
// whose area is not plugged in yet, so that the slot's rules can be driven on every panel id.
// With "?root" the page shows the whole workspace (its error boundary and full-screen button) instead.
import { render } from 'preact';
import { useState } from 'preact/hooks';
import * as Y from 'yjs';
import '../../src/ui/styles.css';
import { Library } from '../../src/model/library';
import { journalName, openJournal } from '../../src/model/journal';
import { SAVE_DELAY, type WriterJournal } from '../../src/model/writer';
import { plainChapterTitle, referencesMapOf, workMapOf } from '../../src/model/work';
import { setSceneTrashed } from '../../src/model';
import { CopyTable } from '../../src/ui/copy';
import { readPreferences } from '../../src/ui/preferences';
import { SelectControl } from '../../src/ui/SelectControl';
import { AtelierView } from '../../src/ui/main-view/AtelierView';
import type { PanelContext, PanelPieces } from '../../src/ui/panels/panelContext';
import { createPanelList } from '../../src/ui/panels/panelList';
import { workshopPanels } from '../../src/ui/panels/workshopPanels';
import { PANEL_IDS } from '../../src/ui/panels/panelRegistry';
import { WorkspaceRoot } from '../../src/ui/workspace/WorkspaceRoot';
import { eachStoredValue } from './stores';

const harness = { failAppends: false, holdSaves: false, appends: 0 };

// Held save timers wait for `releaseSaves`; other timers run as usual.
const held = new Map<number, () => void>();
let heldId = -1;
const realSetTimeout = window.setTimeout.bind(window);
const realClearTimeout = window.clearTimeout.bind(window);
window.setTimeout = ((handler: TimerHandler, delay?: number, ...rest: unknown[]) => {
  if (harness.holdSaves && delay === SAVE_DELAY && typeof handler === 'function') {
    const id = heldId--;
    held.set(id, () => (handler as (...args: unknown[]) => void)(...rest));
    return id;
  }
  return realSetTimeout(handler, delay, ...rest);
}) as typeof window.setTimeout;
window.clearTimeout = ((id?: number) => {
  if (id !== undefined && held.delete(id)) return;
  realClearTimeout(id);
}) as typeof window.clearTimeout;

async function testJournal(id?: string): Promise<WriterJournal> {
  const journal = await openJournal(journalName(id));
  return {
    load: (upTo) => journal.load(upTo),
    append: async (bytes) => {
      if (harness.failAppends) throw new Error('Local journal write refused.');
      await journal.append(bytes);
      harness.appends += 1;
    },
    close: () => journal.close(),
    history: journal.history,
    archive: journal.archive,
    identity: () => journal.identity(),
    signingPublicKey: () => journal.signingPublicKey(),
  };
}

let library: Library;
let mountView = () => {};

// A card the read model refuses (no such kind), as a peer or a copy could bring one.
const BROKEN_CARD = '0badca7d-0000-4000-8000-000000000000';

/** Every stored record of the origin, bytes as hex, in one comparable text. */
async function storedRecords(): Promise<string> {
  const lines: string[] = [];
  const plain = (value: unknown): unknown => {
    if (value instanceof CryptoKey) return `key ${value.type}`;
    if (ArrayBuffer.isView(value)) return [...new Uint8Array(value.buffer, value.byteOffset, value.byteLength)].map((byte) => byte.toString(16).padStart(2, '0')).join('');
    if (value instanceof ArrayBuffer) return plain(new Uint8Array(value));
    if (Array.isArray(value)) return value.map(plain);
    if (value && typeof value === 'object') {
      return Object.fromEntries(Object.entries(value).map(([key, inner]) => [key, plain(inner)]));
    }
    return value;
  };
  await eachStoredValue(({ database, store, key, value }) => lines.push(JSON.stringify([database, store, plain(key), plain(value)])));
  return lines.sort().join('\n');
}

/** Appends scenes to the first chapter in one transaction, placed from `position` on. */
function pushScenes(list: { title: string; text: string }[], position: number) {
  const document = library.writer.doc;
  const workMap = workMapOf(document);
  const chapter = (workMap.get('chapters') as Y.Array<string>).get(0);
  const scenes = workMap.get('scenes') as Y.Array<Y.Map<unknown>>;
  document.transact(() => {
    list.forEach(({ title, text }, index) => {
      const scene = new Y.Map<unknown>();
      scene.set('id', crypto.randomUUID());
      scene.set('chapter', chapter);
      scene.set('title', title);
      scene.set('trashed', false);
      scene.set('text', new Y.Text(text));
      scene.set('position', position + index * 1024);
      scenes.push([scene]);
    });
  });
}

const lastScene = (context: PanelContext) => context.work.view.scenes.filter((scene) => !scene.trashed).at(-1)!;

/** Hands the view a hit on "suiva" of the last scene's "Texte suivant", seen at the current revision plus `age`. */
function hit(context: PanelContext, text: string, age: number) {
  context.navigation.goToHit({ sceneId: lastScene(context).id, from: 6, to: 11, text }, context.work.writer.changeId + age);
}

/** The controls the outside-click and Escape rules look at, plugged in as a piece of the plan. */
function Fixture({ context }: { context: PanelContext }) {
  const [menu, setMenu] = useState(false);
  const [dragging, setDragging] = useState(false);
  const [busy, setBusy] = useState(false);
  const [dialog, setDialog] = useState(false);
  const [choice, setChoice] = useState('b');
  const [code, setCode] = useState(false);
  const other = PANEL_IDS.filter((id) => ['details', 'workContributions', 'separate'].includes(id));
  return (
    <section class="test-fixture">
      <p class="fixture-text">Texte du panneau</p>
      <label>
        Champ <input id="fixture-input" type="text" />
      </label>
      <input id="fixture-readonly" type="text" readOnly value="" />
      <button type="button" id="fixture-code" onClick={() => setCode(!code)}>code</button>
      {code && <input id="fixture-code-field" type="text" readOnly value="VELMR1.code" />}
      <input id="fixture-search" type="search" />
      <div id="fixture-focusable" tabIndex={0} style={{ height: '12px' }} />
      <div id="fixture-role" role="button" style={{ height: '12px' }} />
      <div id="fixture-scroller" style={{ height: '60px', overflowY: 'scroll' }}>
        <div style={{ height: '400px' }} />
      </div>
      <SelectControl id="fixture-select" value={choice} onChange={(event) => setChoice(event.currentTarget.value)}>
        <option value="a">Premier</option>
        <option value="b">Deuxième</option>
        <option value="c">Troisième</option>
      </SelectControl>
      <output id="fixture-choice">{choice}</output>
      <button type="button" id="fixture-menu" onClick={() => setMenu(!menu)}>menu</button>
      {menu && <div class="plan-menu">menu ouvert</div>}
      <button type="button" id="fixture-drag" data-plan-dragging={dragging ? 'true' : undefined} onClick={() => setDragging(!dragging)}>
        drag
      </button>
      <button type="button" id="fixture-busy" aria-busy={busy ? 'true' : undefined} onClick={() => setBusy(!busy)}>busy</button>
      <button type="button" id="fixture-dialog" onClick={() => setDialog(true)}>dialog</button>
      {dialog && (
        <dialog open aria-label="dialog" id="fixture-modal">
          <button type="button" onClick={() => setDialog(false)}>ok</button>
        </dialog>
      )}
      <button
        type="button"
        id="fixture-choice-form"
        onClick={() =>
          context.navigation.openInlineAction({
            heading: 'Changer de saison',
            optionHeading: 'Saison',
            value: 's2',
            options: ['s1', 's2', 's3'],
            optionLabels: { s1: 'Saison 1', s2: 'Saison 2' },
            action: (value) => {
              (window as unknown as { chosen: string }).chosen = value;
            },
          })
        }
      >
        choix
      </button>
      <button type="button" id="fixture-hit" onClick={() => hit(context, 'suiva', 0)}>hit</button>
      <button type="button" id="fixture-hit-stale" onClick={() => hit(context, 'suiva', -1)}>stale</button>
      <button type="button" id="fixture-hit-wrong" onClick={() => hit(context, 'autre', 0)}>wrong</button>
      <button type="button" id="fixture-passage" onClick={() => context.navigation.goToPassage(lastScene(context).id, { version: 1 })}>passage</button>
      <button type="button" id="fixture-passage-anchor" onClick={() => context.navigation.goToPassage(lastScene(context).id, { version: 2, passage: {} })}>
        anchor
      </button>
      <button type="button" id="fixture-passage-trashed" onClick={() => context.navigation.goToPassage('no-such-scene', { version: 1 })}>gone</button>
      {other.map((id) => (
        <button type="button" key={id} id={`fixture-open-${id}`} onClick={() => context.navigation.openPanel(id)}>
          {id}
        </button>
      ))}
    </section>
  );
}

const api = {
  failAppends(on: boolean) {
    harness.failAppends = on;
  },
  holdSaves(on: boolean) {
    harness.holdSaves = on;
  },
  releaseSaves() {
    const callbacks = [...held.values()];
    held.clear();
    callbacks.forEach((callback) => callback());
  },
  failPreferences(on: boolean) {
    const proto = Storage.prototype as unknown as { setItem: Storage['setItem']; realSetItem?: Storage['setItem'] };
    proto.realSetItem ??= proto.setItem;
    proto.setItem = on
      ? () => {
          throw new DOMException('Refused', 'QuotaExceededError');
        }
      : proto.realSetItem;
  },
  state() {
    const writer = library.writer;
    const work = writer.work;
    return {
      save: writer.state,
      appends: harness.appends,
      title: work.title,
      scenes: work.scenes.map((scene) => ({ id: scene.id, title: scene.title, trashed: scene.trashed, text: scene.text.toString() })),
      chapters: work.chapters,
      chapterTitles: work.chapters.map((chapter) => plainChapterTitle(work, chapter)),
      changeId: writer.changeId,
      heldSaves: held.size,
    };
  },
  /** What the export panel reads of the open work: its Markdown manuscript and its `ExportManuscript`. */
  exportInput() {
    return { markdown: library.writer.export(), manuscript: library.writer.manuscript() };
  },
  /** Puts every scene in the trash and, with `dropChapters`, empties the chapter list, as a remote update could. */
  trashAll(dropChapters = false) {
    const document = library.writer.doc;
    const workMap = workMapOf(document);
    document.transact(() => {
      for (const scene of (workMap.get('scenes') as Y.Array<Y.Map<unknown>>).toArray()) scene.set('trashed', true);
      if (dropChapters) {
        const chapters = workMap.get('chapters') as Y.Array<string>;
        chapters.delete(0, chapters.length);
      }
    });
  },
  /** Adds scenes with texts to the first chapter, in the work's own order. */
  addScenes(titles: string[], text: string) {
    pushScenes(titles.map((title) => ({ title, text })), 10_000);
  },
  /** Adds scenes, each with its own text, to the first chapter after the others, in the given order. */
  addSceneTexts(list: { title: string; text: string }[]) {
    pushScenes(list, 20_000);
  },
  /** Keeps a saved moment of kind "manual" with a label. */
  /** Gives a review opinion on the work as it stands; answers its id. */
  review(kind: 'approve' | 'changes-needed', name: string, body: string) {
    return library.writer.reviewPublication(kind, name, body);
  },
  async checkpoint(label: string) {
    await library.writer.checkpoint('manual', label);
  },
  /** The saved moments, newest first, as kind and label. */
  versions() {
    return library.writer.versions.map((version) => ({ kind: version.kind, label: version.label }));
  },
  setTrashed(index: number, trashed: boolean) {
    const scene = (workMapOf(library.writer.doc).get('scenes') as Y.Array<Y.Map<unknown>>).get(index);
    library.writer.doc.transact(() => scene.set('trashed', trashed));
  },
  /** Moves the scene with this title to the trash, as the trash panel's counterpart would. */
  trashScene(title: string) {
    const scene = library.writer.work.scenes.find((candidate) => candidate.title === title)!;
    setSceneTrashed(library.writer.doc, scene.id, true);
  },
  /** Draws the view (deferred pages only). */
  mount() {
    mountView();
  },
  /** Creates a work, which becomes the active one. */
  addWork(title: string) {
    return library.create(title, 'Chapitre I', 'Première scène');
  },
  /** Writes a card the read model refuses into the active work, and waits until it is saved. */
  async breakCard() {
    const card = new Y.Map<unknown>();
    library.writer.doc.transact(() => {
      card.set('kind', 'weapon');
      card.set('title', 'Fiche venue d’ailleurs');
      card.set('text', new Y.Text(''));
      card.set('archived', false);
      referencesMapOf(library.writer.doc).set(BROKEN_CARD, card);
    });
    await library.settled();
  },
  /** Takes the refused card out again, as a later update could, and waits until that is saved. */
  async mendCard() {
    library.writer.doc.transact(() => referencesMapOf(library.writer.doc).delete(BROKEN_CARD));
    await library.settled();
  },
  storedRecords,
  setFirstText(text: string) {
    const scene = (workMapOf(library.writer.doc).get('scenes') as Y.Array<Y.Map<unknown>>).get(0);
    const shared = scene.get('text') as Y.Text;
    library.writer.doc.transact(() => {
      shared.delete(0, shared.length);
      shared.insert(0, text);
    });
  },
};

async function start() {
  const copy = CopyTable[readPreferences().language];
  library = await Library.open({
    initial: { title: copy.newWork, chapter: copy.initialChapter, scene: copy.initialScene },
    journal: testJournal,
  });
  const params = new URLSearchParams(location.search);
  // Stands for a sample work made active: the entry names its sample as the catalog records it.
  const example = params.get('example');
  if (example) {
    const entry = library.books.find((book) => book.id === library.activeId)!;
    (entry as { example?: string }).example = example;
  }
  const contents = workshopPanels();
  for (const id of PANEL_IDS) contents[id] ??= { render: () => <p class="test-stand-in">{id}</p> };
  const pieces: PanelPieces = {};
  if (params.has('fixture')) pieces.planOutline = (context) => <Fixture context={context} />;
  (window as unknown as { velmMainViewTest: typeof api }).velmMainViewTest = api;
  const panels = createPanelList(contents, pieces);
  const app = document.getElementById('app')!;
  if (params.has('root')) {
    const runtime = { packaged: false, applying: false, subscribe: () => () => undefined };
    render(<WorkspaceRoot library={library} runtime={runtime} panels={panels} />, app);
  } else {
    mountView = () => render(<AtelierView writer={library.writer} library={library} panels={panels} />, app);
    if (!params.has('defer')) mountView();
  }
  document.body.dataset.ready = 'true';
}

void start();
