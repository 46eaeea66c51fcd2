import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import { initializeWork, buildSceneMap, workMapOf } from '../model/work';
import type { Writer } from '../model/writer';
import { createSyncChannel, type SyncChannel } from '../shared/channel';
import { decodeBase64Url, encodeBase64Url } from '../shared/encoding';
import { PART_BYTES } from './messages';
import { SyncSession, snapshotDigest, type SyncOptions, type SyncSocket } from './session';
import { MemoryJournal, RawPeer, SyncLab, nodeSocket, until, writerFrom, type RelayProcess } from './fixtures/relayHarness';

/** One work's first state: a chapter, a scene holding `text`. */
function seedWork(text = ''): Uint8Array {
  // A fixed client id keeps the encoded size of a given text the same from one run to the next.
  const document = new Y.Doc();
  document.clientID = 7;
  initializeWork(document, 'Les Marées', 'Chapitre I', 'Première scène');
  if (text) ((workMapOf(document).get('scenes') as Y.Array<Y.Map<unknown>>).get(0).get('text') as Y.Text).insert(0, text);
  return Y.encodeStateAsUpdate(document);
}

/** A seed whose whole update is exactly `size` bytes. */
function seedOfSize(size: number): Uint8Array {
  let length = size;
  for (let attempt = 0; attempt < 8; attempt += 1) {
    const seed = seedWork('x'.repeat(length));
    if (seed.length === size) return seed;
    length += size - seed.length;
  }
  throw new Error(`no seed of ${size} bytes`);
}

const randomDigest = () => encodeBase64Url(crypto.getRandomValues(new Uint8Array(32)));
const EMPTY_VECTOR = encodeBase64Url(Y.encodeStateVector(new Y.Doc()));
const sceneText = (writer: Writer, index = 0) => writer.work.scenes[index].text;

let lab: SyncLab;
let relay: RelayProcess;
const sessions: SyncSession[] = [];
const writers: Writer[] = [];
const peers: RawPeer[] = [];

beforeEach(async () => {
  lab = await SyncLab.open();
  relay = await lab.startRelay();
});
afterEach(async () => {
  for (const session of sessions.splice(0)) session.close();
  for (const peer of peers.splice(0)) peer.close();
  for (const writer of writers.splice(0)) writer.close();
  await lab.close();
});

async function device(seed: Uint8Array, channel: SyncChannel, options: SyncOptions = {}) {
  const writer = await writerFrom(seed);
  writers.push(writer);
  const session = await SyncSession.start(writer, channel, relay.url, { pollMs: 200, reconnectMs: 100, socket: nodeSocket, ...options });
  sessions.push(session);
  return { writer, session };
}

async function peer(channel: SyncChannel, sealer?: SyncChannel) {
  const raw = await RawPeer.connect(relay.url, channel, sealer);
  peers.push(raw);
  return raw;
}

describe('a sync session on the real relay', () => {
  it('converges with an equal peer, and returns to waiting once nobody confirms for twice the period', async () => {
    const channel = createSyncChannel();
    const seed = seedWork('Il pleuvait.');
    const a = await device(seed, channel);
    const b = await device(seed, channel);
    await until(() => a.session.state === 'converged' && b.session.state === 'converged', 10_000, 'both converged');
    expect(a.session.lastConvergedAt).not.toBeNull();
    b.session.close();
    await until(() => a.session.state === 'waiting', 10_000, 'back to waiting');
    expect(Date.now() - (a.session.lastConvergedAt as number)).toBeGreaterThan(400);
  });

  it('keystrokes of each side reach the other and both converge', async () => {
    const channel = createSyncChannel();
    const seed = seedWork('Il pleuvait.');
    const a = await device(seed, channel, { pollMs: 60_000 });
    const b = await device(seed, channel, { pollMs: 60_000 });
    // The device that connected first hears of the second only by the second's probe.
    await until(() => [a, b].some(({ session }) => session.state === 'converged'), 10_000, 'first convergence');
    await until(() => [a, b].every(({ session }) => session.state !== 'disconnected'), 10_000, 'both connected');
    sceneText(a.writer).insert(0, 'Ana : ');
    sceneText(b.writer).insert(sceneText(b.writer).length, ' Fin.');
    // With a probe period of a minute, only the answers to each other's probes can carry the changes.
    await until(
      () => sceneText(a.writer).toString() === 'Ana : Il pleuvait. Fin.' && sceneText(b.writer).toString() === 'Ana : Il pleuvait. Fin.',
      10_000,
      'both texts',
    );
    await until(() => a.session.state === 'converged' && b.session.state === 'converged', 10_000, 'converged again');
  });

  it('sends a peer lacking 300,000 bytes three parts of one transfer', async () => {
    const channel = createSyncChannel();
    const holder = await device(seedOfSize(300_000), channel);
    const raw = await peer(channel);
    const request = crypto.randomUUID();
    await raw.send({ type: 'hello', request, vector: EMPTY_VECTOR, digest: randomDigest() });
    expect(Y.encodeStateAsUpdate(holder.writer.doc).length).toBe(300_000);
    await until(() => raw.received('update-part').length === 3, 10_000, 'all parts');
    const parts = raw.received('update-part');
    expect(parts.map((part) => decodeBase64Url(part.update, PART_BYTES).length)).toEqual([131_072, 131_072, 37_856]);
    expect(parts.map((part) => [part.index, part.size, part.request])).toEqual([0, 1, 2].map((index) => [index, 300_000, request]));
    expect(new Set(parts.map((part) => part.transfer)).size).toBe(1);
    expect(raw.received('update')).toEqual([]);
  });

  it('sends a peer lacking 100 bytes one update', async () => {
    const channel = createSyncChannel();
    const seed = seedWork('Il pleuvait.');
    const holder = await device(seed, channel);
    const known = new Y.Doc();
    Y.applyUpdate(known, seed);
    const vector = Y.encodeStateVector(known);
    let length = 80;
    for (let attempt = 0; attempt < 5; attempt += 1) {
      // The same client id as the holder's: its length in the encoding counts too.
      const scratch = new Y.Doc();
      scratch.clientID = holder.writer.doc.clientID;
      Y.applyUpdate(scratch, seed);
      ((workMapOf(scratch).get('scenes') as Y.Array<Y.Map<unknown>>).get(0).get('text') as Y.Text).insert(0, 'y'.repeat(length));
      length += 100 - Y.encodeStateAsUpdate(scratch, vector).length;
    }
    sceneText(holder.writer).insert(0, 'y'.repeat(length));
    await until(() => holder.writer.state === 'saved', 10_000, 'saved');
    const lacking = Y.encodeStateAsUpdate(holder.writer.doc, vector);
    expect(lacking.length).toBe(100);
    const raw = await peer(channel);
    const request = crypto.randomUUID();
    await raw.send({ type: 'hello', request, vector: encodeBase64Url(vector), digest: randomDigest() });
    await until(() => raw.received('update').length > 0, 10_000, 'one update');
    const [update] = raw.received('update');
    expect([update.request, decodeBase64Url(update.update)]).toEqual([request, lacking]);
    expect(raw.received('update-part')).toEqual([]);
  });

  it('defers a fifth peer while four pairing transfers hold data, and answers it once one ends', async () => {
    // Each wait may span a whole send window (10,020 ms) on top of a loaded machine.
    const WINDOWED = 45_000;
    const channel = createSyncChannel();
    const holder = await device(seedOfSize(1_048_577), channel);
    const joiners = await Promise.all([0, 1, 2, 3].map(() => peer(channel)));
    const offers = [];
    for (const joiner of joiners) {
      const request = crypto.randomUUID();
      const digest = randomDigest();
      await joiner.send({ type: 'hello', request, vector: EMPTY_VECTOR, digest, purpose: 'pairing' });
      await until(() => joiner.received('ack').some((ack) => ack.pairing === 'offer'), WINDOWED, 'pairing offer');
      const offer = joiner.received('ack').find((ack) => ack.pairing === 'offer')!;
      expect([offer.request, offer.digest, offer.size, offer.credit]).toEqual([request, digest, 1_048_577, 0]);
      await joiner.send({ type: 'ack', target: offer.sender, request, digest, pairing: 'accept', transfer: offer.transfer, size: offer.size, credit: 8 });
      await until(() => joiner.received('update-part').length === 8, WINDOWED, 'eight parts on credit');
      offers.push(offer);
    }
    const late = await peer(channel);
    const lateRequest = crypto.randomUUID();
    await late.send({ type: 'hello', request: lateRequest, vector: EMPTY_VECTOR, digest: randomDigest() });
    // A probe with the holder's own digest is answered by an acknowledgement once the first was handled.
    const holderDigest = await snapshotDigest(holder.writer.doc);
    const marker = crypto.randomUUID();
    await late.send({ type: 'hello', request: marker, vector: EMPTY_VECTOR, digest: holderDigest });
    await until(() => late.received('ack').some((ack) => ack.request === marker), WINDOWED, 'marker acknowledged');
    expect(late.received('update-part')).toEqual([]);

    const [first] = offers;
    await joiners[0].send({ type: 'ack', target: first.sender, request: first.request, digest: first.digest, pairing: 'credit', transfer: first.transfer, size: first.size, credit: 9 });
    await until(() => joiners[0].received('update-part').length === 9, WINDOWED, 'the rest on the new credit');
    await until(() => late.received('update-part').length === 9, WINDOWED, 'the deferred peer served');
    expect(new Set(late.received('update-part').map((part) => part.request))).toEqual(new Set([lateRequest]));
    expect(joiners.slice(1).map((joiner) => joiner.received('update-part').length)).toEqual([8, 8, 8]);
    // The send window (about 3 MiB per ten seconds) paces the 40 parts: this case takes tens of seconds.
  }, 180_000);

  it.each([
    [
      'no scene left',
      (document: Y.Doc) => (workMapOf(document).get('scenes') as Y.Array<unknown>).delete(0, 1),
      'VELM_INVALID_REMOTE_WORK',
    ],
    [
      '10,001 scenes',
      (document: Y.Doc) => {
        const scenes = workMapOf(document).get('scenes') as Y.Array<unknown>;
        const chapter = (workMapOf(document).get('chapters') as Y.Array<string>).get(0);
        scenes.push(Array.from({ length: 10_000 }, (_, i) => buildSceneMap(crypto.randomUUID(), `Scène ${i}`, chapter, '')));
      },
      'VELM_WORK_CAPACITY',
    ],
  ])('refuses an update that leaves %s and changes nothing', async (_name, change, code) => {
    const channel = createSyncChannel();
    const seed = seedWork('Il pleuvait.');
    const holder = await device(seed, channel);
    await until(() => holder.session.state === 'waiting', 10_000, 'waiting');
    const records = (holder.writer.journal as MemoryJournal).records.length;
    const revision = holder.writer.changeId;
    const copy = new Y.Doc();
    Y.applyUpdate(copy, Y.encodeStateAsUpdate(holder.writer.doc));
    const vector = Y.encodeStateVector(copy);
    change(copy);
    const raw = await peer(channel);
    await raw.send({ type: 'update', update: encodeBase64Url(Y.encodeStateAsUpdate(copy, vector)) });
    await until(() => holder.session.state === 'failed', 10_000, 'failed');
    expect((holder.session.error as Error).message).toBe(code);
    expect([holder.writer.changeId, (holder.writer.journal as MemoryJournal).records.length, holder.writer.work.scenes.length]).toEqual([revision, records, 1]);
    if (code !== 'VELM_WORK_CAPACITY') return;
    // Capacity is sticky: after the relay restarts and the socket comes back, the state stays failed.
    const port = relay.port;
    await relay.stop();
    await until(() => holder.session.state === 'disconnected', 10_000, 'disconnected');
    relay = await lab.startRelay({ port });
    await until(() => holder.session.state === 'failed', 10_000, 'failed again once connected');
    expect((holder.session.error as Error).message).toBe('VELM_WORK_CAPACITY');
  });

  it('a text frame from the relay fails the session, which reconnects a second later as a new connection', async () => {
    const channel = createSyncChannel();
    const opened: SyncSocket[] = [];
    const holder = await device(seedWork(), channel, {
      reconnectMs: 1000,
      socket: (url) => {
        const socket = nodeSocket(url);
        opened.push(socket);
        return socket;
      },
    });
    await until(() => holder.session.state === 'waiting', 10_000, 'waiting');
    const before = holder.session.connection;
    opened[0].onmessage?.({ data: 'bonjour' });
    expect(holder.session.state).toBe('failed');
    expect((holder.session.error as Error).message).toBe('VELM_SYNC_QUEUE_LIMIT');
    const failedAt = Date.now();
    await until(() => holder.session.state === 'waiting' && holder.session.connection !== before, 10_000, 'reconnected');
    expect(Date.now() - failedAt).toBeGreaterThanOrEqual(990);
    expect(opened.length).toBe(2);
  });
});
