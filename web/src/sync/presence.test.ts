import { afterEach, describe, expect, it, vi } from 'vitest';
import * as Y from 'yjs';
import * as encoding from 'lib0/encoding';
import { encodeBase64Url } from '../shared/encoding';
import { KNOWN_CLIENT_LIMIT, PresenceChannel } from './presence';

const NOW = 1_800_000_000_000;
const channels: PresenceChannel[] = [];
afterEach(() => {
  for (const channel of channels.splice(0)) channel.close();
  vi.useRealTimers();
});

function docOf(client: number): Y.Doc {
  const document = new Y.Doc();
  document.clientID = client;
  return document;
}

function channelOf(client: number) {
  const sent: Array<{ update: string; sentAt: number }> = [];
  const channel = new PresenceChannel(docOf(client), (update, sentAt) => sent.push({ update, sentAt }), { now: () => NOW });
  channels.push(channel);
  return { channel, sent };
}

/** An awareness update of `entries` as a peer would send it. */
function entries(...list: Array<{ client: number; clock: number; state: unknown }>): string {
  const encoder = encoding.createEncoder();
  encoding.writeVarUint(encoder, list.length);
  for (const { client, clock, state } of list) {
    encoding.writeVarUint(encoder, client);
    encoding.writeVarUint(encoder, clock);
    encoding.writeVarString(encoder, typeof state === 'string' ? state : JSON.stringify(state));
  }
  return encodeBase64Url(encoding.toUint8Array(encoder));
}

const user = (name: string) => ({ user: { name } });
const position = { type: { client: 7, clock: 3 }, tname: null, item: { client: 7, clock: 9 }, assoc: 0 };

describe('live presence', () => {
  it('shares "Ana" on client 42 as "Ana · 0000002a" in the third colour, and a peer receives it rewritten', () => {
    const own = channelOf(42);
    own.channel.enable('  Ana ');
    expect(own.channel.awareness.getLocalState()).toEqual({ user: { name: 'Ana · 0000002a', color: '#917021', colorLight: '#91702133' } });
    own.channel.announce();
    const peer = channelOf(7);
    expect(peer.channel.receive(own.sent[0].update, own.sent[0].sentAt)).toBe(true);
    expect(peer.channel.participants).toEqual([{ id: 42, name: 'Ana · 0000002a', own: false }]);
    expect(peer.channel.awareness.getStates().get(42)).toEqual({
      user: { name: 'Ana · 0000002a', color: '#917021', colorLight: '#91702133' },
      cursor: null,
    });
  });

  it.each([
    ['a 48-unit name', 'x'.repeat(48), true],
    ['a 49-unit name', 'x'.repeat(49), false],
    ['a blank name', '   ', false],
    ['a control character', 'An\u0007a', false],
  ])('enable with %s', (_name, name, accepted) => {
    const { channel } = channelOf(3);
    if (accepted) {
      channel.enable(name);
      expect((channel.awareness.getLocalState() as { user: { name: string } }).user.name).toHaveLength(59);
    } else {
      expect(() => channel.enable(name)).toThrow('VELM_INVALID_PRESENCE_NAME');
      expect(channel.sharing).toBe(false);
    }
  });

  it('keeps what a peer sends to a name, its palette colour and a cursor; other fields are dropped', () => {
    const { channel } = channelOf(1);
    const sent = { user: { name: 'Bea', color: 'red', avatar: 'x' }, cursor: { anchor: position, head: position } };
    expect(channel.receive(entries({ client: 9, clock: 1, state: sent }), NOW)).toBe(true);
    expect(channel.awareness.getStates().get(9)).toEqual({
      user: { name: 'Bea', color: '#a34c57', colorLight: '#a34c5733' },
      cursor: { anchor: position, head: position },
    });
  });

  it.each([
    ['a 61-unit name', entries({ client: 9, clock: 1, state: user('x'.repeat(61)) }), NOW],
    ['a stamp 31 s old', entries({ client: 9, clock: 1, state: user('Bea') }), NOW - 31_000],
    ['a stamp 6 s ahead', entries({ client: 9, clock: 1, state: user('Bea') }), NOW + 6_000],
    ['an extra top-level key', entries({ client: 9, clock: 1, state: { ...user('Bea'), extra: 1 } }), NOW],
    ['a cursor with another key', entries({ client: 9, clock: 1, state: { ...user('Bea'), cursor: { anchor: position, head: position, x: 1 } } }), NOW],
    ['a position without type or tname', entries({ client: 9, clock: 1, state: { ...user('Bea'), cursor: { anchor: { item: null }, head: position } } }), NOW],
    ['two entries', entries({ client: 9, clock: 1, state: user('Bea') }, { client: 10, clock: 1, state: user('Cy') }), NOW],
    ['a state that is not JSON', entries({ client: 9, clock: 1, state: '{user' }), NOW],
    ['bytes left over', entries({ client: 9, clock: 1, state: user('Bea') }) + 'AA', NOW],
    ['the own client id', entries({ client: 1, clock: 5, state: user('Moi') }), NOW],
    ['a client id past 32 bits', entries({ client: 2 ** 32, clock: 1, state: user('Bea') }), NOW],
  ])('ignores %s', (_name, update, sentAt) => {
    const { channel } = channelOf(1);
    expect(channel.receive(update, sentAt)).toBe(false);
    expect(channel.participants).toEqual([]);
  });

  it('knows 65 clients at most, the own included, for its whole life', () => {
    const { channel } = channelOf(1);
    for (let client = 100; client < 100 + KNOWN_CLIENT_LIMIT - 1; client += 1) {
      expect(channel.receive(entries({ client, clock: 1, state: user(`P${client}`) }), NOW)).toBe(true);
    }
    expect(channel.receive(entries({ client: 500, clock: 1, state: user('Sixty-sixth') }), NOW)).toBe(false);
    // A known client that leaves stays known: a newcomer is still refused, the known one comes back.
    expect(channel.receive(entries({ client: 100, clock: 1, state: null }), NOW)).toBe(true);
    expect(channel.receive(entries({ client: 500, clock: 1, state: user('Sixty-sixth') }), NOW)).toBe(false);
    expect(channel.receive(entries({ client: 100, clock: 2, state: user('Back') }), NOW)).toBe(true);
    expect(channel.participants.find((item) => item.id === 100)?.name).toBe('Back');
  });

  it('sends a change of the own state after 200 ms, and the end of sharing at once', () => {
    vi.useFakeTimers();
    const { channel, sent } = channelOf(5);
    channel.enable('Ana');
    channel.awareness.setLocalStateField('cursor', { anchor: position, head: position });
    vi.advanceTimersByTime(199);
    expect(sent).toHaveLength(0);
    vi.advanceTimersByTime(1);
    expect(sent).toHaveLength(1);
    channel.disable();
    vi.advanceTimersByTime(0);
    expect(sent).toHaveLength(2);
    const peer = channelOf(6);
    peer.channel.receive(sent[0].update, NOW);
    expect(peer.channel.participants).toHaveLength(1);
    peer.channel.receive(sent[1].update, NOW);
    expect(peer.channel.participants).toEqual([]);
  });

  it('refuses to send an own state over 1024 bytes', () => {
    const { channel, sent } = channelOf(5);
    channel.enable('Ana');
    channel.awareness.setLocalStateField('cursor', { anchor: { tname: 'x'.repeat(1100) }, head: null });
    expect(() => channel.announce()).toThrow('VELM_INVALID_PRESENCE');
    expect(sent).toHaveLength(0);
  });

  it('drops every remote state when disconnected, and nothing after close', () => {
    const { channel } = channelOf(1);
    channel.enable('Moi');
    channel.receive(entries({ client: 9, clock: 1, state: user('Bea') }), NOW);
    channel.disconnected();
    expect(channel.participants.map((item) => item.id)).toEqual([1]);
    channel.close();
    expect(channel.receive(entries({ client: 9, clock: 2, state: user('Bea') }), NOW)).toBe(false);
    expect(() => channel.enable('Moi')).toThrow('VELM_INVALID_PRESENCE_NAME');
  });
});
