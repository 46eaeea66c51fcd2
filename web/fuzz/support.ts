// The page's fuzz targets: property-based generators (fast-check) over recipes that are plain JSON,
// so a failing input can be kept in fuzz/crashes/<target>/ and replayed by every `make test`.
//
// `make fuzz` runs each target for FUZZ_SECONDS; the ordinary test run replays the kept inputs and a
// short seeded run of each property.
import { appendFileSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import fc from 'fast-check';

export { isCleanRefusal, outcome, type FuzzTarget } from './support-core';
import type { FuzzTarget } from './support-core';

const crashRoot = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'fuzz', 'crashes');

/** The kept failing recipes of a target. */
export function keptRecipes(name: string): unknown[] {
  let files: string[];
  try {
    files = readdirSync(join(crashRoot, name)).filter((file) => file.endsWith('.json'));
  } catch {
    return [];
  }
  return files.sort().map((file) => JSON.parse(readFileSync(join(crashRoot, name, file), 'utf8')));
}

/** Runs `target` for `seconds`, keeping its first failing recipe; answers the number of runs. */
export async function fuzz<T>(target: FuzzTarget<T>, seconds: number): Promise<number> {
  let runs = 0;
  const result = await fc.check(
    fc.asyncProperty(target.recipe, async (recipe) => {
      runs += 1;
      await target.check(recipe);
    }),
    { numRuns: Number.MAX_SAFE_INTEGER, interruptAfterTimeLimit: seconds * 1000, markInterruptAsFailure: false },
  );
  recordRow(target.name, seconds, runs, result.failed ? 1 : 0);
  if (result.failed && result.counterexample) keepCrash(target.name, `seed-${result.seed}`, result.counterexample[0], result.errorInstance);
  return runs;
}

/** Adds a target's line to the table `make fuzz` prints. */
export function recordRow(name: string, seconds: number, runs: number, crashes: number): void {
  const rows = join(dirname(fileURLToPath(import.meta.url)), '..', 'test-results');
  mkdirSync(rows, { recursive: true });
  appendFileSync(join(rows, 'fuzz-rows.tsv'), `${name}\t${seconds}s\t${runs}\t-\t${crashes}\n`);
}

/** Keeps a failing recipe for every later replay, and fails with where it is. */
export function keepCrash(name: string, label: string, recipe: unknown, error: unknown): never {
  mkdirSync(join(crashRoot, name), { recursive: true });
  const file = join(crashRoot, name, `${label}.json`);
  writeFileSync(file, `${JSON.stringify(recipe)}\n`);
  throw new Error(`${name}: property broken (kept in ${file}): ${String(error)}`);
}

/** A short seeded run and every kept recipe: what the ordinary test run asks of a target. */
export async function replay<T>(target: FuzzTarget<T>, runs = 25): Promise<void> {
  for (const recipe of keptRecipes(target.name)) await target.check(recipe as T);
  await fc.assert(
    fc.asyncProperty(target.recipe, (recipe) => target.check(recipe)),
    { numRuns: runs, seed: 20261219 },
  );
}

export const bytesOf = (values: number[]): Uint8Array => Uint8Array.from(values);

/** The long run of one target, as a test of its own file so the targets run side by side. */
export async function longRun<T>(target: FuzzTarget<T>): Promise<void> {
  const { expect, it } = await import('vitest');
  const seconds = Number(process.env.FUZZ_SECONDS ?? 600);
  it(target.name, async () => {
    expect(await fuzz(target, seconds)).toBeGreaterThan(0);
  }, (seconds + 120) * 1000);
}
