// Test page for the manuscript editor: a Writer over a real journal in IndexedDB, its first scene in the
// editor, the undo buttons, and a few controls that a test drives the way the main view would.
import { render } from 'preact';
import { useState } from 'preact/hooks';
import * as Y from 'yjs';
import { Awareness } from 'y-protocols/awareness';
import type { EditorView } from '@codemirror/view';
import '../../src/ui/styles.css';
import { Writer } from '../../src/model/writer';
import { openJournal, replayUpdates } from '../../src/model/journal';
import { buildSceneMap, DETAIL_KEYS, initializeWork, newUuid, readWork, workMapOf, WORK_ORIGINS } from '../../src/model/work';
import { countWords } from '../../src/model/manuscript';
import { ManuscriptEditor } from '../../src/ui/editor/ManuscriptEditor';
import { UndoControls } from '../../src/ui/editor/UndoControls';
import { WritingLocationBar } from '../../src/ui/editor/WritingLocationBar';
import { ManuscriptOpeningHeader } from '../../src/ui/editor/ManuscriptOpeningHeader';
import { EmptyManuscriptNotice } from '../../src/ui/editor/EmptyManuscriptNotice';
import { WordCountField } from '../../src/ui/editor/wordCount';
import type { Focus, Language, WritingFormat } from '../../src/ui/preferences';

const query = new URLSearchParams(location.search);
const journalName = query.get('journal') ?? 'velm-work-editor-test';
const texts = [query.get('text') ?? '', query.get('second') ?? 'Seconde scène.'];

const writer = await Writer.open(await openJournal(journalName), (doc) => {
  initializeWork(doc, 'Essai', 'Chapitre I', 'Scène 1');
  doc.transact(() => {
    const scenes = workMapOf(doc).get('scenes') as Y.Array<Y.Map<unknown>>;
    (scenes.get(0).get('text') as Y.Text).insert(0, texts[0]);
    scenes.push([buildSceneMap(newUuid(), 'Scène 2', 'Chapitre I', texts[1], { position: 1024 })]);
  }, WORK_ORIGINS.initialize);
});

let currentView: EditorView | undefined;
let viewsCreated = 0;
let presence: Awareness | undefined;
type Controls = {
  mode: Focus;
  format: WritingFormat;
  label: string;
  language: string | undefined;
  scene: number;
  awareness: Awareness | undefined;
  /// Interface language of the pieces around the editor.
  ui: Language;
  /// Shows the empty-manuscript notice in place of the editor.
  empty: boolean;
};
const actions: string[] = [];
let update: (change: Partial<Controls>) => void = () => undefined;

function Page() {
  const [controls, setControls] = useState<Controls>({
    mode: (query.get('mode') as Focus) ?? 'all',
    format: (query.get('format') as WritingFormat) ?? 'prose',
    label: 'Texte du manuscrit',
    language: query.get('language') ?? undefined,
    scene: 0,
    awareness: undefined,
    ui: 'fr',
    empty: false,
  });
  const [view, setView] = useState<EditorView | undefined>(undefined);
  update = (change) => setControls((old) => ({ ...old, ...change }));
  const work = writer.work;
  const scene = work.scenes[controls.scene];
  const undoManager = writer.undoFor(scene.text);
  const last = work.scenes.length - 1;
  return (
    <div class={controls.mode === 'zen' ? 'atelier zen-mode' : 'atelier'} style="--measure: 66">
      {!controls.empty && (
        <WritingLocationBar
          chapter={scene.chapter}
          scene={scene.title}
          language={controls.ui}
          onPrevious={controls.scene > 0 ? () => update({ scene: controls.scene - 1 }) : undefined}
          onNext={controls.scene < last ? () => update({ scene: controls.scene + 1 }) : undefined}
        />
      )}
      <nav class="rail">
        <UndoControls view={view} undoManager={undoManager} language={controls.ui} />
        <button type="button" class="outside">Ailleurs</button>
      </nav>
      {query.has('panel') && <div class="panel">Panneau</div>}
      <main class="writing-area">
        <div class="page">
          {controls.empty ? (
            <EmptyManuscriptNotice language={controls.ui} onRestore={() => actions.push('restore')} onCreate={() => actions.push('create')} />
          ) : (
            <>
              {controls.format === 'prose' && <ManuscriptOpeningHeader work={work} active={scene} language={controls.ui} />}
              <ManuscriptEditor
                scene={scene}
                undoManager={undoManager}
                mode={controls.mode}
                format={controls.format}
                label={controls.label}
                language={controls.language}
                awareness={controls.awareness}
                onView={(next) => {
                  currentView = next;
                  if (next) viewsCreated += 1;
                  setView(next);
                }}
              />
            </>
          )}
        </div>
      </main>
    </div>
  );
}

/// The scene texts as the journal holds them, read through a journal of their own.
async function journalTexts(): Promise<string[]> {
  await writer.flush();
  const journal = await openJournal(journalName, { existingOnly: true });
  try {
    const doc = new Y.Doc();
    await replayUpdates(doc, await journal.load());
    return readWork(doc).scenes.map((scene) => scene.text.toString());
  } finally {
    journal.close();
  }
}

const sceneText = (index = 0) => writer.work.scenes[index].text;

Object.assign(globalThis, {
  velmEditorTest: {
    set: (change: Partial<Omit<Controls, 'awareness'>>) => update(change),
    /// Gives the editor a fresh live-presence awareness (a new one each call), or none.
    presence: (on: boolean) => {
      presence = on ? new Awareness(writer.doc) : undefined;
      update({ awareness: presence });
    },
    /// The cursor that the editor publishes to the current awareness.
    cursor: () => presence?.getLocalState()?.cursor ?? null,
    state: () => ({
      doc: currentView?.state.doc.toString() ?? null,
      words: currentView?.state.field(WordCountField) ?? null,
      fresh: currentView ? countWords(currentView.state.doc.toString()) : null,
      anchor: currentView?.state.selection.main.anchor ?? null,
      head: currentView?.state.selection.main.head ?? null,
      focused: currentView?.hasFocus ?? false,
      views: viewsCreated,
      shared: sceneText().toString(),
      saveState: writer.state,
    }),
    journalTexts,
    actions: () => actions,
    /// Writes the work's author detail, as the work details panel does.
    setAuthor: (author: string) => writer.doc.transact(() => workMapOf(writer.doc).set(DETAIL_KEYS.author, author), WORK_ORIGINS.details),
    stopCapturing: () => writer.undoFor(sceneText()).stopCapturing(),
    /// A change that does not come from the editor, as a restore or a co-author makes one.
    outsideInsert: (index: number, text: string) => writer.doc.transact(() => sceneText().insert(index, text)),
    select: (anchor: number, head = anchor) => currentView?.dispatch({ selection: { anchor, head }, scrollIntoView: true }),
  },
});

render(<Page />, document.getElementById('app')!);
document.body.dataset.ready = 'true';
