// Relay benchmark: 100 rooms of 10 sockets on loopback, driven by the C++ load generator, against
// velm-relay and against a plain Node `ws` broadcast relay in the same run. Prints bench rows
// (name figure unit ratio); ratios compare velm-relay with the Node relay.
import { spawn, execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

const build = fileURLToPath(new URL('../../build/relay/', import.meta.url));
const nodeRelay = fileURLToPath(new URL('node-relay.mjs', import.meta.url));
const seconds = Number(process.env.RELAY_BENCH_SECONDS ?? 4);

const phases = [
  { name: '100 B from every socket', key: 'small', args: ['--frame-bytes', '100', '--inflight', '8'] },
  { name: '2 MiB from one per room', key: 'large', args: ['--frame-bytes', '2097152', '--inflight', '2', '--one-sender', '1'] },
];
const relays = [
  // The page's send window is lifted: the generator sends far faster than a page may.
  { name: 'velm-relay', command: `${build}velm-relay`, args: ['--port', '0', '--threads', process.env.RELAY_BENCH_THREADS ?? '4', '--window-frames', '1000000000000', '--window-bytes', '1099511627776'] },
  { name: 'node ws', command: process.execPath, args: [nodeRelay] },
];

function start({ command, args }) {
  const proc = spawn(command, args, { stdio: ['ignore', 'pipe', 'ignore'] });
  return new Promise((ok, fail) => {
    let out = '';
    const timer = setTimeout(() => fail(new Error(`${command} did not start`)), 10000);
    proc.stdout.on('data', (d) => {
      out += d;
      const found = /listening on [^\s]+:(\d+)/.exec(out);
      if (found) {
        clearTimeout(timer);
        ok({ proc, port: Number(found[1]) });
      }
    });
  });
}

const peakRss = (pid) => Number(/VmHWM:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) / 1024;

async function measure(relay, phase) {
  const { proc, port } = await start(relay);
  const out = execFileSync(`${build}velm-relay-loadgen`, [
    '--port', String(port), '--rooms', '100', '--sockets', '10', '--threads', '6', '--warmup', '1',
    '--seconds', String(seconds), ...phase.args,
  ]);
  const figures = JSON.parse(out.toString());
  figures.rss = peakRss(proc.pid);
  const exited = new Promise((ok) => proc.once('exit', ok));
  proc.kill('SIGTERM');
  await exited;
  if (figures.errors) throw new Error(`${relay.name}: ${figures.errors} socket errors`);
  return figures;
}

const row = (name, figure, unit, ratio, digits = 1) =>
  console.log(`${name.padEnd(48)} ${figure.toFixed(digits).padStart(14)} ${unit.padEnd(8)} ${ratio.toFixed(2)}`);

// The two relays take turns, and each keeps its best round: a machine shared with other work
// slows one round or another, not one relay.
const rounds = Number(process.env.RELAY_BENCH_ROUNDS ?? 2);

for (const phase of phases) {
  const runs = [[], []];
  for (let round = 0; round < rounds; ++round) {
    runs[0].push(await measure(relays[0], phase));
    runs[1].push(await measure(relays[1], phase));
  }
  const [ours, reference] = runs.map((tries) => tries.reduce((a, b) => (b.frames_per_s > a.frames_per_s ? b : a)));
  const lines = [
    ['frames/s', 'frames_per_s', 'frames/s', 0],
    ['MiB/s', 'mib_per_s', 'MiB/s', 1],
    ['p50 send→receipt', 'p50_ms', 'ms', 2],
    ['p99 send→receipt', 'p99_ms', 'ms', 2],
    ['peak RSS', 'rss', 'MiB', 1],
  ];
  for (const [label, key, unit, digits] of lines) {
    row(`relay ${phase.key} ${label}`, ours[key], unit, ours[key] / reference[key], digits);
    row(`relay ${phase.key} ${label} (node ws)`, reference[key], unit, 1, digits);
  }
  // The generator's share of its threads' time in the velm-relay run (ratio: the same as a
  // fraction); well below 1 it had time to spare, so the relays set the pace.
  row(`relay ${phase.key} generator busy`, ours.cpu_share * 100, '%', ours.cpu_share, 0);
}
