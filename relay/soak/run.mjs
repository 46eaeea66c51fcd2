// Relay soak, bounded and on loopback only: 1,000 sockets in 100 rooms for SOAK_SECONDS (600 unless
// told), first through one relay, then through two relay processes sharing the rooms through a
// redis-server of their own. Checks that no frame was lost, altered, reordered or misrouted and that
// each relay's memory stays flat after the warm-up; prints a table and exits 1 on any fault.
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const build = fileURLToPath(new URL('../../build/relay/', import.meta.url));
const seconds = Number(process.env.SOAK_SECONDS ?? 600);
// The warm-up holds the stall of the stalling readers, whose queues are the relay's largest.
const warmup = Math.min(120, seconds / 4);
const folder = mkdtempSync(join(tmpdir(), 'velm-relay-soak-'));
const children = new Set();

function launch(command, args) {
  const proc = spawn(command, args, { stdio: ['ignore', 'pipe', 'pipe'] });
  children.add(proc);
  proc.output = '';
  proc.stdout.on('data', (d) => (proc.output += d));
  proc.stderr.on('data', (d) => (proc.output += d));
  proc.exited = new Promise((ok) => proc.once('exit', (code, signal) => ok({ code, signal })));
  proc.exited.then(() => children.delete(proc));
  return proc;
}

async function waitFor(proc, pattern, ms, what) {
  const until = Date.now() + ms;
  for (;;) {
    const found = pattern.exec(proc.output);
    if (found) return found;
    if (proc.exitCode !== null || Date.now() > until) throw new Error(`${what}: ${proc.output}`);
    await new Promise((ok) => setTimeout(ok, 20));
  }
}

async function startRelay(extra = []) {
  const proc = launch(`${build}velm-relay`, ['--port', '0', ...extra]);
  proc.port = Number((await waitFor(proc, /listening on [^\s]+:(\d+)\n/, 10_000, 'relay start'))[1]);
  return proc;
}

const rssMiB = (pid) => Number(/VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) / 1024;

async function stop(proc) {
  if (proc.exitCode === null && proc.signalCode === null) proc.kill('SIGTERM');
  await proc.exited;
}

// RSS after the warm-up and at the end; flat means it grew by less than a quarter, or 32 MiB.
async function phase(name, relays) {
  const soak = launch(`${build}velm-relay-soak`, [
    '--ports', relays.map((r) => r.port).join(','), '--rooms', '100', '--sockets', '10',
    '--seconds', String(seconds), '--warmup', String(warmup), '--stall-at', String(warmup / 4), '--stall-for', String(warmup / 2), '--threads', '4', '--seed', String(Date.now() % 1e9),
  ]);
  // The largest RSS of the half minute after the warm-up, against the RSS at the end.
  let warm = null;
  let elapsed = 0;
  const timer = setInterval(() => {
    elapsed += 5;
    if (elapsed < warmup || elapsed > warmup + 30) return;
    const now = relays.map((r) => rssMiB(r.proc.pid));
    warm = warm ? warm.map((mib, i) => Math.max(mib, now[i])) : now;
  }, 5000);
  const { code } = await soak.exited;
  clearInterval(timer);
  const end = relays.map((r) => rssMiB(r.proc.pid));
  const line = soak.output.trim().split('\n').pop();
  let figures;
  try {
    figures = JSON.parse(line);
  } catch {
    throw new Error(`${name}: the soak client printed no figures: ${soak.output}`);
  }
  const start = warm ?? end;
  const flat = end.every((mib, i) => mib <= Math.max(start[i] * 1.25, start[i] + 32));
  return { name, code, figures, start, end, flat };
}

let failed = false;
const results = [];
try {
  const one = { proc: await startRelay() };
  one.port = one.proc.port;
  results.push(await phase('one relay', [one]));
  await stop(one.proc);

  const redis = launch('redis-server', [
    '--port', '0', '--unixsocket', join(folder, 'redis.sock'), '--unixsocketperm', '700', '--save', '', '--appendonly', 'no',
  ]);
  await waitFor(redis, /ready to accept connections/i, 10_000, 'redis-server start');
  const shared = [];
  for (let i = 0; i < 2; ++i) {
    const proc = await startRelay(['--redis', `unix:${join(folder, 'redis.sock')}`]);
    await waitFor(proc, /redis link up/, 10_000, 'redis link');
    shared.push({ proc, port: proc.port });
  }
  results.push(await phase('two relays, redis', shared));
  for (const r of shared) await stop(r.proc);
  await stop(redis);
} catch (error) {
  console.error(error);
  failed = true;
} finally {
  for (const proc of children) proc.kill('SIGKILL');
  rmSync(folder, { recursive: true, force: true });
}

const cell = (v) => String(v).padStart(13);
console.log(
  ['phase'.padEnd(20), 'seconds', 'sent', 'received', 'owed', 'lost', 'wrong', 'torn', 'stalled shut', 'shed 1013', 'shed 1012', 'declined', 'p99 ms', 'RSS start', 'RSS end']
    .map((h, i) => (i ? cell(h) : h))
    .join(''),
);
for (const { name, code, figures: f, start, end, flat } of results) {
  const wrong = f.misrouted + f.altered + f.out_of_order + f.echoed + f.malformed + f.unexpected_closes;
  console.log(
    [name.padEnd(20), seconds, f.sent, f.received, f.owed, f.lost, wrong, f.dropped, f.closed_stalled, f.closed_full, f.closed_restart, f.declined, f.p99_ms.toFixed(2),
      start.map((m) => m.toFixed(1)).join('/'), end.map((m) => m.toFixed(1)).join('/')]
      .map((v, i) => (i ? cell(v) : v))
      .join(''),
  );
  if (code !== 0 || f.lost !== 0 || wrong !== 0) failed = true;
  if (!flat) {
    console.error(`${name}: relay memory grew after the warm-up`);
    failed = true;
  }
}
process.exit(failed ? 1 : 0);
