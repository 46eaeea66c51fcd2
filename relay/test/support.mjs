// Helpers of the relay's end-to-end tests: the real binary, Node `ws` clients, waits with deadlines.
import { spawn } from 'node:child_process';
import { createHash, randomBytes } from 'node:crypto';
import { mkdtemp, rm } from 'node:fs/promises';
import { createRequire } from 'node:module';
import net from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import assert from 'node:assert/strict';

// `ws` is the web build's own dev dependency.
const require = createRequire(new URL('../../web/package.json', import.meta.url));
export const { WebSocket } = require('ws');

export const relayBinary =
  process.env.VELM_RELAY_BIN ?? fileURLToPath(new URL('../../build/relay/velm-relay', import.meta.url));

export const MAX_FRAME = 2_097_152;

/** Rejects with `what` once `ms` pass before `promise` settles. */
export function deadline(promise, ms, what) {
  let timer;
  const late = new Promise((_, fail) => {
    timer = setTimeout(() => fail(new Error(`timed out after ${ms} ms: ${what}`)), ms);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

const rooms = [];
/** A fresh room text (43 base64url characters), remembered for the log check. */
export function newRoom() {
  const room = randomBytes(32).toString('base64url');
  rooms.push(room);
  return room;
}

const relays = [];
const folders = [];

/** A folder of its own for one test, removed by `cleanUp`. */
export async function tempFolder() {
  const folder = await mkdtemp(join(tmpdir(), 'velm-relay-test-'));
  folders.push(folder);
  return folder;
}

/** Starts the relay on a port of its own (port 0, read from its first line). */
export async function startRelay(args = []) {
  const proc = spawn(relayBinary, ['--port', '0', ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
  const relay = { proc, output: '', port: 0 };
  const watchers = new Set();
  const onOutput = (chunk) => {
    relay.output += chunk;
    for (const w of watchers) w();
  };
  proc.stdout.on('data', onOutput);
  proc.stderr.on('data', onOutput);
  relay.exited = new Promise((ok) => proc.once('exit', (code, signal) => ok({ code, signal })));
  relays.push(relay);

  /** Resolves with the first match of `pattern` in the relay's output. */
  relay.waitOutput = (pattern, ms = 5000) =>
    deadline(
      new Promise((ok) => {
        const check = () => {
          const found = pattern.exec(relay.output);
          if (found) {
            watchers.delete(check);
            ok(found);
          }
        };
        watchers.add(check);
        check();
      }),
      ms,
      `relay output ${pattern}`,
    );
  const started = await Promise.race([
    relay.waitOutput(/listening on [^\s]+:(\d+)\n/),
    relay.exited.then(({ code }) => {
      throw new Error(`relay exited with ${code}: ${relay.output}`);
    }),
  ]);
  relay.port = Number(started[1]);
  relay.url = (room, scheme = 'ws') => `${scheme}://127.0.0.1:${relay.port}/relay/${room}`;
  relay.stop = async () => {
    if (proc.exitCode === null && proc.signalCode === null) proc.kill('SIGTERM');
    return deadline(relay.exited, 5000, 'relay exit');
  };
  return relay;
}

/** Opens a socket; resolves once open, rejects with `.status` set when the upgrade is refused. */
export function connect(url, options = {}) {
  return deadline(
    new Promise((ok, fail) => {
      const ws = new WebSocket(url, options.protocols ?? [], { perMessageDeflate: false, ...options });
      ws.binaryType = 'nodebuffer';
      ws.inbox = [];
      ws.waiters = new Set();
      ws.on('message', (data, isBinary) => {
        ws.inbox.push({ data: Buffer.from(data), isBinary, at: performance.now() });
        for (const w of ws.waiters) w();
      });
      ws.closed = new Promise((done) => ws.once('close', (code) => done(code)));
      ws.once('open', () => ok(ws));
      ws.once('unexpected-response', (_, res) => {
        const error = new Error(`upgrade refused with ${res.statusCode}`);
        error.status = res.statusCode;
        res.resume();
        ws.terminate();
        fail(error);
      });
      ws.once('error', (error) => fail(error));
    }),
    5000,
    `connect ${url.replace(/relay\/.*/, 'relay/…')}`,
  );
}

/** 101 when `url` upgrades, else the HTTP status of the refusal. */
export async function upgradeStatus(url) {
  try {
    const ws = await connect(url);
    ws.close();
    await ws.closed;
    return 101;
  } catch (error) {
    if (error.status) return error.status;
    throw error;
  }
}

/** Resolves once `ws` holds at least `count` messages; answers them. */
export function received(ws, count, ms = 5000) {
  return deadline(
    new Promise((ok) => {
      const check = () => {
        if (ws.inbox.length >= count) {
          ws.waiters.delete(check);
          ok(ws.inbox);
        }
      };
      ws.waiters.add(check);
      check();
    }),
    ms,
    `${count} messages (have ${ws.inbox.length})`,
  );
}

/** The close code the socket ends with. */
export const closeCode = (ws, ms = 5000) => deadline(ws.closed, ms, 'socket close');

/** Repeats `attempt` until it answers true; for states the test cannot be told of. */
export async function eventually(attempt, ms, what) {
  const end = performance.now() + ms;
  for (;;) {
    if (await attempt()) return;
    if (performance.now() > end) throw new Error(`timed out after ${ms} ms: ${what}`);
    await new Promise((ok) => setTimeout(ok, 50));
  }
}

/** A raw TCP connection, for clients that break the protocol. */
export function rawConnection(port) {
  return new Promise((ok, fail) => {
    const socket = net.connect(port, '127.0.0.1', () => ok(socket));
    socket.once('error', fail);
  });
}

export function upgradeRequest(room) {
  return (
    `GET /relay/${room} HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n` +
    `Sec-WebSocket-Key: ${randomBytes(16).toString('base64')}\r\nSec-WebSocket-Version: 13\r\n\r\n`
  );
}

/** Ends every relay started here, checks their output names no room, removes the folders. */
export async function cleanUp() {
  await Promise.all(relays.map((r) => r.stop().catch(() => r.proc.kill('SIGKILL'))));
  const channels = rooms.map((room) => createHash('sha256').update(room).digest('hex'));
  for (const relay of relays) {
    for (const secret of [...rooms, ...channels])
      assert.ok(!relay.output.includes(secret), `relay output names a room:\n${relay.output}`);
    assert.ok(!relay.output.includes('/relay/'), 'relay output names a request path');
  }
  await Promise.all(folders.map((f) => rm(f, { recursive: true, force: true })));
}
