// Which requests upgrade, and which frames reach whom.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { randomBytes } from 'node:crypto';
import {
  MAX_FRAME, WebSocket, cleanUp, closeCode, connect, deadline, newRoom, received, startRelay, upgradeStatus,
} from './support.mjs';

let relay;
before(async () => {
  relay = await startRelay();
});
after(cleanUp);

/** Opens `count` sockets on one room. */
const openRoom = (room, count) => Promise.all(Array.from({ length: count }, () => connect(relay.url(room))));

/**
 * Once `marker` (sent by `from`, in the room of `to`) reaches `to`, anything the relay had handed
 * `to` earlier has arrived too: the relay keeps each recipient's frames in order.
 */
async function inboxAfterMarker(from, to) {
  const marker = randomBytes(33);
  from.send(marker);
  const inbox = await received(to, to.inbox.length + 1);
  assert.ok(inbox.at(-1).data.equals(marker), 'the marker arrives last');
  return inbox.slice(0, -1);
}

describe('upgrade requests', () => {
  const room = () => newRoom();
  const cases = [
    { name: '43 characters', path: (r) => r, status: 101 },
    { name: '42 characters', path: (r) => r.slice(1), status: 404 },
    { name: '44 characters', path: (r) => r + 'A', status: 404 },
    { name: 'extra segment', path: (r) => `${r}/more`, status: 404 },
    { name: 'trailing slash', path: (r) => `${r}/`, status: 404 },
    { name: 'query', path: (r) => `${r}?x=1`, status: 404 },
    { name: 'character outside base64url', path: (r) => `${r.slice(1)}+`, status: 404 },
    { name: 'escaped character', path: (r) => `${r.slice(3)}%41`, status: 404 },
  ];
  for (const c of cases)
    test(`${c.name} → ${c.status}`, async () => {
      assert.equal(await upgradeStatus(relay.url(c.path(room()))), c.status);
    });

  test('other prefixes and plain requests → 404', async () => {
    const r = room();
    for (const path of [`/relays/${r}`, `/${r}`, `/Relay/${r}`])
      assert.equal(await upgradeStatus(`ws://127.0.0.1:${relay.port}${path}`), 404, path);
    for (const method of ['GET', 'POST']) {
      const status = await deadline(
        new Promise((ok, fail) =>
          http.request({ host: '127.0.0.1', port: relay.port, path: `/relay/${r}`, method }, (res) => {
            res.resume();
            ok(res.statusCode);
          }).on('error', fail).end(),
        ),
        5000,
        `${method} answer`,
      );
      assert.equal(status, 404, method);
    }
  });

  test('no compression and no sub-protocol are negotiated', async () => {
    const ws = await connect(relay.url(room()), { perMessageDeflate: true });
    assert.equal(ws.extensions, '');
    assert.equal(ws.protocol, '');
    ws.close();
    await assert.rejects(connect(relay.url(room()), { protocols: ['velm'] }), /sub-?protocol/i);
  });
});

describe('frames', () => {
  test('29 and 2,097,152 bytes reach the room\'s others unchanged, not the sender or another room', async () => {
    const room = newRoom();
    const [sender, b, c] = await openRoom(room, 3);
    const [d1, d2] = await openRoom(newRoom(), 2);
    const frames = [randomBytes(29), randomBytes(MAX_FRAME)];
    for (const f of frames) sender.send(f);
    for (const ws of [b, c]) {
      const inbox = await received(ws, 2);
      assert.equal(inbox.length, 2);
      inbox.forEach((m, i) => {
        assert.ok(m.isBinary);
        assert.ok(m.data.equals(frames[i]), `frame ${i} unchanged`);
      });
    }
    assert.deepEqual(await inboxAfterMarker(c, sender), [], 'no echo to the sender');
    assert.deepEqual(await inboxAfterMarker(d1, d2), [], 'nothing in the other room');
  });

  const refused = [
    { name: '2,097,153 bytes → 1009', data: () => randomBytes(MAX_FRAME + 1), code: 1009 },
    { name: 'a text frame → 1003', data: () => 'hello', code: 1003 },
  ];
  for (const r of refused)
    test(`${r.name}, nothing forwarded`, async () => {
      const [sender, b, c] = await openRoom(newRoom(), 3);
      sender.send(r.data());
      assert.equal(await closeCode(sender), r.code);
      assert.deepEqual(await inboxAfterMarker(c, b), [], 'the refused frame is not forwarded');
    });

  test('each sender\'s order is kept, small and large frames mixed', async () => {
    const [a, b, reader] = await openRoom(newRoom(), 3);
    const count = 150;
    const frame = (sender, seq) => {
      const size = seq % 75 === 7 ? MAX_FRAME : 29 + ((seq * 7919) % 4000);
      const bytes = randomBytes(size);
      bytes[0] = sender;
      bytes.writeUInt16BE(seq, 1);
      return bytes;
    };
    for (let seq = 0; seq < count; ++seq) {
      a.send(frame(1, seq));
      b.send(frame(2, seq));
    }
    const inbox = await received(reader, 2 * count, 15000);
    const next = { 1: 0, 2: 0 };
    for (const { data } of inbox) {
      const sender = data[0];
      assert.equal(data.readUInt16BE(1), next[sender], `sender ${sender} in order`);
      next[sender] += 1;
    }
    assert.deepEqual(next, { 1: count, 2: count });
    assert.equal(a.readyState, WebSocket.OPEN);
  });
});
