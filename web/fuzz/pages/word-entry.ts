// The page that runs the Word round trip under the page's own DOMParser, for `make fuzz` and for the
// replay of the browser suite: `__fuzz(seconds, kept, runs)` checks the kept recipes, then runs the
// property for `seconds` (or `runs` times from a fixed seed) and answers the runs and any failure.
import fc from 'fast-check';
import { wordDocumentTarget } from '../targets/word';

interface Outcome {
  runs: number;
  failure?: { recipe: unknown; error: string };
}

declare global {
  interface Window {
    __fuzz(seconds: number, kept: unknown[], runs?: number): Promise<Outcome>;
  }
}

window.__fuzz = async (seconds, kept, runs) => {
  for (const recipe of kept) {
    try {
      await wordDocumentTarget.check(recipe as never);
    } catch (error) {
      return { runs: 0, failure: { recipe, error: String(error) } };
    }
  }
  let count = 0;
  const property = fc.asyncProperty(wordDocumentTarget.recipe, async (recipe) => {
    count += 1;
    await wordDocumentTarget.check(recipe);
  });
  const result = await fc.check(
    property,
    runs !== undefined
      ? { numRuns: runs, seed: 20261219 }
      : { numRuns: Number.MAX_SAFE_INTEGER, interruptAfterTimeLimit: seconds * 1000, markInterruptAsFailure: false },
  );
  if (result.failed) return { runs: count, failure: { recipe: result.counterexample?.[0], error: String(result.errorInstance) } };
  return { runs: count };
};
document.getElementById('app')!.textContent = 'ready';
