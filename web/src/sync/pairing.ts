// The joiner's side of pairing: one probe for an empty document, the first holder's offer accepted,
// the work received under a credit window this side controls, checked before anything is kept.
import * as Y from 'yjs';
import { checkReceivedWork, type ReceivedWork } from '../model';
import { validateSyncChannel, type SyncChannel } from '../shared/channel';
import { decodeBase64Url, encodeBase64Url } from '../shared/encoding';
import { createSealer } from './frames';
import { UPDATE_LIMIT, partCount, type SyncMessage } from './messages';
import { PartAssembler } from './parts';
import { checkRelayUrl, roomAddress } from './relay';
import { RECEIVE_BYTE_LIMIT, RECEIVE_FRAME_LIMIT, snapshotDigest, type SyncSocket } from './session';

export const PAIRING_TIMEOUT_MS = 15_000;
export const PAIRING_DEADLINE_MS = 180_000;
const OPENING_AT_ONCE = 4;
const CREDIT_STEP = 8;

export interface PairingOptions {
  signal?: AbortSignal;
  socket?: (url: string) => SyncSocket;
}

interface Accepted {
  holder: string;
  transfer: string;
  size: number;
  granted: number;
  received: Set<number>;
  legacy: boolean;
}

const defaultSocket = (url: string): SyncSocket => new WebSocket(url) as unknown as SyncSocket;

function cancelled(): Error {
  const error = new Error('Pairing cancelled');
  error.name = 'AbortError';
  return error;
}

/**
 * Fetches a shared work from a holder online on the channel. Fails with
 * `VELM_PAIRING_PEER_UNAVAILABLE` (no offer or no progress within `timeoutMs`, or 180 s in all),
 * `VELM_PAIRING_RELAY_UNAVAILABLE`, `VELM_PAIRING_QUEUE_LIMIT`, `VELM_PAIRING_CREDIT_LIMIT`,
 * `VELM_INVALID_SYNC_MESSAGE`, the part and frame codes, the received work's codes, or "Pairing cancelled".
 */
export async function receiveSharedWork(
  channel: SyncChannel,
  relay: string,
  timeoutMs = PAIRING_TIMEOUT_MS,
  options: PairingOptions = {},
): Promise<ReceivedWork> {
  const { signal } = options;
  if (signal?.aborted) throw cancelled();
  const valid = validateSyncChannel(channel);
  checkRelayUrl(relay);
  const sealer = await createSealer(valid);
  const sender = crypto.randomUUID();
  const request = crypto.randomUUID();
  const empty = new Y.Doc();
  const vector = encodeBase64Url(Y.encodeStateVector(empty));
  const digest = await snapshotDigest(empty);
  empty.destroy();
  const hello = await sealer.seal({ type: 'hello', sender, request, vector, digest, purpose: 'pairing' });
  if (signal?.aborted) throw cancelled();

  return new Promise<ReceivedWork>((resolve, reject) => {
    const socket = (options.socket ?? defaultSocket)(roomAddress(relay, valid.room));
    socket.binaryType = 'arraybuffer';
    const deadline = Date.now() + PAIRING_DEADLINE_MS;
    const parts = new PartAssembler();
    let waiting: ArrayBuffer[] = [];
    let waitingBytes = 0;
    let opening = 0;
    let accepted: Accepted | undefined;
    let ended = false;
    let timer: ReturnType<typeof setTimeout> | undefined;

    const renew = () => {
      clearTimeout(timer);
      const wait = Math.max(0, Math.min(timeoutMs, deadline - Date.now()));
      timer = setTimeout(() => end(new Error('VELM_PAIRING_PEER_UNAVAILABLE')), wait);
    };
    const onAbort = () => end(cancelled());

    function end(failure: unknown, result?: ReceivedWork): void {
      if (ended) return;
      ended = true;
      clearTimeout(timer);
      parts.clear();
      waiting = [];
      signal?.removeEventListener('abort', onAbort);
      socket.onopen = socket.onclose = socket.onmessage = null;
      socket.onerror = () => undefined;
      try {
        socket.close();
      } catch (error) {
        failure ??= error;
      }
      if (failure !== undefined) reject(failure);
      else resolve(result as ReceivedWork);
    }

    const send = async (message: SyncMessage) => socket.send(await sealer.seal(message));

    async function handle(frame: ArrayBuffer): Promise<void> {
      const message = await sealer.open(frame);
      if (ended) return;
      if (message.type === 'ack') {
        if (message.pairing !== 'offer' || message.target !== sender || message.request !== request) return;
        if (message.digest !== digest || accepted) return;
        const size = message.size as number;
        accepted = {
          holder: message.sender,
          transfer: message.transfer as string,
          size,
          granted: Math.min(CREDIT_STEP, partCount(size)),
          received: new Set(),
          legacy: false,
        };
        renew();
        await send({ type: 'ack', sender, target: message.sender, request, digest, pairing: 'accept', transfer: accepted.transfer, size, credit: accepted.granted });
        return;
      }
      if (message.type !== 'update' && message.type !== 'update-part') return;
      if (message.target !== sender || message.request !== request) return;
      let update: Uint8Array | undefined;
      if (message.type === 'update-part') {
        accepted ??= { holder: message.sender, transfer: message.transfer, size: message.size, granted: Infinity, received: new Set(), legacy: true };
        if (message.sender !== accepted.holder || message.transfer !== accepted.transfer || message.size !== accepted.size) return;
        if (!accepted.legacy && message.index >= accepted.granted) throw new Error('VELM_PAIRING_CREDIT_LIMIT');
        update = parts.add(message);
        if (!accepted.legacy) {
          accepted.received.add(message.index);
          const total = partCount(accepted.size);
          if (!update && accepted.received.size === accepted.granted && accepted.granted < total) {
            accepted.granted = Math.min(total, accepted.granted + CREDIT_STEP);
            const { holder, transfer, size, granted } = accepted;
            await send({ type: 'ack', sender, target: holder, request, digest, pairing: 'credit', transfer, size, credit: granted });
          }
        }
      } else {
        if (accepted && message.sender !== accepted.holder) return;
        update = decodeBase64Url(message.update, UPDATE_LIMIT);
        if (accepted && !accepted.legacy && update.length !== accepted.size) throw new Error('VELM_INVALID_SYNC_MESSAGE');
      }
      if (!update) {
        renew();
        return;
      }
      end(undefined, checkReceivedWork(update));
    }

    function pump(): void {
      while (!ended && opening < OPENING_AT_ONCE && waiting.length > 0) {
        const frame = waiting.shift() as ArrayBuffer;
        opening += 1;
        handle(frame).then(
          () => {
            opening -= 1;
            waitingBytes -= frame.byteLength;
            pump();
          },
          (error) => end(error),
        );
      }
    }

    socket.onopen = () => {
      try {
        socket.send(hello);
      } catch (error) {
        end(error);
      }
    };
    socket.onerror = () => end(new Error('VELM_PAIRING_RELAY_UNAVAILABLE'));
    socket.onclose = () => end(new Error('VELM_PAIRING_RELAY_UNAVAILABLE'));
    socket.onmessage = (event) => {
      if (ended) return;
      const data = event.data;
      if (!(data instanceof ArrayBuffer) || waiting.length + opening >= RECEIVE_FRAME_LIMIT || waitingBytes + data.byteLength > RECEIVE_BYTE_LIMIT) {
        end(new Error('VELM_PAIRING_QUEUE_LIMIT'));
        return;
      }
      waiting.push(data.slice(0));
      waitingBytes += data.byteLength;
      pump();
    };
    signal?.addEventListener('abort', onAbort);
    renew();
  });
}
