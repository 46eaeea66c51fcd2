// What the relay refuses or ends: caps, deadlines, slow recipients, fast senders, SIGTERM.
import { after, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import {
  MAX_FRAME, WebSocket, cleanUp, closeCode, connect, deadline, eventually, newRoom, rawConnection, received,
  startRelay, upgradeRequest, upgradeStatus,
} from './support.mjs';

after(cleanUp);

const openRoom = (relay, room, count) =>
  Promise.all(Array.from({ length: count }, () => connect(relay.url(room))));

describe('a recipient that stops reading is closed alone', () => {
  const cases = [
    {
      name: 'past its queue cap → 1013',
      flags: ['--queue-frames', '8', '--queue-bytes', String(4 * MAX_FRAME)],
      log: /closed a socket: 1013/,
      code: 1013,
    },
    {
      name: 'past the write deadline → closed',
      flags: ['--queue-frames', '100000', '--queue-bytes', String(1 << 30), '--write-timeout-ms', '300'],
      log: /closed a socket: write deadline passed/,
      code: 1006, // the socket is cut: no room left in it for a close frame
    },
  ];
  for (const c of cases)
    test(c.name, async () => {
      const relay = await startRelay([...c.flags, '--window-bytes', String(1 << 30)]);
      const [sender, healthy, stalled] = await openRoom(relay, newRoom(), 3);
      stalled._socket.pause();
      const sent = [];
      let closedByRelay = false;
      relay.waitOutput(c.log, 30000).then(() => (closedByRelay = true), () => {});
      // Closed loop on the healthy reader: the stalled one falls behind by whole kernel buffers.
      while (!closedByRelay) {
        assert.ok(sent.length < 200, 'the relay never gave up on the stalled reader');
        const frame = randomBytes(MAX_FRAME);
        frame.writeUInt32BE(sent.length, 0);
        sent.push(frame);
        sender.send(frame);
        await received(healthy, sent.length, 10000);
      }
      stalled._socket.resume();
      assert.equal(await closeCode(stalled, 10000), c.code);
      // What it got is a prefix of what was sent: the relay never skips a frame.
      stalled.inbox.forEach((m, i) => assert.ok(m.data.equals(sent[i]), `frame ${i} of the stalled reader`));
      assert.ok(stalled.inbox.length < sent.length);
      const after = randomBytes(100);
      sender.send(after);
      const inbox = await received(healthy, sent.length + 1);
      assert.ok(inbox.at(-1).data.equals(after), 'the others go on');
      assert.equal(sender.readyState, WebSocket.OPEN);
    });
});

describe('caps answer 503 until a seat is free', () => {
  const cases = [
    { name: 'sockets per room (65 by default)', flags: [], rooms: () => Array(65).fill(newRoom()), sameRoom: true },
    { name: 'rooms', flags: ['--max-rooms', '2'], rooms: () => [newRoom(), newRoom()], sameRoom: false },
    { name: 'connections', flags: ['--max-connections', '3'], rooms: () => [newRoom(), newRoom(), newRoom()], sameRoom: false },
  ];
  for (const c of cases)
    test(c.name, async () => {
      const relay = await startRelay(c.flags);
      const rooms = c.rooms();
      const open = await Promise.all(rooms.map((room) => connect(relay.url(room))));
      const extra = c.sameRoom ? rooms[0] : newRoom();
      assert.equal(await upgradeStatus(relay.url(extra)), 503);
      const leaving = open.pop();
      leaving.close();
      await leaving.closed;
      await eventually(async () => (await upgradeStatus(relay.url(extra))) === 101, 5000, 'a free seat');
      for (const ws of open) assert.equal(ws.readyState, WebSocket.OPEN);
    });
});

describe('deadlines', () => {
  test('a silent TCP client, or one that stops mid-request, meets the handshake deadline', async () => {
    const relay = await startRelay(['--handshake-timeout-ms', '300']);
    for (const opening of ['', 'GET /relay/']) {
      const socket = await rawConnection(relay.port);
      const started = performance.now();
      if (opening) socket.write(opening);
      socket.resume();
      await deadline(new Promise((ok) => socket.once('close', ok)), 5000, 'relay closes the socket');
      const waited = performance.now() - started;
      assert.ok(waited >= 250, `closed after ${waited} ms, before the deadline`);
    }
  });

  test('idle sockets are pinged; one that never answers is closed', async () => {
    const relay = await startRelay(['--idle-timeout-ms', '400']);
    const room = newRoom();
    const answering = await connect(relay.url(room));
    let pings = 0;
    const threePings = deadline(
      new Promise((ok) => answering.on('ping', () => ++pings === 3 && ok())),
      5000,
      'three pings',
    );
    const mute = await rawConnection(relay.port);
    mute.write(upgradeRequest(room));
    let reply = '';
    const upgraded = new Promise((ok) =>
      mute.on('data', (d) => {
        reply += d;
        if (reply.includes('\r\n\r\n')) ok();
      }),
    );
    await deadline(upgraded, 5000, 'raw upgrade');
    assert.match(reply, /^HTTP\/1\.1 101 /);
    // It reads the pings but never sends a pong.
    await deadline(new Promise((ok) => mute.once('close', ok)), 5000, 'the mute socket closes');
    await threePings;
    assert.equal(answering.readyState, WebSocket.OPEN);
  });
});

describe('a sender past its window is paused, not dropped', () => {
  const cases = [
    { name: 'frames', flags: ['--window-frames', '5'], size: 100, count: 12, perWindow: 5 },
    { name: 'bytes', flags: ['--window-bytes', '100000'], size: 30000, count: 10, perWindow: 4 },
  ];
  for (const c of cases)
    test(`${c.name} per window`, async () => {
      const relay = await startRelay([...c.flags, '--window-ms', '600']);
      const [sender, reader] = await openRoom(relay, newRoom(), 2);
      for (let i = 0; i < c.count; ++i) {
        const frame = randomBytes(c.size);
        frame.writeUInt16BE(i, 0);
        sender.send(frame);
      }
      const inbox = await received(reader, c.count, 10000);
      inbox.forEach((m, i) => assert.equal(m.data.readUInt16BE(0), i));
      // The frame after each full window waits until the window's first frame is 600 ms old.
      const first = inbox[0].at;
      for (let w = 1; w * c.perWindow < c.count; ++w) {
        const late = inbox[w * c.perWindow].at - first;
        assert.ok(late >= w * 600 - 50, `window ${w}: frame ${w * c.perWindow} after ${late} ms`);
      }
      assert.equal(sender.readyState, WebSocket.OPEN);
    });
});

test('SIGTERM closes every socket with 1001 and exits 0', async () => {
  const relay = await startRelay();
  const sockets = [...(await openRoom(relay, newRoom(), 2)), await connect(relay.url(newRoom()))];
  relay.proc.kill('SIGTERM');
  for (const ws of sockets) assert.equal(await closeCode(ws), 1001);
  assert.deepEqual(await deadline(relay.exited, 5000, 'relay exit'), { code: 0, signal: null });
});
