// The library copy the recovery bench opens: `works` works of `updates` insertions each, sealed by the
// workshop's own library copy writer. Compiled for Node by the bench.
import { encryptWorkshopCopy } from '../src/copies';
import { journal } from './copyJournals';

export async function libraryCopy(works: number, updates: number, size: number) {
  const ids = Array.from({ length: works }, () => crypto.randomUUID());
  const written = await encryptWorkshopCopy(
    ids.map((id, i) => ({ id, createdAt: i, archived: false, data: journal(updates, size, `Ouvrage ${i + 1}`) })),
    ids[0],
  );
  return { bytes: written.bytes, code: written.code };
}
