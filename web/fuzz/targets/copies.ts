// Work and workshop copies opened from sealed plaintexts built from a recipe: a real work's journal,
// then header fields replaced, bytes changed and the end cut. The code is known, so every change
// reaches the decoder behind the authentication. A refusal must be a VELM code or one of the named
// pass-throughs; an accepted copy, sealed again, must open to the same manuscript and moments.
import fc from 'fast-check';
import { baseFixture } from '../../src/model/fixtures/base';
import { copyManuscriptText, encryptWorkCopy, openWorkCopy } from '../../src/copies/workCopy';
import { openWorkshopCopy } from '../../src/copies/workshopCopy';
import { MAGIC, seal, workPlaintext, legacyPlaintext, workshopPlaintext } from '../../src/copies/fixtures/copyFiles.mjs';
import { workArchive } from '../../src/copies/fixtures/works';
import { isCleanRefusal, outcome, type FuzzTarget } from '../support';

const RECOVERY = 'VELMR1.' + 'A'.repeat(42) + 'E';
const WORKSHOP = 'VELMW1.' + 'B'.repeat(42) + 'E';
const WORK_ID = '4b0a7f3e-2c1d-4e5f-8a9b-0c1d2e3f4a5b';
// What the copy decoders may let through unchanged: authentication, strict UTF-8 and JSON failures.
const PASS_THROUGH = ['OperationError', 'TypeError', 'SyntaxError'];
// The read model's own refusals of a rebuilt work pass through as well.
const READ_REFUSALS = ['Unsupported manuscript format.', 'Invalid manuscript structure.', 'Invalid scene text.'];
const clean = (error: unknown) => isCleanRefusal(error, PASS_THROUGH) || (error instanceof Error && READ_REFUSALS.includes(error.message));

const json = fc.jsonValue({ maxDepth: 2 });
const mutation = fc.record({ at: fc.nat(), value: fc.integer({ min: 0, max: 255 }) });

export interface CopyRecipe {
  words: string[];
  legacy: boolean;
  header: [string, unknown][];
  mutations: { at: number; value: number }[];
  cut: number | null;
}

const copyRecipe: fc.Arbitrary<CopyRecipe> = fc.record({
  words: fc.array(fc.string({ maxLength: 8 }), { maxLength: 4 }),
  legacy: fc.boolean(),
  header: fc.array(fc.tuple(fc.constantFrom('version', 'createdAt', 'versions', 'updates', 'extra'), json), { maxLength: 2 }),
  mutations: fc.array(mutation, { maxLength: 4 }),
  cut: fc.option(fc.nat(), { nil: null }),
});

function plaintextOf(recipe: CopyRecipe): Uint8Array {
  const archive = workArchive(baseFixture(), recipe.words.filter((word) => word.trim() !== ''));
  const header: Record<string, unknown> = { version: recipe.legacy ? 1 : 2, createdAt: 1_700_000_000_000, versions: archive.versions };
  for (const [key, value] of recipe.header) header[key] = value;
  const plain = new Uint8Array(
    recipe.legacy ? legacyPlaintext({ header, updates: archive.updates }) : workPlaintext({ header, updates: archive.updates }),
  );
  for (const { at, value } of recipe.mutations) plain[at % plain.length] = value;
  return recipe.cut === null ? plain : plain.subarray(0, recipe.cut % (plain.length + 1));
}

async function sealedAgainOpensTheSame(opened: Awaited<ReturnType<typeof openWorkCopy>>): Promise<void> {
  const again = await encryptWorkCopy(opened.data, undefined, RECOVERY);
  const reopened = await openWorkCopy(again.bytes, RECOVERY);
  if (copyManuscriptText(reopened) !== copyManuscriptText(opened)) throw new Error('the manuscript changed on a round trip');
  if (JSON.stringify(reopened.data.versions) !== JSON.stringify(opened.data.versions)) throw new Error('the moments changed on a round trip');
  for (const version of opened.data.versions) {
    if (copyManuscriptText(reopened, version.id) !== copyManuscriptText(opened, version.id)) throw new Error(`moment ${version.id} changed`);
  }
}

export const workCopyTarget: FuzzTarget<CopyRecipe> = {
  name: 'work_copy',
  recipe: copyRecipe,
  async check(recipe) {
    const file = seal(recipe.legacy ? MAGIC.legacy : MAGIC.work, RECOVERY, plaintextOf(recipe));
    const { value, error } = await outcome(() => openWorkCopy(file, RECOVERY));
    if (error !== undefined) {
      if (!clean(error)) throw new Error(`an unclear refusal: ${String(error)}`);
      return;
    }
    await sealedAgainOpensTheSame(value!);
  },
};

export interface WorkshopRecipe {
  inner: CopyRecipe;
  header: [string, unknown][];
  book: [string, unknown][];
  mutations: { at: number; value: number }[];
}

export const workshopCopyTarget: FuzzTarget<WorkshopRecipe> = {
  name: 'workshop_copy',
  recipe: fc.record({
    inner: copyRecipe,
    header: fc.array(fc.tuple(fc.constantFrom('version', 'createdAt', 'activeId', 'books', 'extra'), json), { maxLength: 2 }),
    book: fc.array(fc.tuple(fc.constantFrom('id', 'createdAt', 'archived', 'code', 'length', 'extra'), json), { maxLength: 2 }),
    mutations: fc.array(mutation, { maxLength: 3 }),
  }),
  async check(recipe) {
    const inner = seal(recipe.inner.legacy ? MAGIC.legacy : MAGIC.work, RECOVERY, plaintextOf(recipe.inner));
    const book: Record<string, unknown> = { id: WORK_ID, createdAt: 1_700_000_000_000, archived: false, code: RECOVERY, length: inner.length };
    for (const [key, value] of recipe.book) book[key] = value;
    const header: Record<string, unknown> = { version: 1, createdAt: 1_700_000_000_000, activeId: WORK_ID, books: [book] };
    for (const [key, value] of recipe.header) header[key] = value;
    const plain = new Uint8Array(workshopPlaintext({ header, copies: [inner] }));
    for (const { at, value } of recipe.mutations) plain[at % plain.length] = value;
    const file = seal(MAGIC.workshop, WORKSHOP, plain);
    const { value, error } = await outcome(() => openWorkshopCopy(file, WORKSHOP));
    if (error !== undefined) {
      if (!clean(error)) throw new Error(`an unclear refusal: ${String(error)}`);
      return;
    }
    for (const opened of value!.books) await sealedAgainOpensTheSame(opened.archive);
  },
};
