// Test page for the assistance panel as the web build runs it: a Writer over a real journal whose
// saves a test can refuse, the workspace's connection flows on the page's own fetch (the test stands
// in for "/assistance/"), and the panel of the first scene with a selection the test sets.
import { render } from 'preact';
import { useEffect, useReducer, useState } from 'preact/hooks';
import '../../src/ui/styles.css';
import '../../src/ui/panels/panels.css';
import { Writer, type WriterJournal } from '../../src/model/writer';
import { openJournal } from '../../src/model/journal';
import { AssistanceConnectionFlows, chooseAssistanceClient } from '../../src/assistance';
import { AssistancePanel } from '../../src/ui/panels/assistance/AssistancePanel';
import type { EditorSelectionFacts } from '../../src/ui/panels/panelContext';
import { sceneId, seedWork, typeInto } from '../../src/assistance/fixtures/assistanceWork';

const query = new URLSearchParams(location.search);
type Language = 'fr' | 'en';

const NIGHT = 'Le chat dort. Il rêve de la mer.';
const control = { refuseSaves: false };

function controlled(journal: WriterJournal): WriterJournal {
  return {
    load: (upTo) => journal.load(upTo),
    append: async (bytes) => {
      if (control.refuseSaves) throw new Error('disk full');
      await journal.append(bytes);
    },
    close: () => journal.close(),
    history: journal.history,
  };
}

const writer = await Writer.open(
  controlled(await openJournal(query.get('journal') ?? 'velm-assistance-panel-test')),
  seedWork({
    scenes: [{ title: 'Nuit', text: NIGHT }, ...Array.from({ length: 100 }, (_, index) => ({ title: `Scène ${index + 2}`, text: `Texte ${index + 2}.` }))],
    cards: Array.from({ length: 51 }, (_, index) => ({ kind: 'character' as const, title: `Fiche ${index + 1}`, text: 'Gris.' })),
  }),
);

const harness = { navigated: [] as string[], selection: null as EditorSelectionFacts | null };
let setLanguage: (language: Language) => void = () => {};

let flows: AssistanceConnectionFlows | undefined;
const { client, packaged } = chooseAssistanceClient(window, () => flows?.inferenceFailed());
flows = new AssistanceConnectionFlows({
  client,
  packaged,
  writer: () => writer,
  navigate: (url) => harness.navigated.push(url),
});
const connection = flows;

function Page() {
  const [language, choose] = useState<Language>(query.get('language') === 'en' ? 'en' : 'fr');
  const [, rerender] = useReducer((count: number) => count + 1, 0);
  setLanguage = choose;
  useEffect(() => {
    const stop = connection.subscribe(() => rerender(undefined));
    const unmount = connection.mount(window);
    return () => {
      stop();
      unmount();
    };
  }, []);
  return (
    <div class="panel">
      <AssistancePanel
        writer={writer}
        sceneId={sceneId(0)}
        language={language}
        capture={() => harness.selection}
        connector={connection.connector}
        connection={connection.connection}
      />
    </div>
  );
}

const api = {
  /** The editor's selection of the first scene, read at the current revision. */
  select(from: number, to: number) {
    harness.selection = { sceneId: sceneId(0), from, to, revision: writer.changeId };
  },
  type(text: string) {
    typeInto(writer, sceneId(0), 0, text);
  },
  refuseSaves(refuse: boolean) {
    control.refuseSaves = refuse;
  },
  language(language: Language) {
    setLanguage(language);
  },
  state() {
    return { navigated: harness.navigated, saveState: writer.state, night: writer.work.scenes[0].text.toString() };
  },
};

(globalThis as unknown as { velmAssistancePanelTest: typeof api }).velmAssistancePanelTest = api;
render(<Page />, document.getElementById('app')!);
document.body.dataset.ready = 'true';
