// Benchmark page: the assistance panel over the web client, its fetch a stand-in provider that answers
// a maximal proposal (100 edits of a 63,800-unit scene, 40 observations of 3,000 units, 256,000 units
// in all) as a real response stream. Measured: from the send button to the review drawn, beside the
// stand-in's own time to produce and stream the same answer.
import { render } from 'preact';
import '../src/ui/styles.css';
import '../src/ui/panels/panels.css';
import { Writer } from '../src/model/writer';
import { openJournal } from '../src/model/journal';
import { AssistanceConnectionFlows, AssistanceHostClient } from '../src/assistance';
import type { AssistanceFetch } from '../src/assistance/hostClient';
import { AssistancePanel } from '../src/ui/panels/assistance/AssistancePanel';
import { sceneId, seedWork } from '../src/assistance/fixtures/assistanceWork';
import { fill, maximalProposal } from './maximalProposal';

// The disclosed limit leaves room for the default instruction, the title and the chapter label.
const SCENE_UNITS = 63_800;
const text = fill(SCENE_UNITS);
const writer = await Writer.open(await openJournal(`velm-assistance-send-bench-${crypto.randomUUID()}`), seedWork({ scenes: [{ title: 'Nuit', text }] }));
const proposal = maximalProposal(text);

const encoder = new TextEncoder();
const CONNECTION = { phase: 'connected', csrf: 'bench', account: 'bench@example.org', models: [{ id: 'm', name: 'Bench' }] };

/** The stand-in provider: the reply body in 64 KiB pieces, as a network hands it over. */
function reply(value: unknown): Response {
  const bytes = encoder.encode(JSON.stringify(value));
  let at = 0;
  const body = new ReadableStream<Uint8Array>({
    pull(controller) {
      if (at >= bytes.length) return controller.close();
      controller.enqueue(bytes.subarray(at, at + 65_536));
      at += 65_536;
    },
  });
  return new Response(body, { headers: { 'Content-Type': 'application/json' } });
}

const provider: AssistanceFetch = async (path, init) => {
  if (path === '/assistance/connection') return reply(CONNECTION);
  const { input } = JSON.parse(init.body as string) as { input: string };
  if (input === 'Réponds uniquement OK') return reply({ text: 'OK' });
  return reply({ text: proposal((JSON.parse(input) as { requestId: string }).requestId) });
};

const flows = new AssistanceConnectionFlows({
  client: new AssistanceHostClient({ fetch: provider }),
  packaged: false,
  writer: () => writer,
  navigate: () => undefined,
});

function Page() {
  return (
    <div class="panel">
      <AssistancePanel
        writer={writer}
        sceneId={sceneId(0)}
        language="fr"
        capture={() => ({ sceneId: sceneId(0), from: 0, to: text.length, revision: writer.changeId })}
        connector={flows.connector}
        connection={flows.connection}
      />
    </div>
  );
}
const app = document.getElementById('app')!;
const draw = () => render(<Page />, app);
flows.subscribe(draw);
flows.mount(window);
draw();

const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
const until = async (test: () => boolean) => {
  const deadline = performance.now() + 20_000;
  while (!test()) {
    if (performance.now() > deadline) throw new Error(`bench page stuck at: ${app.innerText.slice(0, 2000)}`);
    await new Promise((resolve) => requestAnimationFrame(resolve));
  }
};
const button = (label: string) => [...app.querySelectorAll('button')].find((element) => element.textContent === label) as HTMLButtonElement | undefined;
const box = (label: string) =>
  [...app.querySelectorAll('label')].find((element) => element.textContent?.includes(label))?.querySelector('input') as HTMLInputElement;

const api = {
  /** Connects and checks the model; then per round the reference and the send of the whole scene. */
  async run(rounds: number) {
    await until(() => button('Vérifier l’assistant') !== undefined);
    button('Vérifier l’assistant')!.click();
    await until(() => app.querySelector('.assistance-confirmation') !== null);
    const reference: number[] = [];
    const sends: number[] = [];
    for (let round = 0; round < rounds; round += 1) {
      // The stand-in alone: the same answer produced and read to its end.
      const started = performance.now();
      const response = await provider('/assistance/infer', {
        body: JSON.stringify({ input: JSON.stringify({ requestId: crypto.randomUUID() }) }),
      });
      await response.text();
      reference.push(performance.now() - started);

      box('Autoriser des propositions').checked || box('Autoriser des propositions').click();
      await frame();
      button('Préparer la demande')!.click();
      await until(() => box('J’autorise l’envoi') !== undefined && box('J’autorise l’envoi') !== null);
      box('J’autorise l’envoi').click();
      await until(() => button('Envoyer')?.disabled === false);
      const sent = performance.now();
      button('Envoyer')!.click();
      await until(() => app.querySelector('section.assistance-review') !== null);
      await frame();
      sends.push(performance.now() - sent);
      button('Revenir à la demande')!.click();
      await until(() => button('Préparer la demande') !== undefined);
    }
    return { reference, sends };
  },
};

(globalThis as unknown as { velmAssistanceSendBench: typeof api }).velmAssistanceSendBench = api;
document.body.dataset.ready = 'true';
