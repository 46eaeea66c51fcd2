// Two relays sharing rooms through a Redis server of the test's own.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { join } from 'node:path';
import {
  MAX_FRAME, cleanUp, closeCode, connect, deadline, eventually, newRoom, received, startRelay, tempFolder,
  upgradeStatus,
} from './support.mjs';

let folder;
let redis;
let relays;

/** A redis-server on a unix socket of the test's folder, without persistence. */
async function startRedis() {
  const proc = spawn(
    'redis-server',
    ['--port', '0', '--unixsocket', join(folder, 'redis.sock'), '--unixsocketperm', '700', '--save', '',
     '--appendonly', 'no', '--dir', folder, '--daemonize', 'no'],
    { stdio: ['ignore', 'pipe', 'pipe'] },
  );
  let output = '';
  const exited = new Promise((ok) => proc.once('exit', ok));
  await deadline(
    new Promise((ok, fail) => {
      proc.stdout.on('data', (d) => {
        output += d;
        if (/ready to accept connections/i.test(output)) ok();
      });
      exited.then(() => fail(new Error(`redis-server exited: ${output}`)));
    }),
    10000,
    'redis-server ready',
  );
  return { proc, exited };
}

before(async () => {
  folder = await tempFolder();
  redis = await startRedis();
  const flags = ['--redis', `unix:${join(folder, 'redis.sock')}`, '--window-bytes', String(1 << 30)];
  relays = [await startRelay(flags), await startRelay(flags)];
  for (const relay of relays) await relay.waitOutput(/redis link up/);
});

after(async () => {
  if (redis && redis.proc.exitCode === null && redis.proc.signalCode === null) redis.proc.kill('SIGKILL');
  if (redis) await deadline(redis.exited, 5000, 'redis-server exit');
  await cleanUp();
});

/** a and c on the first relay, b on the second, all in one room. */
async function spanningRoom() {
  const room = newRoom();
  const [a, c] = [await connect(relays[0].url(room)), await connect(relays[0].url(room))];
  const b = await connect(relays[1].url(room));
  return { room, a, b, c };
}

test('a room spanning two relays passes 2 MiB frames both ways, once each', async () => {
  const { a, b, c } = await spanningRoom();
  const fromA = randomBytes(MAX_FRAME);
  a.send(fromA);
  assert.ok((await received(b, 1))[0].data.equals(fromA));
  const fromB = randomBytes(MAX_FRAME);
  b.send(fromB);
  assert.ok((await received(a, 1))[0].data.equals(fromB));
  // c sits beside a: it gets a's frame from its own relay, then b's through Redis. Redis orders the
  // channel, so a second copy of a's frame (its own publish coming back) would arrive before b's.
  const inbox = await received(c, 2);
  assert.ok(inbox[0].data.equals(fromA));
  assert.ok(inbox[1].data.equals(fromB));
  const marker = randomBytes(40);
  b.send(marker);
  const later = await received(c, 3);
  assert.ok(later[2].data.equals(marker), 'nothing came between');
  assert.deepEqual(b.inbox.map((m) => m.data.length), [MAX_FRAME], 'b got a\'s frame only');
  for (const ws of [a, b, c]) ws.close();
});

test('losing Redis closes the room and answers 503 until it is back', async () => {
  const { room, a, b, c } = await spanningRoom();
  redis.proc.kill('SIGKILL');
  await deadline(redis.exited, 5000, 'redis-server exit');
  for (const ws of [a, b, c]) assert.equal(await closeCode(ws), 1012);
  for (const relay of relays) assert.equal(await upgradeStatus(relay.url(room)), 503);

  redis = await startRedis();
  for (const relay of relays)
    await eventually(async () => (await upgradeStatus(relay.url(room))) === 101, 10000, 'relay back on Redis');
  const again = await spanningRoom();
  const frame = randomBytes(MAX_FRAME);
  again.b.send(frame);
  for (const ws of [again.a, again.c]) assert.ok((await received(ws, 1))[0].data.equals(frame));
});
