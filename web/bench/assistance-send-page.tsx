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

const PARAGRAPH =
  'Le soir tombait sur la vallée ; Élise relut la lettre, hésita, puis la plia en quatre. « Où irons-nous ? » ' +
  'demanda-t-elle. Personne ne répondit. Les fenêtres de l’école étaient éteintes, et le vent d’été portait ';
// The disclosed limit leaves room for the default instruction, the title and the chapter label.
const SCENE_UNITS = 63_800;
const EDITS = 100;
const OBSERVATIONS = 40;
const OBSERVATION_UNITS = 3_000;
const REPLACEMENT_UNITS = (256_000 - OBSERVATIONS * OBSERVATION_UNITS) / EDITS;

const fill = (units: number) => PARAGRAPH.repeat(Math.ceil(units / PARAGRAPH.length)).slice(0, units);
const text = fill(SCENE_UNITS);
const writer = await Writer.open(await openJournal(`velm-assistance-send-bench-${crypto.randomUUID()}`), seedWork({ scenes: [{ title: 'Nuit', text }] }));

const ranges: Array<{ from: number; to: number }> = [];
for (let k = 0; k < EDITS; k += 1) {
  const from = text.indexOf(' ', k * Math.floor(SCENE_UNITS / EDITS)) + 1;
  ranges.push({ from, to: text.indexOf(' ', from) });
}
const proposal = (requestId: string) =>
  JSON.stringify({
    requestId,
    observations: Array.from({ length: OBSERVATIONS }, (_, i) => ({
      kind: ['language', 'continuity', 'style'][i % 3],
      partId: 's1',
      text: fill(OBSERVATION_UNITS),
    })),
    edits: ranges.map(({ from, to }) => ({ partId: 's1', from, to, replacement: fill(REPLACEMENT_UNITS) })),
  });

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
