import { afterEach, describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import { manuscriptText } from '../model/manuscript';
import { createScene } from '../model/operations';
import { initializeWork } from '../model/work';
import type { Writer } from '../model/writer';
import { createSyncChannel } from '../shared/channel';
import { encodeBase64Url } from '../shared/encoding';
import { SyncSession, snapshotDigest } from './session';
import { MemoryJournal, RawPeer, SyncLab, nodeSocket, until, writerFrom, type RelayProcess } from './fixtures/relayHarness';
import { generator, randomEdit, seedWork } from './fixtures/randomEdits';

let lab: SyncLab | undefined;
const sessions: SyncSession[] = [];
const writers: Writer[] = [];
const peers: RawPeer[] = [];
afterEach(async () => {
  for (const session of sessions.splice(0)) session.close();
  for (const peer of peers.splice(0)) peer.close();
  for (const writer of writers.splice(0)) writer.close();
  await lab?.close();
  lab = undefined;
});

async function device(seed: Uint8Array, channel: ReturnType<typeof createSyncChannel>, relay: RelayProcess) {
  const writer = await writerFrom(seed);
  writers.push(writer);
  const session = await SyncSession.start(writer, channel, relay.url, { pollMs: 250, reconnectMs: 100, socket: nodeSocket });
  sessions.push(session);
  return { writer, session };
}

const tick = () => new Promise((resume) => setImmediate(resume));

describe('sync between devices on the real relays and Redis', () => {
  it.each([1, 2])('three devices with seeded concurrent edits through a partition end equal (seed %i)', async (seed) => {
    lab = await SyncLab.open();
    await lab.startRedis();
    const first = await lab.startRelay({ redis: true });
    let second = await lab.startRelay({ redis: true });
    const channel = createSyncChannel();
    const work = seedWork();
    const devices = [await device(work, channel, first), await device(work, channel, first), await device(work, channel, second)];
    const next = generator(seed);
    const editRound = async (rounds: number, who: typeof devices) => {
      for (let round = 0; round < rounds; round += 1) {
        for (const { writer } of who) if (next(2) === 0) randomEdit(writer, next);
        await tick();
      }
    };
    await editRound(60, devices);

    // The third device loses its relay (stopped by its process id) and goes on writing alone.
    const port = second.port;
    process.kill(second.pid, 'SIGKILL');
    await until(() => devices[2].session.state === 'disconnected', 10_000, 'third device cut off');
    await editRound(60, devices);
    const texts = () => devices.map(({ writer }) => manuscriptText(writer.work));
    // What the third device wrote alone has not reached the others.
    expect(texts()[2]).not.toBe(texts()[0]);
    second = await lab.startRelay({ port, redis: true });
    await editRound(20, devices);

    await until(
      () => devices.every(({ session }) => session.state === 'converged') && new Set(texts()).size === 1,
      30_000,
      'all converged on one text',
    );
    const digests = await Promise.all(devices.map(({ writer }) => snapshotDigest(writer.doc)));
    expect(new Set(digests).size).toBe(1);
    expect(texts()[0].length).toBeGreaterThan(0);
    for (const { writer } of devices) expect(writer.state).toBe('saved');
  }, 60_000);

  it('refuses a frame under another key and a frame with one bit flipped, and applies the next valid one', async () => {
    lab = await SyncLab.open();
    const relay = await lab.startRelay();
    const channel = createSyncChannel();
    const work = seedWork();
    const holder = await device(work, channel, relay);
    await until(() => holder.session.state === 'waiting', 10_000, 'waiting');
    const journal = holder.writer.journal as MemoryJournal;
    const records = journal.records.length;
    const revision = holder.writer.changeId;
    const text = manuscriptText(holder.writer.work);

    const copy = new Y.Doc();
    Y.applyUpdate(copy, work);
    const vector = Y.encodeStateVector(copy);
    ((copy.getMap('work').get('scenes') as Y.Array<Y.Map<unknown>>).get(0).get('text') as Y.Text).insert(0, 'Bonjour');
    const update = { type: 'update', update: encodeBase64Url(Y.encodeStateAsUpdate(copy, vector)) };

    const stranger = await RawPeer.connect(relay.url, channel, { ...createSyncChannel(), room: channel.room });
    peers.push(stranger);
    const raw = await RawPeer.connect(relay.url, channel);
    peers.push(raw);
    const unchanged = () => [holder.writer.changeId, journal.records.length, manuscriptText(holder.writer.work)];

    await stranger.send(update);
    await until(() => holder.session.state === 'failed', 10_000, 'failed on the foreign key');
    expect(unchanged()).toEqual([revision, records, text]);

    const frame = await raw.sealer.seal({ sender: raw.sender, ...update } as never);
    for (const at of [0, 5, 20, frame.length - 1]) {
      const flipped = frame.slice();
      flipped[at] ^= 0x10;
      const before = holder.session.error;
      raw.sendRaw(flipped);
      await until(() => holder.session.state === 'failed' && holder.session.error !== before, 10_000, `failed on bit ${at}`);
      expect(unchanged()).toEqual([revision, records, text]);
    }
    raw.sendRaw(frame);
    await until(() => holder.writer.work.scenes[0].text.toString().startsWith('Bonjour') && holder.writer.state === 'saved', 10_000, 'valid frame applied');
    expect(journal.records.length).toBe(records + 1);
  });
});
