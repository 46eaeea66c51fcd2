// The sync session of the open work: one socket to the channel's relay room, probes ("hello") that
// announce the document's state, answers with what a peer lacks, and checked merges of what arrives.
//
//   disconnected ──open──▶ waiting ──local change / incomplete part / update──▶ catching-up
//        ▲                   ▲  ◀──── 2 × pollMs without confirmation ────┐        │
//        │                   └──────────── ack of the current probe ──▶ converged ◀┘
//        └── close / error (reconnects after reconnectMs)      any failure ──▶ failed
//
// Every socket callback and queued task remembers the generation it belongs to and does nothing once
// a new connection or the close raised it.
import * as Y from 'yjs';
import { WORK_ORIGINS, applyRemoteUpdate, checkRemoteUpdate, type Writer } from '../model';
import { validateSyncChannel, type SyncChannel } from '../shared/channel';
import { decodeBase64Url, encodeBase64Url } from '../shared/encoding';
import { createSealer, type Sealer } from './frames';
import {
  PART_BYTES,
  TRANSFER_LIMIT,
  UPDATE_LIMIT,
  VECTOR_LIMIT,
  partCount,
  type AckMessage,
  type HelloMessage,
  type SyncMessage,
} from './messages';
import { PartAssembler } from './parts';
import { PresenceChannel } from './presence';
import { checkRelayUrl, roomAddress } from './relay';

export type SyncState = 'disconnected' | 'waiting' | 'catching-up' | 'converged' | 'failed';

/** What the session needs of a WebSocket. */
export interface SyncSocket {
  binaryType: string;
  readonly readyState: number;
  readonly bufferedAmount: number;
  send(data: Uint8Array): void;
  close(): void;
  onopen: ((event: unknown) => void) | null;
  onclose: ((event: unknown) => void) | null;
  onerror: ((event: unknown) => void) | null;
  onmessage: ((event: { data: unknown }) => void) | null;
}

export interface SyncOptions {
  /** Period of the probe timer; twice the period is the convergence window. */
  pollMs?: number;
  /** Delay between a socket's close and the next connection. */
  reconnectMs?: number;
  /** Opens a socket for a URL; the platform WebSocket by default. */
  socket?: (url: string) => SyncSocket;
}

export const RECEIVE_FRAME_LIMIT = 128;
export const RECEIVE_BYTE_LIMIT = 4_194_304;
export const SEND_WINDOW_MS = 10_020;
export const SEND_WINDOW_FRAMES = 500;
export const SEND_WINDOW_BYTES = 3_145_728;
export const SOCKET_BUFFER_LIMIT = 2_097_152;
const SEND_RETRY_MS = 100;
const PROBES_KEPT = 4;
const TRANSFERS_HOLDING = 4;
const OFFERS_WAITING = 4;
const DEFERRED_LIMIT = 16;
const CREDIT_STEP = 8;
const CREDIT_WAIT_MS = 15_000;
const OPEN = 1;

const isCapacity = (error: unknown) => error instanceof Error && error.message === 'VELM_WORK_CAPACITY';

interface Snapshot {
  revision: number;
  vector: string;
  digest: Promise<string>;
  /** The whole document as one update, made on first use while the revision holds. */
  whole?: Uint8Array;
}

interface Transfer {
  task: Promise<void>;
  size: number;
  retained: number;
  request: string;
  digest?: string;
  transfer?: string;
  credit: number;
  cancelled: boolean;
  wake?: () => void;
  grant(credit: number, kind: string): void;
  cancel(): void;
}

interface Deferred {
  request: string;
  vector: string;
  pairing?: string;
}

const defaultSocket = (url: string): SyncSocket => new WebSocket(url) as unknown as SyncSocket;

async function digestOf(bytes: Uint8Array): Promise<string> {
  return encodeBase64Url(new Uint8Array(await crypto.subtle.digest('SHA-256', bytes as BufferSource)));
}

/** The digest probes compare: SHA-256 of the document's snapshot (delete set and state vector). */
export function snapshotDigest(document: Y.Doc): Promise<string> {
  return digestOf(Y.encodeSnapshot(Y.snapshot(document)));
}

export class SyncSession {
  readonly presence: PresenceChannel;
  private readonly writer: Writer;
  private readonly relay: string;
  private readonly channel: SyncChannel;
  private readonly sealer: Sealer;
  private readonly pollMs: number;
  private readonly reconnectMs: number;
  private readonly openSocket: (url: string) => SyncSocket;

  private currentState: SyncState = 'disconnected';
  private currentError: unknown;
  private convergedAt: number | null = null;
  private sender = crypto.randomUUID();
  private generation = 0;
  private closed = false;
  private socket: SyncSocket | undefined;
  private readonly listeners = new Set<() => void>();
  private receiveChain: Promise<void> = Promise.resolve();
  private waitingFrames = 0;
  private waitingBytes = 0;
  private sendChain: Promise<void> = Promise.resolve();
  private sentLog: Array<{ at: number; size: number }> = [];
  private probes = new Map<string, string>();
  private readonly parts = new PartAssembler();
  private transfers = new Map<string, Transfer>();
  private deferredOffers = new Map<string, Deferred>();
  private draining = false;
  private dirty = false;
  private announcing = false;
  /** A probe in answer to a peer's differing probe is on its way; at most one at a time. */
  private echoing = false;
  private quietRevision: number | undefined;
  private capacityError: unknown;
  private snapshotCache: Snapshot | undefined;
  private unsubscribeWriter: (() => void) | undefined;
  private pollTimer: ReturnType<typeof setInterval> | undefined;
  private reconnectTimer: ReturnType<typeof setTimeout> | undefined;

  private constructor(writer: Writer, channel: SyncChannel, relay: string, sealer: Sealer, options: SyncOptions) {
    this.writer = writer;
    this.channel = channel;
    this.relay = relay;
    this.sealer = sealer;
    this.pollMs = options.pollMs ?? 15_000;
    this.reconnectMs = options.reconnectMs ?? 1000;
    this.openSocket = options.socket ?? defaultSocket;
    this.presence = new PresenceChannel(writer.doc, (update, sentAt) => {
      void this.send({ type: 'presence', sender: this.sender, update, sentAt }).catch(() => undefined);
    });
  }

  /**
   * Checks the relay address and the channel, imports the key, follows the Writer, connects and starts
   * probing. Fails with `VELM_INSECURE_RELAY`, a channel code or the key import's error.
   */
  static async start(writer: Writer, channel: SyncChannel, relay: string, options: SyncOptions = {}): Promise<SyncSession> {
    checkRelayUrl(relay);
    const valid = validateSyncChannel(channel);
    const sealer = await createSealer(valid);
    const session = new SyncSession(writer, valid, relay, sealer, options);
    try {
      session.unsubscribeWriter = writer.subscribe(session.onWriter);
      session.connect();
      session.pollTimer = setInterval(session.onPoll, session.pollMs);
    } catch (error) {
      session.close();
      throw error;
    }
    return session;
  }

  get state(): SyncState {
    return this.currentState;
  }

  get error(): unknown {
    return this.currentError;
  }

  /** Time of the last confirmed equality with a peer, or null. */
  get lastConvergedAt(): number | null {
    return this.convergedAt;
  }

  /** The connection identifier of the current socket. */
  get connection(): string {
    return this.sender;
  }

  subscribe(listener: () => void): () => void {
    const entry = () => listener();
    this.listeners.add(entry);
    return () => {
      this.listeners.delete(entry);
    };
  }

  /** Sends a probe now when it may: open socket, Writer saved, no capacity failure. */
  async announce(): Promise<void> {
    if (this.closed || this.capacityError !== undefined || this.announcing || !this.socketOpen()) return;
    this.announcing = true;
    try {
      await this.writer.flush();
      if (this.closed || this.writer.state !== 'saved') return;
      this.dirty = false;
      const snapshot = this.snapshot();
      const digest = await snapshot.digest;
      if (this.closed) return;
      const request = crypto.randomUUID();
      this.probes.set(request, digest);
      while (this.probes.size > PROBES_KEPT) this.probes.delete(this.probes.keys().next().value as string);
      await this.send({ type: 'hello', sender: this.sender, request, vector: snapshot.vector, digest });
    } catch (error) {
      this.fail(error);
    } finally {
      this.announcing = false;
      if (this.dirty && this.writer.state === 'saved' && !this.closed) queueMicrotask(() => void this.announce());
    }
  }

  /** Stops everything at once; the session cannot be used again. */
  close(): void {
    if (this.closed) return;
    this.presence.close();
    this.closed = true;
    this.generation += 1;
    this.unsubscribeWriter?.();
    this.unsubscribeWriter = undefined;
    clearInterval(this.pollTimer);
    clearTimeout(this.reconnectTimer);
    const socket = this.socket;
    this.socket = undefined;
    this.detach(socket);
    this.listeners.clear();
    this.forgetConnection();
    this.sentLog = [];
    this.snapshotCache = undefined;
    this.currentState = 'disconnected';
  }

  /** Waits for received frames, transfers and sends to finish, then for the Writer's save. */
  async settle(): Promise<void> {
    await this.receiveChain;
    await Promise.allSettled([...this.transfers.values()].map((transfer) => transfer.task));
    await this.sendChain;
    await this.writer.flush();
  }

  // ── state ────────────────────────────────────────────────────────────────────────────────

  private setState(state: SyncState, error?: unknown): void {
    if (this.closed) return;
    if (this.capacityError !== undefined && state !== 'disconnected') {
      state = 'failed';
      error = this.capacityError;
    }
    this.currentState = state;
    this.currentError = error;
    for (const listener of [...this.listeners]) {
      try {
        listener();
      } catch {
        // One faulty listener must not stop the others or the session.
      }
    }
  }

  private fail(error: unknown, generation = this.generation): void {
    if (this.closed || generation !== this.generation) return;
    if (isCapacity(error) && this.capacityError === undefined) this.capacityError = error;
    this.setState('failed', error);
  }

  private socketOpen(): boolean {
    return this.socket !== undefined && this.socket.readyState === OPEN;
  }

  // ── writer and timers ───────────────────────────────────────────────────────────────────

  private readonly onWriter = () => {
    if (this.closed) return;
    const writer = this.writer;
    if (writer.state !== 'saved') {
      this.dirty = true;
      this.probes.clear();
      if (this.socketOpen() && this.currentState !== 'catching-up') this.setState('catching-up');
      return;
    }
    if (this.quietRevision === writer.changeId) this.dirty = false;
    else if (this.dirty) void this.announce();
    this.quietRevision = undefined;
    this.drain();
  };

  private readonly onPoll = () => {
    if (this.closed) return;
    if (this.convergedAt !== null && Date.now() - this.convergedAt > 2 * this.pollMs && this.currentState === 'converged') {
      this.setState('waiting');
    }
    void this.announce();
  };

  // ── connection ──────────────────────────────────────────────────────────────────────────

  private forgetConnection(): void {
    this.probes.clear();
    this.parts.clear();
    for (const transfer of this.transfers.values()) transfer.cancel();
    this.transfers.clear();
    this.deferredOffers.clear();
    this.quietRevision = undefined;
  }

  private detach(socket: SyncSocket | undefined): void {
    if (!socket) return;
    socket.onopen = socket.onclose = socket.onmessage = null;
    // Some sockets report an error for a close during the handshake; it means nothing here.
    socket.onerror = () => undefined;
    try {
      socket.close();
    } catch {
      // A socket that cannot close is gone anyway.
    }
  }

  private connect(): void {
    if (this.closed) return;
    this.generation += 1;
    const generation = this.generation;
    this.forgetConnection();
    this.sentLog = [];
    this.sender = crypto.randomUUID();
    const socket = this.openSocket(roomAddress(this.relay, this.channel.room));
    this.socket = socket;
    socket.binaryType = 'arraybuffer';
    const current = () => !this.closed && generation === this.generation;
    socket.onopen = () => {
      if (!current()) return;
      this.setState('waiting');
      this.sharePresence();
      void this.announce();
    };
    socket.onclose = () => {
      if (!current()) return;
      this.setState('disconnected');
      this.presence.disconnected();
      this.forgetConnection();
      this.generation += 1;
      this.socket = undefined;
      clearTimeout(this.reconnectTimer);
      this.reconnectTimer = setTimeout(() => this.connect(), this.reconnectMs);
    };
    socket.onerror = () => {
      if (!current()) return;
      this.setState('disconnected');
      this.presence.disconnected();
    };
    socket.onmessage = (event) => {
      if (!current()) return;
      const data = event.data;
      const size = data instanceof ArrayBuffer ? data.byteLength : -1;
      if (size < 0 || this.waitingFrames >= RECEIVE_FRAME_LIMIT || this.waitingBytes + size > RECEIVE_BYTE_LIMIT) {
        this.setState('failed', new Error('VELM_SYNC_QUEUE_LIMIT'));
        try {
          socket.close();
        } catch {
          // The close event reconnects either way.
        }
        return;
      }
      this.waitingFrames += 1;
      this.waitingBytes += size;
      this.receiveChain = this.receiveChain.then(async () => {
        try {
          if (current()) await this.processFrame(data as ArrayBuffer, generation);
        } catch (error) {
          this.fail(error, generation);
        } finally {
          this.waitingFrames -= 1;
          this.waitingBytes -= size;
        }
      });
    };
  }

  private sharePresence(): void {
    if (!this.presence.sharing) return;
    try {
      this.presence.announce(true);
    } catch {
      // An own presence too large is not shared; sync goes on.
    }
  }

  // ── sending ─────────────────────────────────────────────────────────────────────────────

  /** Queues one message; frames go one at a time, within the send window and the socket's buffer. */
  private send(message: SyncMessage): Promise<void> {
    const generation = this.generation;
    const socket = this.socket;
    const live = () => !this.closed && generation === this.generation && socket === this.socket && socket?.readyState === OPEN;
    const task = this.sendChain.then(async () => {
      if (!live() || !socket) return;
      const frame = await this.sealer.seal(message);
      for (;;) {
        if (!live()) return;
        const now = Date.now();
        while (this.sentLog.length > 0 && this.sentLog[0].at < now - SEND_WINDOW_MS) this.sentLog.shift();
        let bytes = frame.length;
        for (const entry of this.sentLog) bytes += entry.size;
        if (this.sentLog.length < SEND_WINDOW_FRAMES && bytes <= SEND_WINDOW_BYTES && socket.bufferedAmount <= SOCKET_BUFFER_LIMIT) break;
        await new Promise((resume) => setTimeout(resume, SEND_RETRY_MS));
      }
      socket.send(frame);
      this.sentLog.push({ at: Date.now(), size: frame.length });
    });
    this.sendChain = task.catch(() => undefined);
    return task;
  }

  // ── snapshot ────────────────────────────────────────────────────────────────────────────

  /** The state probes compare, made once per Writer revision. */
  private snapshot(): Snapshot {
    const revision = this.writer.changeId;
    if (this.snapshotCache?.revision !== revision) {
      const document = this.writer.doc;
      this.snapshotCache = {
        revision,
        vector: encodeBase64Url(Y.encodeStateVector(document)),
        digest: snapshotDigest(document),
      };
    }
    return this.snapshotCache;
  }

  /** What a peer with `vector` lacks, read from the live document at the snapshot's revision. */
  private difference(snapshot: Snapshot, vector: Uint8Array): Uint8Array {
    if (snapshot.revision === this.writer.changeId) return Y.encodeStateAsUpdate(this.writer.doc, vector);
    if (!snapshot.whole) throw new Error('VELM_SYNC_SNAPSHOT_STALE');
    return Y.diffUpdate(snapshot.whole, vector);
  }

  private wholeUpdate(snapshot: Snapshot): Uint8Array {
    if (!snapshot.whole) {
      if (snapshot.revision !== this.writer.changeId) throw new Error('VELM_SYNC_SNAPSHOT_STALE');
      snapshot.whole = Y.encodeStateAsUpdate(this.writer.doc);
    }
    return snapshot.whole;
  }

  // ── receiving ───────────────────────────────────────────────────────────────────────────

  private async processFrame(frame: ArrayBuffer, generation: number): Promise<void> {
    const message = await this.sealer.open(frame);
    if (this.closed || generation !== this.generation || message.sender === this.sender) return;
    switch (message.type) {
      case 'presence':
        this.presence.receive(message.update, message.sentAt);
        return;
      case 'ack':
        if (message.target === this.sender) await this.receiveAck(message);
        return;
      case 'hello':
        await this.receiveHello(message, generation);
        return;
      case 'update':
      case 'update-part': {
        if (message.target !== undefined && message.target !== this.sender) return;
        if (this.capacityError !== undefined) throw this.capacityError;
        const bytes = message.type === 'update-part' ? this.parts.add(message) : decodeBase64Url(message.update, UPDATE_LIMIT);
        if (!bytes) {
          this.setState('catching-up');
          return;
        }
        await this.applyUpdate(bytes, generation);
      }
    }
  }

  private async receiveAck(ack: AckMessage): Promise<void> {
    if (ack.pairing !== undefined) {
      const transfer = this.transfers.get(ack.sender);
      if (
        transfer &&
        (ack.pairing === 'accept' || ack.pairing === 'credit') &&
        transfer.transfer === ack.transfer &&
        transfer.request === ack.request &&
        transfer.digest === ack.digest &&
        transfer.size === ack.size
      ) {
        transfer.grant(ack.credit as number, ack.pairing);
      }
      return;
    }
    if (this.writer.state !== 'saved' || this.capacityError !== undefined) return;
    const expected = this.probes.get(ack.request);
    if (expected === undefined || ack.digest !== expected) return;
    const snapshot = this.snapshot();
    const digest = await snapshot.digest;
    if (this.closed || digest !== expected || snapshot.revision !== this.writer.changeId || this.writer.state !== 'saved') return;
    this.convergedAt = Date.now();
    this.setState('converged');
  }

  private async receiveHello(hello: HelloMessage, generation: number): Promise<void> {
    this.sharePresence();
    const pairing = hello.purpose === 'pairing' ? hello.digest : undefined;
    await this.writer.flush();
    if (this.closed || generation !== this.generation) return;
    if (this.writer.state !== 'saved') {
      // A joiner does not repeat its probe: keep it for the next save rather than drop it.
      if (pairing !== undefined) this.defer(hello.sender, { request: hello.request, vector: hello.vector, pairing });
      return;
    }
    const snapshot = this.snapshot();
    const vector = decodeBase64Url(hello.vector, VECTOR_LIMIT);
    const lacking = this.difference(snapshot, vector);
    const whole = pairing !== undefined ? this.wholeUpdate(snapshot) : undefined;
    const digest = await snapshot.digest;
    if (this.closed || generation !== this.generation) return;
    if (this.writer.state !== 'saved' || snapshot.revision !== this.writer.changeId) {
      if (pairing !== undefined) this.defer(hello.sender, { request: hello.request, vector: hello.vector, pairing });
      void this.announce();
      return;
    }
    if (digest === hello.digest) {
      try {
        await this.send({ type: 'ack', sender: this.sender, target: hello.sender, request: hello.request, digest });
      } catch (error) {
        this.fail(error, generation);
      }
      return;
    }
    this.offer(hello.sender, lacking, hello.request, hello.vector, pairing, whole);
    // The peer holds something this device may lack: ask at once rather than at the next tick.
    if (!this.echoing) {
      this.echoing = true;
      setTimeout(() => {
        void this.announce().finally(() => {
          this.echoing = false;
        });
      }, 0);
    }
  }

  private async applyUpdate(update: Uint8Array, generation: number): Promise<void> {
    const previousState = this.currentState;
    const previousError = this.currentError;
    this.setState('catching-up');
    const writer = this.writer;
    const document = writer.doc;
    checkRemoteUpdate(document, writer.work, update);
    // Yjs replaces these arrays whenever an update parks structures or deletions that wait for others.
    const store = document.store as unknown as { pendingStructs: { update: Uint8Array } | null; pendingDs: Uint8Array | null };
    const pendingStructs = store.pendingStructs?.update;
    const pendingDs = store.pendingDs;
    const revision = writer.changeId;
    const wasDirty = this.dirty;
    // The transaction tells whether any clock moved or anything new was deleted: the snapshot changed
    // exactly then, and reading it from the transaction spares two scans of the whole document.
    let changed = false;
    const observe = (transaction: Y.Transaction) => {
      if (transaction.origin !== WORK_ORIGINS.sync) return;
      if (transaction.deleteSet.clients.size > 0) changed = true;
      for (const [client, clock] of transaction.afterState) if (transaction.beforeState.get(client) !== clock) changed = true;
    };
    document.on('afterTransaction', observe);
    try {
      applyRemoteUpdate(document, update);
    } finally {
      document.off('afterTransaction', observe);
    }
    const parked = store.pendingStructs?.update !== pendingStructs || store.pendingDs !== pendingDs;
    if (!changed && !parked) this.setState(previousState, previousError);
    if (!wasDirty && writer.changeId !== revision && !changed) this.quietRevision = writer.changeId;
    await writer.flush();
    if (this.closed || generation !== this.generation || writer.state !== 'saved') return;
    const snapshot = this.snapshot();
    await snapshot.digest;
    if (this.closed || writer.state !== 'saved' || snapshot.revision !== writer.changeId) void this.announce();
  }

  // ── offers ──────────────────────────────────────────────────────────────────────────────

  private defer(peer: string, offer: Deferred): void {
    this.deferredOffers.delete(peer);
    while (this.deferredOffers.size >= DEFERRED_LIMIT) this.deferredOffers.delete(this.deferredOffers.keys().next().value as string);
    this.deferredOffers.set(peer, offer);
  }

  private drain(): void {
    if (this.closed || this.draining || !this.socketOpen() || this.writer.state !== 'saved' || this.deferredOffers.size === 0) return;
    this.draining = true;
    const generation = this.generation;
    try {
      const snapshot = this.snapshot();
      const count = this.deferredOffers.size;
      for (let i = 0; i < count; i += 1) {
        if (this.transfers.size >= TRANSFERS_HOLDING || !this.socketOpen() || generation !== this.generation) break;
        const [peer, offer] = this.deferredOffers.entries().next().value as [string, Deferred];
        this.deferredOffers.delete(peer);
        const lacking = this.difference(snapshot, decodeBase64Url(offer.vector, VECTOR_LIMIT));
        const whole = offer.pairing !== undefined ? this.wholeUpdate(snapshot) : undefined;
        this.offer(peer, lacking, offer.request, offer.vector, offer.pairing, whole);
      }
    } catch (error) {
      this.fail(error, generation);
    } finally {
      this.draining = false;
    }
  }

  /** Offers `lacking` to `peer`, answering its probe; a pairing offer waits for the joiner's credit. */
  private offer(peer: string, lacking: Uint8Array, request: string, vector: string, pairing?: string, whole?: Uint8Array): void {
    if (this.transfers.has(peer)) return;
    if (lacking.length > TRANSFER_LIMIT) {
      this.setState('failed', new Error('VELM_SYNC_PART_LIMIT'));
      return;
    }
    let retained = 0;
    let holding = 0;
    const waitingOffers: Array<[string, Transfer]> = [];
    for (const entry of this.transfers) {
      retained += entry[1].retained;
      if (entry[1].retained > 0) holding += 1;
      else if (entry[1].digest !== undefined) waitingOffers.push(entry);
    }
    if (pairing !== undefined && waitingOffers.length >= OFFERS_WAITING) {
      const [oldest, transfer] = waitingOffers[0];
      transfer.cancel();
      this.transfers.delete(oldest);
    }
    if (holding >= TRANSFERS_HOLDING || (pairing === undefined && retained + lacking.length > TRANSFER_LIMIT)) {
      this.defer(peer, { request, vector, pairing });
      return;
    }
    this.deferredOffers.delete(peer);
    const transfer = this.createTransfer(peer, lacking, request, vector, pairing, whole);
    this.transfers.set(peer, transfer);
  }

  private createTransfer(
    peer: string,
    lacking: Uint8Array,
    request: string,
    vector: string,
    pairing: string | undefined,
    whole: Uint8Array | undefined,
  ): Transfer {
    const generation = this.generation;
    const sender = this.sender;
    const size = lacking.length;
    const parts = partCount(size);
    const transfers = this.transfers;
    const transfer: Transfer = {
      task: Promise.resolve(),
      size,
      retained: pairing === undefined ? size : 0,
      request,
      digest: pairing,
      credit: pairing === undefined ? parts : 0,
      cancelled: false,
      grant: (credit, kind) => {
        if (transfer.cancelled || pairing === undefined) return;
        const fits = (kind === 'accept' && transfer.credit === 0) || (kind === 'credit' && transfer.credit > 0);
        if (!fits || credit !== Math.min(parts, transfer.credit + CREDIT_STEP)) return;
        if (kind === 'accept' && transfer.retained === 0) {
          let retained = 0;
          let holding = 0;
          for (const other of transfers.values()) {
            retained += other.retained;
            if (other.retained > 0) holding += 1;
          }
          if (holding >= TRANSFERS_HOLDING || retained + size > TRANSFER_LIMIT) return;
          transfer.retained = size;
        }
        transfer.credit = credit;
        transfer.wake?.();
      },
      cancel: () => {
        transfer.cancelled = true;
        transfer.wake?.();
      },
    };
    const live = () => !this.closed && generation === this.generation && this.socketOpen() && !transfer.cancelled;
    const waitFor = async (index: number): Promise<boolean> => {
      while (!transfer.cancelled && index >= transfer.credit) {
        const woken = await new Promise<boolean>((resolve) => {
          const timer = setTimeout(() => resolve(false), CREDIT_WAIT_MS);
          transfer.wake = () => {
            clearTimeout(timer);
            resolve(true);
          };
        });
        transfer.wake = undefined;
        if (!woken) return false;
      }
      return !transfer.cancelled;
    };
    const run = async () => {
      let bytes = lacking;
      if (pairing !== undefined) {
        transfer.transfer = crypto.randomUUID();
        await this.send({
          type: 'ack',
          sender,
          target: peer,
          request,
          digest: pairing,
          pairing: 'offer',
          transfer: transfer.transfer,
          size,
          credit: 0,
        });
        if (!(await waitFor(0))) return;
        bytes = Y.diffUpdate(whole as Uint8Array, decodeBase64Url(vector, VECTOR_LIMIT));
        if (bytes.length !== size) throw new Error('VELM_INVALID_SYNC_MESSAGE');
      }
      if (size <= PART_BYTES) {
        if (live()) await this.send({ type: 'update', sender, target: peer, request, update: encodeBase64Url(bytes) });
        return;
      }
      transfer.transfer ??= crypto.randomUUID();
      for (let index = 0; index < parts; index += 1) {
        if (!live()) return;
        if (pairing !== undefined && !(await waitFor(index))) return;
        const slice = bytes.subarray(index * PART_BYTES, (index + 1) * PART_BYTES);
        await this.send({
          type: 'update-part',
          sender,
          target: peer,
          request,
          transfer: transfer.transfer,
          index,
          size,
          update: encodeBase64Url(slice),
        });
      }
    };
    transfer.task = (async () => {
      try {
        await run();
      } catch (error) {
        this.fail(error, generation);
      }
      if (this.closed || generation !== this.generation) return;
      if (this.transfers.get(peer) === transfer) this.transfers.delete(peer);
      this.drain();
      if (this.transfers.size === 0 && this.deferredOffers.size === 0) void this.announce();
    })();
    return transfer;
  }
}

/** The Library's starter of a sync session, with the default options. */
export const startSyncSession = (writer: Writer, channel: SyncChannel, relay: string) => SyncSession.start(writer, channel, relay);
