// The assistance host program's two costs the author feels: its start (spawn to the Ready line,
// beside Bun running an empty script; target ≤ 1.5×) and one inference of 64 KB in and 1 MB out
// (beside the same call made to the provider direct; target ≤ 5 ms more). Run by Bun; rows:
// name figure unit ratio.
import { randomUUID } from 'node:crypto';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startFakeProvider } from '../test/fakeProvider.js';
import { buildProgram, hostClient, signIn, spawnProgram } from '../test/support.js';

const RUNS = Number(process.env.VELM_BENCH_RUNS ?? 20);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const row = (name, figure, unit, ratio) =>
  console.log(`${name.padEnd(48)} ${figure.toFixed(2).padStart(14)} ${unit.padEnd(8)} ${ratio.toFixed(2)}`);

const fake = startFakeProvider();
const program = await buildProgram(fake.config);
const scratch = mkdtempSync(join(tmpdir(), 'velm-assistance-bench-'));
const empty = join(scratch, 'empty.mjs');
writeFileSync(empty, '');
// The least a program speaking the start protocol does: read a line, answer one, wait for the end.
const stub = join(scratch, 'stub.mjs');
writeFileSync(stub, 'const r = Bun.stdin.stream().getReader(); await r.read(); process.stdout.write(`{"version":1,"port":1}\\n`); while (!(await r.read()).done);');

try {
  // Start: the empty script's figure is spawn to exit; ours is spawn to the Ready line.
  const emptyRuns = [];
  const stubRuns = [];
  const readyRuns = [];
  for (let i = 0; i < RUNS + 2; i++) {
    let t0 = performance.now();
    await Bun.spawn([process.execPath, '--no-env-file', '--no-install', empty], { stdin: 'ignore', stdout: 'ignore', stderr: 'ignore' }).exited;
    const emptyMs = performance.now() - t0;
    const toReady = async (script) => {
      const start = performance.now();
      const run = spawnProgram(script);
      await run.ready;
      const ms = performance.now() - start;
      await run.stop();
      rmSync(run.storage, { recursive: true, force: true });
      return ms;
    };
    const stubMs = await toReady(stub);
    const readyMs = await toReady(program.script);
    if (i >= 2) emptyRuns.push(emptyMs), stubRuns.push(stubMs), readyRuns.push(readyMs);
  }
  row('assistance start: bun, empty script', median(emptyRuns), 'ms', 1);
  row('assistance start: protocol stub to its line', median(stubRuns), 'ms', median(stubRuns) / median(emptyRuns));
  row('assistance start: spawn to Ready (target ≤ 1.5)', median(readyRuns), 'ms', median(readyRuns) / median(emptyRuns));

  // Inference: the fake answers 1 MB whoever asks; the direct call uses the same access token.
  const answer = 'é'.repeat(1 << 19);
  fake.answer = () => answer;
  const run = spawnProgram(program.script);
  const client = hostClient(await run.ready, run.capability);
  await signIn(client, fake);
  const bearer = fake.requests.findLast((r) => r.path === '/v1/models').headers.authorization;
  const body = { model: 'gpt-test', instructions: 'Réponds.', input: 'x'.repeat(65_536) };
  const direct = async () => {
    const response = await fetch(`${fake.origin}/v1/responses`, {
      method: 'POST',
      headers: { authorization: bearer, 'content-type': 'application/json', accept: 'application/json' },
      body: JSON.stringify({ ...body, store: false }),
    });
    return (await response.json()).output_text.length;
  };
  const through = async () => {
    const reply = await client.post('infer', body, { requestId: randomUUID() });
    if (reply.status !== 200) throw new Error(`infer answered ${reply.status}`);
    return reply.json().text.length;
  };
  const directRuns = [];
  const throughRuns = [];
  for (let i = 0; i < RUNS * 2 + 5; i++) {
    let t0 = performance.now();
    await direct();
    const d = performance.now() - t0;
    t0 = performance.now();
    await through();
    const t = performance.now() - t0;
    if (i >= 5) directRuns.push(d), throughRuns.push(t);
  }
  const d = median(directRuns);
  const t = median(throughRuns);
  row('assistance infer 64 KB/1 MB: provider direct', d, 'ms', 1);
  row('assistance infer 64 KB/1 MB: through program', t, 'ms', t / d);
  row('assistance infer overhead (target ≤ 5 ms)', t - d, 'ms', (t - d) / 5);
  await run.stop();
  rmSync(run.storage, { recursive: true, force: true });
} finally {
  fake.stop();
  program.remove();
  rmSync(scratch, { recursive: true, force: true });
}
process.exit(0);
