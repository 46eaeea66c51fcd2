// What the pairing benchmark runs in Node: a holder's Writer and sync session on a work of a given
// size, and a join of that work through the relay, timed, with the sealed bytes it received.
import * as Y from 'yjs';
import WebSocket from 'ws';
import { Writer, type WriterJournal } from '../src/model/writer';
import { initializeWork, workMapOf } from '../src/model/work';
import { createSyncChannel } from '../src/shared/channel';
import { receiveSharedWork } from '../src/sync/pairing';
import { SyncSession, type SyncSocket } from '../src/sync/session';

const journal = (): WriterJournal => ({
  async load() {
    return [];
  },
  async append() {},
  close() {},
});

function workOf(bytes: number): Uint8Array {
  const document = new Y.Doc();
  initializeWork(document, 'Banc d’essai', 'Chapitre I', 'Première scène');
  const scenes = workMapOf(document).get('scenes') as Y.Array<Y.Map<unknown>>;
  (scenes.get(0).get('text') as Y.Text).insert(0, 'x'.repeat(bytes - Y.encodeStateAsUpdate(document).length - 8));
  return Y.encodeStateAsUpdate(document);
}

/** Joins a work of `bytes` bytes from a holder on `relay`; answers the time, the work's size and the sealed bytes. */
export async function join(relay: string, bytes: number): Promise<{ ms: number; size: number; sealed: number; parts: number }> {
  const seed = workOf(bytes);
  const writer = await Writer.open(journal(), (document) => Y.applyUpdate(document, seed));
  const channel = createSyncChannel();
  const socket = (url: string) => new WebSocket(url, { perMessageDeflate: false }) as unknown as SyncSocket;
  const holder = await SyncSession.start(writer, channel, relay, { socket });
  try {
    while (holder.state !== 'waiting') await new Promise((resume) => setTimeout(resume, 5));
    let sealed = 0;
    let parts = 0;
    const counted = (url: string) => {
      const opened = new WebSocket(url, { perMessageDeflate: false });
      opened.on('message', (data: ArrayBuffer | Buffer) => {
        sealed += data.byteLength;
        parts += 1;
      });
      return opened as unknown as SyncSocket;
    };
    const began = performance.now();
    await receiveSharedWork(channel, relay, 15_000, { socket: counted });
    return { ms: performance.now() - began, size: seed.length, sealed, parts };
  } finally {
    holder.close();
    writer.close();
  }
}
