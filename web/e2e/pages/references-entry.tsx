// Test page for the reference cards panel: a Writer over a real journal in IndexedDB, the panel inside
// a panel container as the slot draws it, and a few hooks that stand for what sync or a test needs.
import { render } from 'preact';
import * as Y from 'yjs';
import type { EditorView } from '@codemirror/view';
import { ySyncFacet } from 'y-codemirror.next';
import '../../src/ui/styles.css';
import { Writer } from '../../src/model/writer';
import { openJournal, replayUpdates } from '../../src/model/journal';
import { initializeWork, readReferences, referencesMapOf } from '../../src/model/work';
import { undoInEditor } from '../../src/ui/editor/ManuscriptEditor';
import { ReferenceCardsPanel } from '../../src/ui/panels/references/ReferenceCardsPanel';
import type { Language } from '../../src/ui/preferences';

const query = new URLSearchParams(location.search);
const journalName = query.get('journal') ?? 'velm-work-references-test';
const language: Language = query.get('language') === 'en' ? 'en' : 'fr';

const writer = await Writer.open(await openJournal(journalName), (doc) => initializeWork(doc, 'Essai', 'Chapitre I', 'Scène 1'));

let cardView: EditorView | undefined;
const viewEvents: string[] = [];

interface SeedCard {
  id: string;
  kind: string;
  title: string;
  text: string;
  archived: boolean;
}

/// Writes cards straight into the document, as a remote update would bring them.
function seed(cards: SeedCard[]) {
  const references = referencesMapOf(writer.doc);
  writer.doc.transact(() => {
    for (const card of cards) {
      const map = new Y.Map<unknown>();
      map.set('kind', card.kind);
      map.set('title', card.title);
      map.set('text', new Y.Text(card.text));
      map.set('archived', card.archived);
      references.set(card.id, map);
    }
  });
}

const plainCards = (doc: Y.Doc) =>
  readReferences(doc).map(({ id, kind, title, text, archived }) => ({ id, kind, title, text: text.toString(), archived }));

/// The cards as the journal holds them, read through a journal of their own.
async function journalCards() {
  await writer.flush();
  const journal = await openJournal(journalName, { existingOnly: true });
  try {
    const doc = new Y.Doc();
    await replayUpdates(doc, await journal.load());
    return plainCards(doc);
  } finally {
    journal.close();
  }
}

Object.assign(globalThis, {
  velmReferencesTest: {
    seed,
    /// `count` notes with ids made from their index, every other one archived.
    seedMany(count: number, from = 0) {
      seed(
        Array.from({ length: count }, (_, offset) => {
          const index = from + offset;
          return {
            id: `${index.toString(16).padStart(8, '0')}-0000-4000-8000-000000000000`,
            kind: 'note',
            title: `Fiche ${index}`,
            text: '',
            archived: index % 2 === 1,
          };
        }),
      );
    },
    cards: () => plainCards(writer.doc),
    journalCards,
    /// What the panel handed to its view callback, and the text the last view is bound to.
    view: () => ({
      events: viewEvents,
      bound: cardView ? cardView.state.facet(ySyncFacet).ytext.toString() : null,
      focused: cardView?.hasFocus ?? false,
    }),
    /// The rail's undo, run on the view the panel handed over.
    undo: () => (cardView ? undoInEditor(cardView) : false),
    stopCapturing: () => {
      if (cardView) writer.undoFor(cardView.state.facet(ySyncFacet).ytext).stopCapturing();
    },
    focused: () => {
      const active = document.activeElement;
      return active && active !== document.body
        ? { marker: active.getAttribute('data-reference-focus'), text: active.textContent, tag: active.tagName }
        : null;
    },
  },
});

render(
  <div class="panel">
    <ReferenceCardsPanel
      writer={writer}
      language={language}
      onView={(view) => {
        cardView = view;
        viewEvents.push(view ? 'view' : 'none');
      }}
    />
  </div>,
  document.getElementById('app')!,
);
document.body.dataset.ready = 'true';
