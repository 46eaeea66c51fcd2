import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as Y from 'yjs';
import { openCatalog, type CatalogEntry } from '../model/catalog';
import { Library, type ContinuitySession, type LibraryOptions } from '../model/library';
import { buildSceneMap, workMapOf } from '../model/work';
import type { Writer } from '../model/writer';
import { parseInvitation, type SyncChannel } from '../shared/channel';
import { encodeBase64Url } from '../shared/encoding';
import { SyncSession } from './session';
import { RawPeer, SyncLab, nodeSocket, until, type RelayProcess } from './fixtures/relayHarness';

let lab: SyncLab;
let relay: RelayProcess;
const libraries: Library[] = [];
const peers: RawPeer[] = [];
let puts: CatalogEntry[] = [];
let started: SyncSession[] = [];

beforeEach(async () => {
  vi.stubGlobal('indexedDB', new IDBFactory());
  puts = [];
  started = [];
  lab = await SyncLab.open();
  relay = await lab.startRelay();
});
afterEach(async () => {
  for (const library of libraries.splice(0)) library.close();
  for (const peer of peers.splice(0)) peer.close();
  await lab.close();
  vi.unstubAllGlobals();
});

const starter = async (writer: Writer, channel: SyncChannel, url: string) => {
  const session = await SyncSession.start(writer, channel, url, { pollMs: 200, reconnectMs: 100, socket: nodeSocket });
  started.push(session);
  return session;
};

async function open(options: LibraryOptions = {}): Promise<Library> {
  const library = await Library.open({
    catalog: async (openOptions) => {
      const catalog = await openCatalog(openOptions);
      return new Proxy(catalog, {
        get(target, key) {
          if (key === 'put') return (entry: CatalogEntry) => (puts.push(entry), target.put(entry));
          const value = Reflect.get(target, key);
          return typeof value === 'function' ? value.bind(target) : value;
        },
      });
    },
    relay: relay.url,
    session: starter,
    ...options,
  });
  libraries.push(library);
  return library;
}

describe('the Library\'s sync operations', () => {
  it('enableSync stores a channel once, starts the session and answers the same invitation again', async () => {
    const library = await open();
    expect([library.linked, library.syncState]).toEqual([false, 'off']);
    const invitation = await library.enableSync();
    expect(invitation).toHaveLength(93);
    expect(parseInvitation(invitation)).toEqual(library.activeEntry?.channel);
    expect(library.linked).toBe(true);
    await until(() => library.syncState === 'waiting', 10_000, 'session waiting');
    const stored = puts.length;
    expect(await library.enableSync()).toBe(invitation);
    expect(puts.length).toBe(stored);
    expect(started.length).toBe(1);
  });

  it('enableSync with rotate re-keys: the old channel\'s devices no longer exchange with this one', async () => {
    const library = await open();
    const first = parseInvitation(await library.enableSync());
    const old = await RawPeer.connect(relay.url, first);
    peers.push(old);
    const second = parseInvitation(await library.enableSync(true));
    expect([second.room === first.room, second.key === first.key]).toEqual([false, false]);
    expect(started.map((session) => session.state)).toEqual(['disconnected', expect.any(String)]);
    await until(() => library.syncState === 'waiting', 10_000, 'new session waiting');
    const heard = old.frames.length;
    await old.send({ type: 'hello', request: crypto.randomUUID(), vector: 'AA', digest: encodeBase64Url(new Uint8Array(32)) });
    const fresh = await RawPeer.connect(relay.url, second);
    peers.push(fresh);
    await fresh.send({ type: 'hello', request: crypto.randomUUID(), vector: 'AA', digest: encodeBase64Url(new Uint8Array(32)) });
    await until(() => fresh.received('update').length > 0, 10_000, 'new channel answered');
    expect(old.frames.length).toBe(heard);
  });

  it('disconnectSync leaves the work unlinked, its state off and no session', async () => {
    const library = await open();
    await library.enableSync();
    await library.disconnectSync();
    expect([library.linked, library.syncState, library.presence, library.activeEntry?.channel]).toEqual([false, 'off', undefined, undefined]);
    expect(started[0].state).toBe('disconnected');
  });

  it('without a relay: canPair is false, a linked work shows disconnected, and enabling or retrying fails', async () => {
    const setup = await open();
    await setup.enableSync();
    setup.close();
    const library = await open({ relay: undefined });
    expect([library.canPair, library.linked, library.syncState]).toEqual([false, true, 'disconnected']);
    await expect(library.enableSync()).rejects.toThrow('VELM_PAIRING_RELAY_UNAVAILABLE');
    await expect(library.retrySync()).rejects.toThrow('VELM_PAIRING_RELAY_UNAVAILABLE');
  });

  it('a session that cannot start shows as failed with its code', async () => {
    const setup = await open();
    await setup.enableSync();
    setup.close();
    const library = await open({ relay: 'ws://relay.example/relay' });
    expect([library.syncState, (library.syncFailure as Error).message]).toEqual(['failed', 'VELM_INSECURE_RELAY']);
  });

  it('keeps a capacity failure across restarts until retrySync or a switch of work', async () => {
    const library = await open();
    const channel = parseInvitation(await library.enableSync());
    await until(() => library.syncState === 'waiting', 10_000, 'waiting');
    const copy = new Y.Doc();
    Y.applyUpdate(copy, Y.encodeStateAsUpdate(library.writer.doc));
    const vector = Y.encodeStateVector(copy);
    const chapter = (workMapOf(copy).get('chapters') as Y.Array<string>).get(0);
    (workMapOf(copy).get('scenes') as Y.Array<unknown>).push(
      Array.from({ length: 10_000 }, (_, i) => buildSceneMap(crypto.randomUUID(), `Scène ${i}`, chapter, '')),
    );
    const raw = await RawPeer.connect(relay.url, channel);
    peers.push(raw);
    await raw.send({ type: 'update', update: encodeBase64Url(Y.encodeStateAsUpdate(copy, vector)) });
    await until(() => library.syncState === 'failed', 10_000, 'capacity failure');
    expect((library.syncFailure as Error).message).toBe('VELM_WORK_CAPACITY');
    const scenes = library.writer.work.scenes.length;

    // A copy export stops and starts sync: the failure stays and no session starts.
    await library.stopContinuity();
    await library.startContinuity();
    expect([library.syncState, (library.syncFailure as Error).message, started.length]).toEqual(['failed', 'VELM_WORK_CAPACITY', 1]);

    await library.retrySync();
    expect(started.length).toBe(2);
    await until(() => library.syncState === 'waiting', 10_000, 'fresh session waiting');
    expect(library.writer.work.scenes.length).toBe(scenes);

    // A switch to another work and back also starts afresh.
    await raw.send({ type: 'update', update: encodeBase64Url(Y.encodeStateAsUpdate(copy, vector)) });
    await until(() => library.syncState === 'failed', 10_000, 'capacity failure again');
    const first = library.activeId;
    await library.create('Autre', 'I', 'Une');
    expect(library.syncState).toBe('off');
    await library.select(first);
    await until(() => library.syncState === 'waiting', 10_000, 'waiting after the switch');
  });

  it('closes a session started for a Writer that changed meanwhile, and follows the presence of the one that runs', async () => {
    let slowNext = false;
    let release: (() => void) | undefined;
    const sometimesSlow = async (writer: Writer, channel: SyncChannel, url: string): Promise<ContinuitySession> => {
      if (slowNext) {
        slowNext = false;
        await new Promise<void>((done) => (release = done));
      }
      return starter(writer, channel, url);
    };
    const library = await open({ session: sometimesSlow });
    await library.enableSync();
    const linkedId = library.activeId;
    await library.create('Autre', 'I', 'Une');
    await library.enableSync();
    const otherId = library.activeId;
    await library.select(linkedId);
    await library.stopContinuity();
    slowNext = true;
    const late = library.startContinuity();
    await until(() => release !== undefined, 10_000, 'a start waiting');
    const staleWriter = library.writer;
    await library.select(otherId);
    expect(staleWriter.closed).toBe(true);
    release!();
    await late;
    // The stale start ends last.
    const [current, stale] = started.slice(-2);
    expect(stale.state).toBe('disconnected');
    expect(library.presence).toBe(current.presence);
    await until(() => library.syncState === 'waiting', 10_000, 'current session waiting');

    let notified = 0;
    library.subscribe(() => (notified += 1));
    current.presence.enable('Ana');
    expect(notified).toBeGreaterThan(0);
  });
});
