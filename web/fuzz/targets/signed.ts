// Signed contributions and review opinions as a peer may send them: a real signed entry with fields
// replaced, removed or added and signature characters changed. Validation must refuse with its code
// or accept; verification must never throw, and may succeed only for the very statement that was signed.
import fc from 'fast-check';
import { compactJson } from '../../src/model/signed/compact-json';
import { contributionStatement, validateContribution, verifyContribution, type ContributionEntry } from '../../src/model/signed/contributions';
import { opinionStatement, validateOpinion, type ReviewOpinion } from '../../src/model/signed/publication';
import { signStatement, verifyStatement } from '../../src/model/signed/statements';
import { isCleanRefusal, type FuzzTarget } from '../support';

const keys = crypto.subtle.generateKey({ name: 'ECDSA', namedCurve: 'P-256' }, false, ['sign', 'verify']) as Promise<CryptoKeyPair>;
const ID = '33333333-3333-4333-8333-333333333333';
const WORK = '44444444-4444-4444-8444-444444444444';
const SCENE = '55555555-5555-4555-8555-555555555555';

const contribution = keys.then((pair) =>
  signStatement<ContributionEntry>(
    { version: 1, kind: 'comment', id: ID, workId: WORK, sceneId: SCENE, sceneTitle: 'Le port', name: 'Anne', body: 'Plus court ?',
      createdAt: 1_700_000_000_000, sceneHash: 'a'.repeat(64) },
    validateContribution, contributionStatement, pair),
);
const opinion = keys.then((pair) =>
  signStatement<ReviewOpinion>(
    { version: 1, id: ID, workId: WORK, workHash: 'b'.repeat(64), kind: 'approve', name: 'Anne', body: '', createdAt: 1_700_000_000_000, parents: [] },
    validateOpinion, opinionStatement, pair),
);

export interface SignedRecipe {
  opinion: boolean;
  changes: [string, unknown][];
  removed: string[];
  signatureAt: number | null;
  signatureChar: string;
}

const value = fc.oneof(fc.jsonValue({ maxDepth: 2 }), fc.uuid(), fc.string({ maxLength: 8 }), fc.integer(), fc.constantFrom('comment', 'ready', 'approve', 2, 1));
const keysOf = ['version', 'kind', 'passage', 'id', 'workId', 'sceneId', 'sceneTitle', 'workHash', 'parents', 'name', 'body', 'createdAt', 'sceneHash', 'publicKey', 'signature', 'extra'];

export const signedTarget: FuzzTarget<SignedRecipe> = {
  name: 'signed_entries',
  recipe: fc.record({
    opinion: fc.boolean(),
    changes: fc.array(fc.tuple(fc.constantFrom(...keysOf), value), { maxLength: 2 }),
    removed: fc.array(fc.constantFrom(...keysOf), { maxLength: 1 }),
    signatureAt: fc.option(fc.nat(85), { nil: null }),
    signatureChar: fc.constantFrom(...'AQgw_-09zZ'.split('')),
  }),
  async check(recipe) {
    const original = (recipe.opinion ? await opinion : await contribution) as unknown as Record<string, unknown>;
    const entry: Record<string, unknown> = { ...original };
    for (const [key, v] of recipe.changes) entry[key] = v;
    for (const key of recipe.removed) delete entry[key];
    if (recipe.signatureAt !== null && typeof entry.signature === 'string') {
      const s = entry.signature;
      entry.signature = s.slice(0, recipe.signatureAt) + recipe.signatureChar + s.slice(recipe.signatureAt + 1);
    }
    const validate = recipe.opinion ? validateOpinion : validateContribution;
    const statement = (v: unknown) =>
      compactJson(recipe.opinion ? opinionStatement(v as ReviewOpinion) : contributionStatement(v as ContributionEntry));
    let valid: unknown;
    try {
      valid = validate(entry);
    } catch (error) {
      if (!isCleanRefusal(error)) throw new Error(`an unclear refusal: ${String(error)}`);
    }
    const verified = recipe.opinion
      ? await verifyStatement(entry, validateOpinion, opinionStatement)
      : await verifyContribution(entry);
    if (verified) {
      if (valid === undefined) throw new Error('verified an entry its validator refuses');
      if (statement(valid) !== statement(original)) throw new Error('verified a statement that was never signed');
    }
    if (statement(original) === (valid === undefined ? null : statement(valid)) && entry.signature === original.signature && !verified) {
      throw new Error('refused the signature of the very statement that was signed');
    }
  },
};
