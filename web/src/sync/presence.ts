// Live presence: who is in the work and where their selection is, carried as "presence" messages.
// What peers send is parsed strictly and rewritten before it reaches the awareness instance, so a
// faulty or hostile peer can show at most a name and a cursor.
import { Awareness, applyAwarenessUpdate, encodeAwarenessUpdate, removeAwarenessStates } from 'y-protocols/awareness';
import * as decoding from 'lib0/decoding';
import * as encoding from 'lib0/encoding';
import type * as Y from 'yjs';
import { decodeBase64Url, encodeBase64Url } from '../shared/encoding';
import { PRESENCE_LIMIT } from './messages';

export const PRESENCE_COLORS = ['#2c6382', '#7c4e98', '#917021', '#257a67', '#a34c57'] as const;
/** Clients a channel knows at most, the own one included. */
export const KNOWN_CLIENT_LIMIT = 65;
export const OWN_NAME_LIMIT = 48;
export const REMOTE_NAME_LIMIT = 60;
export const PRESENCE_PAST_MS = 30_000;
export const PRESENCE_FUTURE_MS = 5_000;
const ANNOUNCE_DELAY = 200;
const CLIENT_MAX = 4_294_967_295;
const TNAME_LIMIT = 160;
const CONTROL = /[\u0000-\u001f\u007f]/;

export interface PresenceUser {
  name: string;
  color: string;
  colorLight: string;
}

export interface Participant {
  id: number;
  name: string;
  own: boolean;
}

/** Sends one "presence" message: the encoded awareness update and the time it was made. */
export type PresenceSend = (update: string, sentAt: number) => void;

export interface PresenceOptions {
  /** Clock of `sentAt` checks and stamps; the current time by default. */
  now?: () => number;
}

/** The palette entry and its light form of a client id. */
export function presenceColors(client: number): { color: string; colorLight: string } {
  const color = PRESENCE_COLORS[client % PRESENCE_COLORS.length];
  return { color, colorLight: `${color}33` };
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

const onlyKeys = (value: Record<string, unknown>, allowed: readonly string[]) =>
  Object.keys(value).every((key) => allowed.includes(key));

const safeInteger = (value: unknown, max = Number.MAX_SAFE_INTEGER) =>
  typeof value === 'number' && Number.isSafeInteger(value) && value >= 0 && value <= max;

function validId(value: unknown): boolean {
  if (value === undefined || value === null) return true;
  return isObject(value) && onlyKeys(value, ['client', 'clock']) && safeInteger(value.client, CLIENT_MAX) && safeInteger(value.clock);
}

function validPosition(value: unknown): boolean {
  if (!isObject(value) || !onlyKeys(value, ['type', 'tname', 'item', 'assoc'])) return false;
  if (!validId(value.type) || !validId(value.item)) return false;
  const tname = value.tname;
  if (tname !== undefined && tname !== null && (typeof tname !== 'string' || tname.length > TNAME_LIMIT)) return false;
  if (!('type' in value) && !('tname' in value)) return false;
  return value.assoc === undefined || value.assoc === 0 || value.assoc === -1;
}

/** The state as it may be applied, or undefined when the received one breaks a rule. */
function rewriteState(client: number, state: unknown): Record<string, unknown> | null | undefined {
  if (state === null) return null;
  if (!isObject(state) || !onlyKeys(state, ['user', 'cursor'])) return undefined;
  const user = state.user;
  if (!isObject(user)) return undefined;
  const name = user.name;
  if (typeof name !== 'string' || name.trim() === '' || name.length > REMOTE_NAME_LIMIT || CONTROL.test(name)) return undefined;
  const cursor = state.cursor;
  if (cursor !== undefined && cursor !== null) {
    if (!isObject(cursor) || !onlyKeys(cursor, ['anchor', 'head'])) return undefined;
    if (!validPosition(cursor.anchor) || !validPosition(cursor.head)) return undefined;
  }
  return { user: { name, ...presenceColors(client) }, cursor: cursor ?? null };
}

interface Entry {
  client: number;
  clock: number;
  state: unknown;
}

/** Reads exactly one awareness entry with nothing left over, or undefined. */
function parseEntry(bytes: Uint8Array): Entry | undefined {
  try {
    const decoder = decoding.createDecoder(bytes);
    if (decoding.readVarUint(decoder) !== 1) return undefined;
    const client = decoding.readVarUint(decoder);
    const clock = decoding.readVarUint(decoder);
    const text = new TextDecoder('utf-8', { fatal: true }).decode(decoding.readVarUint8Array(decoder));
    if (decoding.hasContent(decoder)) return undefined;
    if (!safeInteger(client, CLIENT_MAX) || !safeInteger(clock)) return undefined;
    return { client, clock, state: JSON.parse(text) as unknown };
  } catch {
    return undefined;
  }
}

function encodeEntry({ client, clock, state }: Entry): Uint8Array {
  const encoder = encoding.createEncoder();
  encoding.writeVarUint(encoder, 1);
  encoding.writeVarUint(encoder, client);
  encoding.writeVarUint(encoder, clock);
  encoding.writeVarString(encoder, JSON.stringify(state));
  return encoding.toUint8Array(encoder);
}

interface AwarenessChange {
  added: number[];
  updated: number[];
  removed: number[];
}

/**
 * The presence of one sync session on the open document. Not sharing until `enable`; the editor
 * binding then publishes the selection through `awareness`.
 */
export class PresenceChannel {
  readonly awareness: Awareness;
  private readonly send: PresenceSend;
  private readonly now: () => number;
  private timer: ReturnType<typeof setTimeout> | undefined;
  private closed = false;

  constructor(document: Y.Doc, send: PresenceSend, options: PresenceOptions = {}) {
    this.send = send;
    this.now = options.now ?? Date.now;
    this.awareness = new Awareness(document);
    this.awareness.setLocalState(null);
    this.awareness.on('update', this.onUpdate);
  }

  get sharing(): boolean {
    return this.awareness.getLocalState() !== null;
  }

  get participants(): Participant[] {
    const own = this.awareness.clientID;
    return [...this.awareness.getStates()].map(([id, state]) => ({
      id,
      name: String((state as { user?: { name?: unknown } }).user?.name ?? ''),
      own: id === own,
    }));
  }

  /** Starts sharing under `name`, which the channel suffixes with the own client id. */
  enable(name: string): void {
    const trimmed = typeof name === 'string' ? name.trim() : '';
    if (this.closed || trimmed === '' || trimmed.length > OWN_NAME_LIMIT || CONTROL.test(trimmed)) {
      throw new Error('VELM_INVALID_PRESENCE_NAME');
    }
    const client = this.awareness.clientID;
    const user: PresenceUser = {
      name: `${trimmed} · ${client.toString(16).padStart(8, '0')}`,
      ...presenceColors(client),
    };
    this.awareness.setLocalState({ user });
  }

  /** Stops sharing; peers learn it at once. */
  disable(): void {
    if (!this.closed) this.awareness.setLocalState(null);
  }

  /** Sends the own state now; with `force` while sharing, as a newer state peers accept again. */
  announce(force = false): void {
    if (this.closed) return;
    const local = this.awareness.getLocalState();
    if (force && local !== null) this.awareness.setLocalState(local);
    this.cancel();
    const update = encodeAwarenessUpdate(this.awareness, [this.awareness.clientID]);
    if (update.length > PRESENCE_LIMIT) throw new Error('VELM_INVALID_PRESENCE');
    this.send(encodeBase64Url(update), this.now());
  }

  /** Applies a peer's presence when it meets every rule; answers whether it did. Never fails. */
  receive(update: unknown, sentAt: unknown): boolean {
    if (this.closed || !safeInteger(sentAt)) return false;
    const now = this.now();
    if (now - (sentAt as number) > PRESENCE_PAST_MS || (sentAt as number) - now > PRESENCE_FUTURE_MS) return false;
    let bytes: Uint8Array;
    try {
      bytes = decodeBase64Url(update, PRESENCE_LIMIT);
    } catch {
      return false;
    }
    const entry = parseEntry(bytes);
    if (!entry || entry.client === this.awareness.clientID) return false;
    if (!this.awareness.meta.has(entry.client) && this.awareness.meta.size >= KNOWN_CLIENT_LIMIT) return false;
    const state = rewriteState(entry.client, entry.state);
    if (state === undefined) return false;
    applyAwarenessUpdate(this.awareness, encodeEntry({ ...entry, state }), this);
    return true;
  }

  /** Drops every remote state: the socket went away. */
  disconnected(): void {
    if (this.closed) return;
    const own = this.awareness.clientID;
    const others = [...this.awareness.getStates().keys()].filter((id) => id !== own);
    if (others.length > 0) removeAwarenessStates(this.awareness, others, this);
  }

  close(): void {
    if (this.closed) return;
    this.closed = true;
    this.cancel();
    this.awareness.off('update', this.onUpdate);
    this.awareness.destroy();
  }

  private cancel(): void {
    if (this.timer !== undefined) clearTimeout(this.timer);
    this.timer = undefined;
  }

  private readonly onUpdate = ({ added, updated, removed }: AwarenessChange, origin: unknown) => {
    if (this.closed || origin !== 'local' || this.timer !== undefined) return;
    const own = this.awareness.clientID;
    if (![added, updated, removed].some((ids) => ids.includes(own))) return;
    this.timer = setTimeout(
      () => {
        this.timer = undefined;
        try {
          this.announce();
        } catch {
          // An own state too large is simply not sent.
        }
      },
      this.sharing ? ANNOUNCE_DELAY : 0,
    );
  };
}
