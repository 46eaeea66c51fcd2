// What a page fuzz target is, and what counts as a clean refusal: pure, so a test page bundles it too.
import type fc from 'fast-check';

export interface FuzzTarget<T> {
  name: string;
  /** Recipes: plain JSON values from which `check` builds its input. */
  recipe: fc.Arbitrary<T>;
  /** Throws when a property breaks; a clean refusal of a bad input is not a break. */
  check(recipe: T): Promise<void>;
}

/** The refusal of `run`: its error, or null when it succeeded. */
export async function outcome<T>(run: () => Promise<T>): Promise<{ value?: T; error?: unknown }> {
  try {
    return { value: await run() };
  } catch (error) {
    return { error };
  }
}

/** Whether an error is one a decoder may answer with: a VELM code or one of the named pass-throughs. */
export function isCleanRefusal(error: unknown, passThrough: readonly string[] = []): boolean {
  if (!(error instanceof Error) && !(error instanceof DOMException)) return false;
  if (/^VELM_[A-Z0-9_]+$/.test(error.message)) return true;
  return passThrough.includes(error.name);
}
