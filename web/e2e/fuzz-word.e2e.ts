// The Word round trip's kept failing recipes and a short seeded run, replayed in Chromium.
import { expect, it } from 'vitest';
import { runWordPage } from '../fuzz/wordPage';

it('writes and reads back Word documents of random manuscripts as they were', async () => {
  const outcome = await runWordPage(0, 25);
  expect(outcome.failure).toBeUndefined();
  expect(outcome.runs).toBe(25);
}, 120_000);
