import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as Y from 'yjs';
import { openCatalog } from '../model/catalog';
import { Library } from '../model/library';
import { buildSceneMap, initializeWork, workMapOf } from '../model/work';
import { createSyncChannel, invitationText, type SyncChannel } from '../shared/channel';
import { decodeBase64Url, encodeBase64Url } from '../shared/encoding';
import { PART_BYTES, type HelloMessage } from './messages';
import { receiveSharedWork } from './pairing';
import { SyncSession, type SyncSocket } from './session';
import { MemoryJournal, RawPeer, SyncLab, nodeSocket, until, writerFrom, type RelayProcess } from './fixtures/relayHarness';

let lab: SyncLab;
let relay: RelayProcess;
const peers: RawPeer[] = [];
const cleanups: Array<() => void> = [];

beforeEach(async () => {
  lab = await SyncLab.open();
  relay = await lab.startRelay();
});
afterEach(async () => {
  for (const cleanup of cleanups.splice(0)) cleanup();
  for (const peer of peers.splice(0)) peer.close();
  await lab.close();
  vi.unstubAllGlobals();
});

/** A work's whole state of about `size` bytes, with `title` and `scenes` extra scenes. */
function workOf({ size = 2000, title = 'Les Marées', scenes = 0 } = {}): Uint8Array {
  const document = new Y.Doc();
  initializeWork(document, 'Titre', 'Chapitre I', 'Première scène');
  workMapOf(document).set('title', title);
  const list = workMapOf(document).get('scenes') as Y.Array<Y.Map<unknown>>;
  if (scenes > 0) list.push(Array.from({ length: scenes }, (_, i) => buildSceneMap(crypto.randomUUID(), `S${i}`, 'Chapitre I', '')));
  const text = list.get(0).get('text') as Y.Text;
  const current = Y.encodeStateAsUpdate(document).length;
  if (size > current + 10) text.insert(0, 'x'.repeat(size - current - 10));
  return Y.encodeStateAsUpdate(document);
}

async function holderPeer(channel: SyncChannel) {
  const peer = await RawPeer.connect(relay.url, channel);
  peers.push(peer);
  return peer;
}

async function helloOf(peer: RawPeer): Promise<HelloMessage> {
  await until(() => peer.received('hello').length > 0, 10_000, 'joiner hello');
  return peer.received('hello')[0];
}

/** A scripted holder's offer of `work` to the joiner's hello. */
async function offer(peer: RawPeer, hello: HelloMessage, size: number) {
  const transfer = crypto.randomUUID();
  await peer.send({ type: 'ack', target: hello.sender, request: hello.request, digest: hello.digest, pairing: 'offer', transfer, size, credit: 0 });
  return transfer;
}

const part = (work: Uint8Array, index: number) => encodeBase64Url(work.subarray(index * PART_BYTES, (index + 1) * PART_BYTES));
const acks = (peer: RawPeer) => peer.received('ack');
const codeOf = (promise: Promise<unknown>) => promise.then(() => 'joined', (error: Error) => error.message);

describe('joining a shared work', () => {
  it('receives a work of 100,000 bytes as one update after an accept of credit 1', async () => {
    const channel = createSyncChannel();
    const holder = await holderPeer(channel);
    const work = workOf({ size: 100_000 });
    const joining = receiveSharedWork(channel, relay.url, 5000, { socket: nodeSocket });
    const hello = await helloOf(holder);
    expect(hello.purpose).toBe('pairing');
    const transfer = await offer(holder, hello, work.length);
    await until(() => acks(holder).length > 0, 10_000, 'accept');
    expect(acks(holder)[0]).toMatchObject({ pairing: 'accept', transfer, size: work.length, credit: 1, request: hello.request });
    await holder.send({ type: 'update', target: hello.sender, request: hello.request, update: encodeBase64Url(work) });
    const result = await joining;
    expect(result.title).toBe('Les Marées');
    expect(decodeBase64Url(result.bootstrap, 4_000_000).length).toBeGreaterThan(99_000);
  });

  it('receives 1,200,000 bytes under credit: accept 8, one credit of 10 after parts 0 to 7', async () => {
    const channel = createSyncChannel();
    const holder = await holderPeer(channel);
    const work = workOf({ size: 1_200_000 });
    expect(Math.ceil(work.length / PART_BYTES)).toBe(10);
    const joining = receiveSharedWork(channel, relay.url, 5000, { socket: nodeSocket });
    const hello = await helloOf(holder);
    const transfer = await offer(holder, hello, work.length);
    await until(() => acks(holder).length === 1, 10_000, 'accept');
    expect(acks(holder)[0].credit).toBe(8);
    const send = (index: number) =>
      holder.send({ type: 'update-part', target: hello.sender, request: hello.request, transfer, index, size: work.length, update: part(work, index) });
    for (let index = 0; index < 8; index += 1) await send(index);
    await until(() => acks(holder).length === 2, 10_000, 'credit');
    expect(acks(holder)[1]).toMatchObject({ pairing: 'credit', credit: 10, transfer });
    await send(8);
    await send(9);
    expect((await joining).title).toBe('Les Marées');
    expect(acks(holder)).toHaveLength(2);
  });

  it('accepts the first of two holders and ignores the second', async () => {
    const channel = createSyncChannel();
    const [first, second] = [await holderPeer(channel), await holderPeer(channel)];
    const work = workOf();
    const joining = receiveSharedWork(channel, relay.url, 5000, { socket: nodeSocket });
    const hello = await helloOf(first);
    await offer(first, hello, work.length);
    await until(() => acks(first).length === 1, 10_000, 'accept of the first');
    await offer(second, await helloOf(second), work.length);
    await first.send({ type: 'update', target: hello.sender, request: hello.request, update: encodeBase64Url(work) });
    await joining;
    expect(acks(second)).toEqual([]);
  });

  it('serves a holder that sends parts without an offer, and sends it no credit', async () => {
    const channel = createSyncChannel();
    const holder = await holderPeer(channel);
    const work = workOf({ size: 1_200_000 });
    const joining = receiveSharedWork(channel, relay.url, 5000, { socket: nodeSocket });
    const hello = await helloOf(holder);
    const transfer = crypto.randomUUID();
    for (let index = 0; index < 10; index += 1) {
      await holder.send({ type: 'update-part', target: hello.sender, request: hello.request, transfer, index, size: work.length, update: part(work, index) });
    }
    expect((await joining).title).toBe('Les Marées');
    expect(acks(holder)).toEqual([]);
  });

  it.each([
    ['a part beyond the credit', 'VELM_PAIRING_CREDIT_LIMIT'],
    ['a whole update of another size than offered', 'VELM_INVALID_SYNC_MESSAGE'],
    ['a title of 161 units', 'VELM_INVALID_REMOTE_WORK'],
    ['10,001 scenes', 'VELM_WORK_CAPACITY'],
  ])('fails on %s', async (name, code) => {
    const channel = createSyncChannel();
    const holder = await holderPeer(channel);
    const work =
      name === 'a title of 161 units' ? workOf({ title: 'x'.repeat(161) }) : name === '10,001 scenes' ? workOf({ scenes: 10_000 }) : workOf({ size: 1_200_000 });
    const joining = codeOf(receiveSharedWork(channel, relay.url, 5000, { socket: nodeSocket }));
    const hello = await helloOf(holder);
    const size = name.startsWith('a whole update') ? work.length + 1 : work.length;
    const transfer = await offer(holder, hello, size);
    await until(() => acks(holder).length === 1, 10_000, 'accept');
    if (name === 'a part beyond the credit') {
      await holder.send({ type: 'update-part', target: hello.sender, request: hello.request, transfer, index: 8, size, update: part(work, 8) });
    } else if (work.length <= 2_000_000) {
      await holder.send({ type: 'update', target: hello.sender, request: hello.request, update: encodeBase64Url(work) });
    }
    expect(await joining).toBe(code);
  });

  it('fails with VELM_PAIRING_PEER_UNAVAILABLE after the timeout when no holder answers its one probe', async () => {
    const channel = createSyncChannel();
    const listener = await holderPeer(channel);
    const began = Date.now();
    expect(await codeOf(receiveSharedWork(channel, relay.url, 600, { socket: nodeSocket }))).toBe('VELM_PAIRING_PEER_UNAVAILABLE');
    expect(Date.now() - began).toBeGreaterThanOrEqual(590);
    expect(listener.received('hello')).toHaveLength(1);
  });

  it('fails with VELM_PAIRING_QUEUE_LIMIT on a text frame, and ends silently when cancelled', async () => {
    const channel = createSyncChannel();
    let opened: SyncSocket | undefined;
    const socket = (url: string) => (opened = nodeSocket(url));
    const joining = codeOf(receiveSharedWork(channel, relay.url, 5000, { socket }));
    await until(() => opened?.readyState === 1, 10_000, 'socket open');
    opened!.onmessage?.({ data: 'bonjour' });
    expect(await joining).toBe('VELM_PAIRING_QUEUE_LIMIT');

    const controller = new AbortController();
    const cancelled = receiveSharedWork(channel, relay.url, 5000, { socket: nodeSocket, signal: controller.signal });
    controller.abort();
    await expect(cancelled).rejects.toThrow('Pairing cancelled');
  });

  it('joins from a real holder session while its author types without pause', async () => {
    const channel = createSyncChannel();
    const writer = await writerFrom(workOf({ size: 400_000 }));
    cleanups.push(() => writer.close());
    const session = await SyncSession.start(writer, channel, relay.url, { pollMs: 200, socket: nodeSocket });
    cleanups.push(() => session.close());
    await until(() => session.state === 'waiting', 10_000, 'holder online');
    const text = writer.work.scenes[0].text;
    // A key every 20 ms keeps the holder's Writer unsaved most of the time.
    const typing = setInterval(() => text.insert(0, 'a'), 20);
    cleanups.push(() => clearInterval(typing));
    const result = await receiveSharedWork(channel, relay.url, 15_000, { socket: nodeSocket });
    clearInterval(typing);
    expect(result.title).toBe('Les Marées');
    const joined = new Y.Doc();
    Y.applyUpdate(joined, decodeBase64Url(result.bootstrap, 4_000_000));
    expect((workMapOf(joined).get('scenes') as Y.Array<Y.Map<unknown>>).get(0).get('text')).toBeInstanceOf(Y.Text);
  });
  it('answers a joiner whose probe came while the holder could not save, once it saves again', async () => {
    const channel = createSyncChannel();
    let refusing = false;
    const journal = new MemoryJournal();
    const append = journal.append.bind(journal);
    journal.append = async (bytes) => {
      if (refusing) throw new Error('disk full');
      return append(bytes);
    };
    const writer = await writerFrom(workOf({ size: 20_000 }), journal);
    cleanups.push(() => writer.close());
    let framesIn = 0;
    const socket = (url: string) => {
      const opened = nodeSocket(url) as unknown as { addEventListener(type: string, listener: () => void): void };
      opened.addEventListener('message', () => (framesIn += 1));
      return opened as unknown as SyncSocket;
    };
    const session = await SyncSession.start(writer, channel, relay.url, { pollMs: 60_000, socket });
    cleanups.push(() => session.close());
    await until(() => session.state === 'waiting', 10_000, 'holder online');
    refusing = true;
    writer.work.scenes[0].text.insert(0, 'Encore un mot. ');
    await until(() => writer.state === 'failed', 10_000, 'save refused');

    const joining = receiveSharedWork(channel, relay.url, 5000, { socket: nodeSocket });
    await until(() => framesIn > 0, 10_000, 'the probe reached the holder');
    await session.settle();
    refusing = false;
    await writer.flush();
    const result = await joining;
    const joined = new Y.Doc();
    Y.applyUpdate(joined, decodeBase64Url(result.bootstrap, 4_000_000));
    expect(((workMapOf(joined).get('scenes') as Y.Array<Y.Map<unknown>>).get(0).get('text') as Y.Text).toString()).toMatch(/^Encore un mot\. /);
  });
});

describe('the Library\'s join', () => {
  beforeEach(() => vi.stubGlobal('indexedDB', new IDBFactory()));

  /** A Library on the test's relay that joins through Node sockets. */
  async function joiningLibrary(): Promise<Library> {
    const library = await Library.open({
      catalog: openCatalog,
      relay: relay.url,
      receive: (ch, url, timeout, options) => receiveSharedWork(ch, url, timeout, { ...options, socket: nodeSocket }),
    });
    cleanups.push(() => library.close());
    return library;
  }

  it('opens a work already here on that room, archived or not, without any traffic; refuses another key', async () => {
    let received = 0;
    const receive = async () => {
      received += 1;
      throw new Error('no traffic expected');
    };
    const library = await Library.open({ catalog: openCatalog, relay: relay.url, session: undefined, receive });
    cleanups.push(() => library.close());
    const invitation = await library.enableSync();
    const linkedId = library.activeId;
    const otherId = await library.create('Autre', 'I', 'Une');
    await library.archive(linkedId, true);
    expect(await library.join(invitation)).toBe(linkedId);
    expect([library.activeId, library.activeEntry?.archived, received]).toEqual([linkedId, false, 0]);
    const channel = library.activeEntry!.channel!;
    await expect(library.join(invitationText({ ...channel, key: createSyncChannel().key }))).rejects.toThrow('VELM_INVALID_INVITATION');
    expect([received, library.books.length]).toEqual([0, 2]);
    void otherId;
  });

  it('stores and opens a joined work, linked to the channel', async () => {
    const channel = createSyncChannel();
    const writer = await writerFrom(workOf({ size: 5000, title: 'Le Phare' }));
    cleanups.push(() => writer.close());
    const holder = await SyncSession.start(writer, channel, relay.url, { socket: nodeSocket });
    cleanups.push(() => holder.close());
    const library = await joiningLibrary();
    const before = library.books.length;
    const id = await library.join(invitationText(channel));
    expect([library.activeId, library.writer.work.title, library.activeEntry?.channel, library.books.length]).toEqual([id, 'Le Phare', channel, before + 1]);
    expect(library.writer.work.scenes[0].text.toString()).toBe(writer.work.scenes[0].text.toString());
  });

  it('a cancelled join stores nothing', async () => {
    const channel = createSyncChannel();
    const library = await joiningLibrary();
    const before = library.books.length;
    const joining = library.join(invitationText(channel));
    await until(() => library.pairing, 10_000, 'pairing');
    library.cancelPairing();
    await expect(joining).rejects.toThrow('Pairing cancelled');
    expect([library.pairing, library.books.length]).toEqual([false, before]);
  });
});
