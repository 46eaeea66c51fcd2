// Presence entries from peers: one awareness entry (client, clock, JSON state) built from a recipe,
// sometimes with fields of another kind, extra keys or trailing bytes, sent with a time near or far
// from now. `receive` must never throw; a refused entry changes no state; an accepted one holds only
// the name sent, the colours the client id gives, and the cursor sent.
import fc from 'fast-check';
import * as encoding from 'lib0/encoding';
import * as Y from 'yjs';
import { encodeBase64Url } from '../../src/shared/encoding';
import { PresenceChannel, presenceColors } from '../../src/sync/presence';
import type { FuzzTarget } from '../support';

export interface PresenceRecipe {
  client: number;
  clock: number;
  state: unknown;
  trailing: number[];
  count: number;
  skew: number;
}

const position = fc.record(
  { type: fc.option(fc.record({ client: fc.nat(), clock: fc.nat() }), { nil: null }), tname: fc.option(fc.string({ maxLength: 4 }), { nil: undefined }), item: fc.option(fc.record({ client: fc.nat(), clock: fc.nat() }), { nil: null }), assoc: fc.constantFrom(0, -1, 1, undefined) },
  { requiredKeys: [] },
);
const state = fc.oneof(
  fc.constant(null),
  fc.record({ user: fc.record({ name: fc.oneof(fc.string({ maxLength: 70 }), fc.constant('Anne')), color: fc.string({ maxLength: 8 }) }, { requiredKeys: ['name'] }), cursor: fc.option(fc.record({ anchor: position, head: position }), { nil: null }) }, { requiredKeys: ['user'] }),
  fc.jsonValue({ maxDepth: 2 }),
);

export const presenceTarget: FuzzTarget<PresenceRecipe> = {
  name: 'presence_entry',
  recipe: fc.record({
    client: fc.oneof(fc.nat(), fc.constantFrom(0, 4_294_967_295, 4_294_967_296)),
    clock: fc.nat(),
    state,
    trailing: fc.array(fc.integer({ min: 0, max: 255 }), { maxLength: 2 }),
    count: fc.constantFrom(1, 1, 1, 0, 2),
    skew: fc.integer({ min: -40_000, max: 10_000 }),
  }),
  async check(recipe) {
    const document = new Y.Doc();
    const now = 1_700_000_000_000;
    const channel = new PresenceChannel(document, () => {}, { now: () => now });
    try {
      const encoder = encoding.createEncoder();
      encoding.writeVarUint(encoder, recipe.count);
      encoding.writeVarUint(encoder, recipe.client);
      encoding.writeVarUint(encoder, recipe.clock);
      encoding.writeVarString(encoder, JSON.stringify(recipe.state) ?? 'null');
      for (const byte of recipe.trailing) encoding.writeUint8(encoder, byte);
      const update = encodeBase64Url(encoding.toUint8Array(encoder));
      const before = JSON.stringify([...channel.awareness.getStates()]);
      const accepted = channel.receive(update, now + recipe.skew);
      const states = channel.awareness.getStates();
      if (!accepted) {
        if (JSON.stringify([...states]) !== before) throw new Error('a refused entry changed the presence');
        return;
      }
      const held = states.get(recipe.client) as { user: { name: string; color: string; colorLight: string }; cursor: unknown } | undefined;
      if (recipe.state === null) {
        if (held !== undefined) throw new Error('a removal left a state behind');
        return;
      }
      // Awareness keeps a state only from a clock newer than the one it knows (0 for a new client).
      if (recipe.clock === 0 && held === undefined) return;
      const sent = recipe.state as { user: { name: string }; cursor?: unknown };
      if (!held || Object.keys(held).sort().join() !== 'cursor,user') throw new Error('an accepted state holds other keys');
      const colors = presenceColors(recipe.client);
      if (held.user.name !== sent.user.name || held.user.color !== colors.color || held.user.colorLight !== colors.colorLight || Object.keys(held.user).length !== 3) {
        throw new Error('an accepted state holds another name or colour than its client id gives');
      }
      if (JSON.stringify(held.cursor) !== JSON.stringify(sent.cursor ?? null)) throw new Error('the cursor changed on its way in');
    } finally {
      channel.close();
      document.destroy();
    }
  },
};
