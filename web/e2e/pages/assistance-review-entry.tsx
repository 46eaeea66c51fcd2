// Test page for the proposal review alone: a Writer over a real journal in IndexedDB whose saves and
// saved moments a test can refuse or hold, an exchange about its first scene, and the review of an
// answer made in the page.
import { render } from 'preact';
import '../../src/ui/styles.css';
import '../../src/ui/panels/panels.css';
import { Writer, type WriterJournal } from '../../src/model/writer';
import { openJournal } from '../../src/model/journal';
import { AssistanceExchange } from '../../src/assistance/AssistanceExchange';
import { ProposalReview } from '../../src/assistance/ProposalReview';
import { cardId, sceneId, sceneText, seedWork, typeInto } from '../../src/assistance/fixtures/assistanceWork';

const query = new URLSearchParams(location.search);
const language = query.get('language') === 'en' ? 'en' : 'fr';

const NIGHT = 'Le chat dort. Il rêve de la mer.';
const MORNING = 'Le jour se lève.';

const control = { refuseSaves: false, versionGate: null as Promise<void> | null };
let releaseVersions = () => {};

function controlled(journal: WriterJournal): WriterJournal {
  const history = journal.history!;
  return {
    load: (upTo) => journal.load(upTo),
    append: async (bytes) => {
      if (control.refuseSaves) throw new Error('disk full');
      await journal.append(bytes);
    },
    close: () => journal.close(),
    history: {
      list: () => history.list(),
      mark: async (kind, label) => {
        if (control.versionGate) await control.versionGate;
        return history.mark(kind, label);
      },
      replay: (id) => history.replay(id),
    },
  };
}

const writer = await Writer.open(
  controlled(await openJournal(query.get('journal') ?? 'velm-assistance-review-test')),
  seedWork({
    scenes: [
      { title: 'Nuit', text: NIGHT },
      { title: 'Matin', text: MORNING },
    ],
    cards: [{ kind: 'character', title: 'Le chat', text: 'Gris, vieux.' }],
  }),
);

/** Answers the page can give: four edits of the first scene, one of them an insertion; a refused one; none. */
const ANSWERS = {
  edits: (requestId: string) => ({
    requestId,
    observations: [
      { kind: 'continuity', partId: 'r3', text: 'Le chat était blanc dans la fiche.' },
      { kind: 'language', partId: 's1', text: 'Une virgule manque.' },
    ],
    edits: [
      { partId: 's1', from: 0, to: 2, replacement: 'Un' },
      { partId: 's1', from: 3, to: 7, replacement: 'rat' },
      { partId: 's1', from: 12, to: 12, replacement: ' profondément' },
      { partId: 's1', from: 17, to: 21, replacement: 'songe' },
    ],
  }),
  card: (requestId: string) => ({ requestId, observations: [], edits: [{ partId: 'r3', from: 0, to: 4, replacement: 'Noir' }] }),
  none: (requestId: string) => ({ requestId, observations: [], edits: [] }),
};

const harness = { closes: [] as boolean[], followUps: [] as string[] };
let exchange: AssistanceExchange | undefined;

const api = {
  /** Shows the review of a new exchange's answer; with `followUp` "fail" the follow-up callback throws. */
  show(answer: keyof typeof ANSWERS, followUp: 'ok' | 'fail' | 'none' = 'ok') {
    exchange = new AssistanceExchange(
      writer,
      'language',
      language,
      'Relis la langue.',
      [
        { sceneId: sceneId(0), from: 0, to: NIGHT.length, writable: true },
        { sceneId: sceneId(1), from: 0, to: MORNING.length, writable: false },
      ],
      [cardId(0)],
    );
    const session = exchange;
    const onFollowUp =
      followUp === 'none'
        ? undefined
        : (instruction: string) => {
            if (followUp === 'fail') throw new Error('VELM_ASSISTANCE_LIMIT');
            harness.followUps.push(instruction);
          };
    render(
      <div class="panel">
        <ProposalReview
          key={session.request.id}
          writer={writer}
          session={session}
          response={ANSWERS[answer](session.request.id)}
          language={language}
          onClose={() => harness.closes.push(session.available)}
          onFollowUp={onFollowUp}
        />
      </div>,
      document.getElementById('app')!,
    );
  },
  /** Types at the start of the first scene, as the editor would. */
  type(text: string) {
    typeInto(writer, sceneId(0), 0, text);
  },
  refuseSaves(refuse: boolean) {
    control.refuseSaves = refuse;
  },
  holdVersions() {
    control.versionGate = new Promise<void>((resolve) => (releaseVersions = resolve));
  },
  releaseVersions() {
    control.versionGate = null;
    releaseVersions();
  },
  async flush() {
    await writer.flush();
  },
  state() {
    return {
      night: sceneText(writer, sceneId(0)).toString(),
      versions: writer.versions.map(({ kind, label }) => ({ kind, label })),
      saveState: writer.state,
      available: exchange?.available ?? false,
      closes: harness.closes,
      followUps: harness.followUps,
    };
  },
};
(window as unknown as { velmReviewTest: typeof api }).velmReviewTest = api;
document.body.dataset.ready = 'true';
