// Sync frames and the part assembler.
//
// Frames: a message that is right, or has one field replaced by a random value, sealed under the
// channel key by hand (so invalid messages reach the opener), sometimes with bytes changed after. The
// opener must refuse with a VELM code (or the cipher's authentication error) or answer a message that,
// sealed again, opens to itself.
//
// Parts: the parts of a few transfers delivered in any order, repeated, altered or cut, with the clock
// moving. Whatever completes must be exactly a transfer's bytes; no more than four transfers wait;
// refusals are the assembler's two codes.
import fc from 'fast-check';
import { createSealer, FRAME_PURPOSE } from '../../src/sync/frames';
import { PART_BYTES, partCount, partLength, type SyncMessage, type UpdatePartMessage } from '../../src/sync/messages';
import { PartAssembler, PENDING_TRANSFER_LIMIT, TRANSFER_EXPIRY_MS } from '../../src/sync/parts';
import { encodeBase64Url } from '../../src/shared/encoding';
import { isCleanRefusal, type FuzzTarget } from '../support';

const ROOM = encodeBase64Url(new Uint8Array(32).fill(5));
const KEY = encodeBase64Url(new Uint8Array(32).fill(7));
const channel = { version: 1, room: ROOM, key: KEY } as const;
const sealer = createSealer(channel);
const rawKey = crypto.subtle.importKey('raw', new Uint8Array(32).fill(7), { name: 'AES-GCM' }, false, ['encrypt']);

const SENDER = '11111111-1111-4111-8111-111111111111';
const OTHER = '22222222-2222-4222-8222-222222222222';
const digest = encodeBase64Url(new Uint8Array(32).fill(3));

const bases: Record<string, Record<string, unknown>> = {
  hello: { type: 'hello', sender: SENDER, request: OTHER, vector: encodeBase64Url(Uint8Array.of(0)), digest },
  update: { type: 'update', sender: SENDER, target: OTHER, request: OTHER, update: encodeBase64Url(Uint8Array.of(0, 0)) },
  'update-part': {
    type: 'update-part', sender: SENDER, target: OTHER, request: OTHER, transfer: SENDER, index: 0, size: 3,
    update: encodeBase64Url(Uint8Array.of(1, 2, 3)),
  },
  presence: { type: 'presence', sender: SENDER, update: encodeBase64Url(Uint8Array.of(9)), sentAt: 5 },
  ack: { type: 'ack', sender: SENDER, target: OTHER, request: OTHER, digest, pairing: 'credit', transfer: SENDER, size: 3, credit: 1 },
};
const fields = ['type', 'sender', 'target', 'request', 'vector', 'digest', 'purpose', 'update', 'transfer', 'index', 'size', 'sentAt', 'pairing', 'credit'];

export interface FrameRecipe {
  base: string;
  changes: [string, unknown][];
  removed: string[];
  flips: { at: number; value: number }[];
  raw: string | null;
}

const fieldValue = fc.oneof(
  fc.jsonValue({ maxDepth: 1 }),
  fc.uuid(),
  fc.integer({ min: -2, max: 2 ** 26 }),
  fc.string({ unit: fc.constantFrom(...'AQgw_-+/='.split('')), maxLength: 48 }),
);

async function sealText(text: string): Promise<Uint8Array> {
  const iv = new Uint8Array(12).fill(1);
  const additionalData = new TextEncoder().encode(FRAME_PURPOSE + ROOM);
  const sealed = new Uint8Array(
    await crypto.subtle.encrypt({ name: 'AES-GCM', iv, additionalData, tagLength: 128 }, await rawKey, new TextEncoder().encode(text)),
  );
  const frame = new Uint8Array(13 + sealed.length);
  frame[0] = 2;
  frame.set(iv, 1);
  frame.set(sealed, 13);
  return frame;
}

export const syncFrameTarget: FuzzTarget<FrameRecipe> = {
  name: 'sync_frame',
  recipe: fc.record({
    base: fc.constantFrom(...Object.keys(bases)),
    changes: fc.array(fc.tuple(fc.constantFrom(...fields), fieldValue), { maxLength: 2 }),
    removed: fc.array(fc.constantFrom(...fields), { maxLength: 1 }),
    flips: fc.array(fc.record({ at: fc.nat(), value: fc.integer({ min: 0, max: 255 }) }), { maxLength: 1 }),
    raw: fc.option(fc.string({ maxLength: 40 }), { nil: null, freq: 8 }),
  }),
  async check(recipe) {
    const message: Record<string, unknown> = { ...bases[recipe.base] };
    for (const [key, value] of recipe.changes) message[key] = value;
    for (const key of recipe.removed) delete message[key];
    const frame = await sealText(recipe.raw ?? JSON.stringify(message));
    for (const { at, value } of recipe.flips) frame[at % frame.length] = value;
    const { open, seal } = await sealer;
    let opened: SyncMessage;
    try {
      opened = await open(frame);
    } catch (error) {
      if (!isCleanRefusal(error, ['OperationError'])) throw new Error(`an unclear refusal: ${String(error)}`);
      return;
    }
    const again = await open(await seal(opened));
    if (JSON.stringify(again) !== JSON.stringify(opened)) throw new Error('a message changed through seal and open');
  },
};

type PartStep =
  | { kind: 'part'; transfer: number; index: number }
  | { kind: 'altered'; transfer: number; index: number; at: number }
  | { kind: 'foreign'; transfer: number; index: number }
  | { kind: 'clock'; ms: number };

export interface PartRecipe {
  sizes: number[];
  steps: PartStep[];
}

export const partAssemblerTarget: FuzzTarget<PartRecipe> = {
  name: 'part_assembler',
  recipe: fc.record({
    sizes: fc.array(fc.oneof(fc.integer({ min: 1, max: 3 * PART_BYTES + 5 }), fc.constantFrom(PART_BYTES, PART_BYTES + 1, 1)), {
      minLength: 1,
      maxLength: 6,
    }),
    steps: fc.array(
      fc.oneof(
        { weight: 8, arbitrary: fc.record({ kind: fc.constant('part' as const), transfer: fc.nat(5), index: fc.nat(4) }) },
        { weight: 1, arbitrary: fc.record({ kind: fc.constant('altered' as const), transfer: fc.nat(5), index: fc.nat(4), at: fc.nat() }) },
        { weight: 1, arbitrary: fc.record({ kind: fc.constant('foreign' as const), transfer: fc.nat(5), index: fc.nat(4) }) },
        { weight: 1, arbitrary: fc.record({ kind: fc.constant('clock' as const), ms: fc.integer({ min: 0, max: TRANSFER_EXPIRY_MS }) }) },
      ),
      { maxLength: 24 },
    ),
  }),
  async check({ sizes, steps }) {
    let now = 0;
    const assembler = new PartAssembler(() => now);
    const transfers = sizes.map((size, t) => {
      const bytes = new Uint8Array(size);
      for (let i = 0; i < size; i += 1) bytes[i] = (i * 31 + t * 7) & 255;
      return { id: `${String(t).padStart(8, '0')}-0000-4000-8000-000000000000`, size, bytes };
    });
    const slice = (t: number, index: number) => transfers[t].bytes.slice(index * PART_BYTES, index * PART_BYTES + partLength(transfers[t].size, index));
    for (const step of steps) {
      if (step.kind === 'clock') {
        now += step.ms;
        continue;
      }
      const t = step.transfer % transfers.length;
      const transfer = transfers[t];
      const index = step.index % partCount(transfer.size);
      const part = slice(t, index);
      if (step.kind === 'altered') part[step.at % part.length] ^= 1;
      const message: UpdatePartMessage = {
        type: 'update-part', sender: step.kind === 'foreign' ? OTHER : SENDER, target: OTHER, request: OTHER,
        transfer: transfer.id, index, size: transfer.size, update: encodeBase64Url(part),
      };
      let whole: Uint8Array | undefined;
      try {
        whole = assembler.add(message);
      } catch (error) {
        if (!(error instanceof Error) || !['VELM_INVALID_SYNC_PART', 'VELM_SYNC_PART_LIMIT'].includes(error.message)) {
          throw new Error(`an unclear refusal: ${String(error)}`);
        }
      }
      if (assembler.size > PENDING_TRANSFER_LIMIT) throw new Error('more transfers wait than the limit');
      if (whole !== undefined) {
        // An altered or foreign part may only complete a transfer it started itself; an honest one completes as sent.
        if (step.kind === 'part' && (whole.length !== transfer.size || whole.some((b, i) => b !== transfer.bytes[i]))) {
          const altered = steps.some((s) => s.kind !== 'part' && s.kind !== 'clock' && s.transfer % transfers.length === t);
          if (!altered) throw new Error('an assembled update differs from what was sent');
        }
      }
    }
  },
};
