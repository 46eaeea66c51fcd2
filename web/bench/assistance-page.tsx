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
import { EDITS, OBSERVATIONS, fill, maximalProposal } from './maximalProposal';

const SCENE_UNITS = 63_900;
const text = fill(SCENE_UNITS);
const writer = await Writer.open(await openJournal('velm-assistance-bench'), seedWork({ scenes: [{ title: 'Nuit', text }] }));
const selection = { sceneId: sceneId(0), from: 0, to: text.length, writable: true };
const answerText = maximalProposal(text);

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
