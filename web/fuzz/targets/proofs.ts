// Genesis seals and permanent receipts as files from anywhere.
//
// Seal: a real seal with fields replaced, removed or added. Validation must refuse with its code or
// answer a seal whose file reads back to the same bytes.
//
// Receipt: the committed receipt (made by proofs/fixtures/makeReceipts.mjs) with one path replaced,
// removed or cut, checked offline against its archive and seal. Refusals are VELM codes; a passing
// check must hold the signed transactions exactly, and no request may leave the page.
import { readFileSync } from 'node:fs';
import fc from 'fast-check';
import { genesisSealFile, validateGenesisSeal } from '../../src/proofs/genesisSeal';
import { checkPermanentReceipt, parsePermanentReceipt } from '../../src/proofs/permanentReceipt';
import { isCleanRefusal, type FuzzTarget } from '../support';

const fixture = (name: string) => new Uint8Array(readFileSync(new URL(`../../src/proofs/fixtures/${name}`, import.meta.url)));
const SEAL = fixture('receipt-seal.velmgen');
const ARCHIVE = fixture('receipt-archive.velm');
const RECEIPT = JSON.parse(new TextDecoder().decode(fixture('receipt-two.velmreceipt'))) as Record<string, unknown>;
const SEAL_VALUE = JSON.parse(new TextDecoder().decode(SEAL)) as Record<string, unknown>;
const encode = (value: unknown) => new TextEncoder().encode(JSON.stringify(value));

const value = fc.oneof(
  fc.jsonValue({ maxDepth: 2 }),
  fc.string({ unit: fc.constantFrom(...'AQgw_-09af'.split('')), minLength: 40, maxLength: 90 }),
  fc.constantFrom('0', '00', '1'.repeat(31), '', null, 'pending', 'recovered', 64, 43, 44),
);

export interface SealRecipe {
  changes: [string, unknown][];
  removed: string[];
}

export const genesisSealTarget: FuzzTarget<SealRecipe> = {
  name: 'genesis_seal',
  recipe: fc.record({
    changes: fc.array(fc.tuple(fc.constantFrom('version', 'scope', 'manuscriptHash', 'journalHash', 'publicKey', 'signature', 'extra'), value), { maxLength: 2 }),
    removed: fc.array(fc.constantFrom('version', 'scope', 'manuscriptHash', 'journalHash', 'publicKey', 'signature'), { maxLength: 1 }),
  }),
  async check({ changes, removed }) {
    const seal: Record<string, unknown> = { ...SEAL_VALUE };
    for (const [key, v] of changes) seal[key] = v;
    for (const key of removed) delete seal[key];
    let valid;
    try {
      valid = validateGenesisSeal(JSON.parse(JSON.stringify(seal)));
    } catch (error) {
      if (!isCleanRefusal(error)) throw new Error(`an unclear refusal: ${String(error)}`);
      return;
    }
    const file = genesisSealFile(valid);
    const again = genesisSealFile(validateGenesisSeal(JSON.parse(new TextDecoder().decode(file))));
    if (again.length !== file.length || again.some((b, i) => b !== file[i])) throw new Error('a seal file does not read back to itself');
  },
};

type Path = (string | number)[];

function paths(value: unknown, at: Path = [], out: Path[] = []): Path[] {
  out.push(at);
  if (value !== null && typeof value === 'object') {
    for (const [key, inner] of Object.entries(value)) paths(inner, [...at, Array.isArray(value) ? Number(key) : key], out);
  }
  return out;
}
const RECEIPT_PATHS = paths(RECEIPT).filter((path) => path.length > 0);

export interface ReceiptRecipe {
  path: number;
  action: 'replace' | 'remove' | 'flip';
  value: unknown;
  at: number;
}

function edited(recipe: ReceiptRecipe): unknown {
  const copy = structuredClone(RECEIPT) as Record<string, unknown>;
  const path = RECEIPT_PATHS[recipe.path % RECEIPT_PATHS.length];
  let parent = copy as Record<string | number, unknown>;
  for (const key of path.slice(0, -1)) parent = parent[key] as Record<string | number, unknown>;
  const last = path[path.length - 1];
  if (recipe.action === 'remove') {
    if (Array.isArray(parent)) parent.splice(Number(last), 1);
    else delete parent[last];
  } else if (recipe.action === 'flip' && typeof parent[last] === 'string') {
    const text = parent[last] as string;
    const i = recipe.at % Math.max(1, text.length);
    parent[last] = text.slice(0, i) + (text[i] === 'A' ? 'B' : 'A') + text.slice(i + 1);
  } else {
    parent[last] = recipe.value;
  }
  return copy;
}

export const permanentReceiptTarget: FuzzTarget<ReceiptRecipe> = {
  name: 'permanent_receipt',
  recipe: fc.record({
    path: fc.nat(),
    action: fc.constantFrom('replace' as const, 'remove' as const, 'flip' as const),
    value,
    at: fc.nat(),
  }),
  async check(recipe) {
    const receipt = edited(recipe);
    const fetch = globalThis.fetch;
    globalThis.fetch = () => {
      throw new Error('a request left the receipt check');
    };
    try {
      try {
        parsePermanentReceipt(encode(receipt));
      } catch (error) {
        if (!isCleanRefusal(error)) throw new Error(`an unclear refusal: ${String(error)}`);
        return;
      }
      try {
        await checkPermanentReceipt(new Blob([encode(receipt)]), new Blob([ARCHIVE]), new Blob([SEAL]));
      } catch (error) {
        if (!isCleanRefusal(error)) throw new Error(`an unclear refusal: ${String(error)}`);
        return;
      }
      const files = (value: unknown) => JSON.stringify((value as { files: { transaction: unknown }[] }).files.map((f) => f.transaction));
      if (files(receipt) !== files(RECEIPT)) throw new Error('a receipt with other transactions passed the check');
    } finally {
      globalThis.fetch = fetch;
    }
  },
};
