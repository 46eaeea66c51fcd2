// Test page for the review panel: a Writer over a real journal in IndexedDB, the panel rendered with a
// name the test sets, and hooks that stand for a co-reviewer's device, a failing reading and a switch
// to another work.
import { render } from 'preact';
import '../../src/ui/styles.css';
import { Writer } from '../../src/model/writer';
import { openJournal } from '../../src/model/journal';
import { initializeWork, workMapOf } from '../../src/model/work';
import { publicationWorkHash, validateOpinion, opinionStatement, type ReviewOpinion } from '../../src/model/signed/publication';
import { signStatement } from '../../src/model/signed/statements';
import { PublicationReviewPanel } from '../../src/ui/panels/review/PublicationReviewPanel';
import type { Language } from '../../src/ui/preferences';

const query = new URLSearchParams(location.search);
const language: Language = query.get('language') === 'en' ? 'en' : 'fr';
const base = query.get('journal') ?? `velm-work-review-${crypto.randomUUID()}`;

const openWriter = async (suffix: string) =>
  Writer.open(await openJournal(`${base}-${suffix}`), (doc) => {
    initializeWork(doc, 'Essai', 'Chapitre I', 'Scène 1');
  });

let writer = await openWriter('a');
let name = '';
let readings = 0;
let failReadings = 0;

/** Counts the readings, and fails the next `failReadings` of them. */
function watch(target: Writer) {
  const read = target.publicationReview.bind(target);
  target.publicationReview = () => {
    readings += 1;
    if (failReadings > 0) {
      failReadings -= 1;
      return Promise.reject(new Error('VELM_CHANGED_DURING_PUBLICATION'));
    }
    return read();
  };
}
watch(writer);

const draw = () =>
  render(
    <div class="panel">
      <PublicationReviewPanel writer={writer} language={language} name={name} />
    </div>,
    document.getElementById('app')!,
  );

/** An opinion signed with a key of another device, carried into the work as sync would. */
async function foreign(kind: 'approve' | 'changes-needed', reviewer: string, body: string, tampered = false) {
  const keys = await crypto.subtle.generateKey({ name: 'ECDSA', namedCurve: 'P-256' }, false, ['sign', 'verify']);
  const opinion = await signStatement<ReviewOpinion>(
    {
      version: 1,
      id: crypto.randomUUID(),
      workId: workMapOf(writer.doc).get('id') as string,
      workHash: await publicationWorkHash(writer.doc),
      kind,
      name: reviewer,
      body,
      parents: [],
      createdAt: Date.UTC(2026, 2, 14, 9, 30),
    },
    validateOpinion,
    opinionStatement,
    keys,
  );
  const stored = tampered ? { ...opinion, body: `${body}!` } : opinion;
  writer.doc.transact(() => writer.doc.getMap('publication').set(opinion.id, stored), 'sync');
}

Object.assign(globalThis, {
  velmReviewTest: {
    setName(value: string) {
      name = value;
      draw();
    },
    foreign,
    /** Edits the scene text `count` times in one task, as fast typing would. */
    type(count: number) {
      const text = writer.work.scenes[0].text;
      for (let i = 0; i < count; i += 1) text.insert(text.length, 'x');
    },
    failNextReadings(count: number) {
      failReadings = count;
    },
    readings: () => readings,
    opinions: () => [...writer.doc.getMap('publication').values()].map((value) => (value as ReviewOpinion).kind),
    async switchWriter() {
      writer = await openWriter('b');
      watch(writer);
      draw();
    },
  },
});

draw();
document.body.dataset.ready = 'true';
