// Benchmark page: a maximal proposal (100 edits of a 63,900-unit scene part, 40 observations of 3,000
// units, 256,000 units in all) received by an exchange and drawn by the review for the first time,
// beside JSON.parse of the answer and the Writer's own plan of the same edits; and the longest stretch
// the main thread was held meanwhile, layout and paint of the first frame included.
import { render } from 'preact';
import '../src/ui/styles.css';
import '../src/ui/panels/panels.css';
import { Writer } from '../src/model/writer';
import { openJournal } from '../src/model/journal';
import { planProposedEdits, type ProposedEdit } from '../src/model/proposed-edits';
import { AssistanceExchange } from '../src/assistance/AssistanceExchange';
import { ProposalReview } from '../src/assistance/ProposalReview';
import { sceneId, seedWork } from '../src/assistance/fixtures/assistanceWork';
import { responsiveness } from './responsiveness';

const PARAGRAPH =
  'Le soir tombait sur la vallée ; Élise relut la lettre, hésita, puis la plia en quatre. « Où irons-nous ? » ' +
  'demanda-t-elle. Personne ne répondit. Les fenêtres de l’école étaient éteintes, et le vent d’été portait ';
const SCENE_UNITS = 63_900;
const EDITS = 100;
const OBSERVATIONS = 40;
const OBSERVATION_UNITS = 3_000;
const REPLACEMENT_UNITS = (256_000 - OBSERVATIONS * OBSERVATION_UNITS) / EDITS;

const fill = (units: number) => PARAGRAPH.repeat(Math.ceil(units / PARAGRAPH.length)).slice(0, units);
const text = fill(SCENE_UNITS);
const writer = await Writer.open(await openJournal('velm-assistance-bench'), seedWork({ scenes: [{ title: 'Nuit', text }] }));
const selection = { sceneId: sceneId(0), from: 0, to: text.length, writable: true };

// One word replaced every 639 units, each by 1,360 units of prose.
const ranges: Array<{ from: number; to: number }> = [];
for (let k = 0; k < EDITS; k += 1) {
  const from = text.indexOf(' ', k * Math.floor(SCENE_UNITS / EDITS)) + 1;
  ranges.push({ from, to: text.indexOf(' ', from) });
}
const answerText = (requestId: string) =>
  JSON.stringify({
    requestId,
    observations: Array.from({ length: OBSERVATIONS }, (_, i) => ({
      kind: ['language', 'continuity', 'style'][i % 3],
      partId: 's1',
      text: fill(OBSERVATION_UNITS),
    })),
    edits: ranges.map(({ from, to }) => ({ partId: 's1', from, to, replacement: fill(REPLACEMENT_UNITS) })),
  });

const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
const app = document.getElementById('app')!;

const review = (exchange: AssistanceExchange, answer: unknown) => (
  <div class="panel">
    <ProposalReview writer={writer} session={exchange} response={answer} language="fr" onClose={() => undefined} />
  </div>
);

const api = {
  /**
   * Per round: `batch` answers parsed and planned, then `batch` fresh exchanges receiving them in
   * reviews drawn one after the other (the page's clock counts in tenths of a millisecond, too
   * coarse for one); then one more review alone, its first frame watched for the longest task.
   */
  async run(rounds: number, batch: number) {
    const reference: number[] = [];
    const reviews: number[] = [];
    const longest: number[] = [];
    let units = 0;
    for (let round = 0; round < rounds; round += 1) {
      const exchanges = Array.from({ length: batch + 1 }, () => new AssistanceExchange(writer, 'language', 'fr', 'Relis la langue.', [selection]));
      const raws = exchanges.map((exchange) => answerText(exchange.request.id));
      units = raws[0].length;

      let started = performance.now();
      for (let i = 0; i < batch; i += 1) {
        const parsed = JSON.parse(raws[i]) as { edits: Array<{ from: number; to: number; replacement: string }> };
        const edits: ProposedEdit[] = parsed.edits.map(({ from, to, replacement }) => ({
          sceneId: selection.sceneId,
          from,
          to,
          text: text.slice(from, to),
          replacement,
        }));
        const plan = planProposedEdits(writer.work, edits);
        if (plan.count !== EDITS) throw new Error(`planned ${plan.count} edits`);
      }
      reference.push((performance.now() - started) / batch);

      const answers = raws.map((raw) => JSON.parse(raw) as unknown);
      const roots = exchanges.map(() => app.appendChild(document.createElement('div')));
      await frame();
      started = performance.now();
      for (let i = 0; i < batch; i += 1) render(review(exchanges[i], answers[i]), roots[i]);
      reviews.push((performance.now() - started) / batch);
      for (let i = 0; i < batch; i += 1) render(null, roots[i]);
      await frame();

      const stop = responsiveness();
      render(review(exchanges[batch], answers[batch]), roots[batch]);
      await frame();
      await frame();
      longest.push(stop());
      const shown = roots[batch].querySelectorAll('.review-observations h3').length;
      if (!exchanges[batch].hasProposal || shown !== OBSERVATIONS) throw new Error(`the review shows ${shown} observations`);
      render(null, roots[batch]);
      for (const root of roots) root.remove();
    }
    return { reference, reviews, longest, units };
  },
};
(globalThis as unknown as { velmAssistanceBench: typeof api }).velmAssistanceBench = api;
document.body.dataset.ready = 'true';
