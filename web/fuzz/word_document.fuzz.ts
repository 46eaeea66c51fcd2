// `make fuzz`: the Word round trip in Chromium for FUZZ_SECONDS.
import { expect, it } from 'vitest';
import { keepCrash, recordRow } from './support';
import { runWordPage } from './wordPage';

const seconds = Number(process.env.FUZZ_SECONDS ?? 600);

it('word_document', async () => {
  const outcome = await runWordPage(seconds);
  recordRow('word_document', seconds, outcome.runs, outcome.failure ? 1 : 0);
  if (outcome.failure) keepCrash('word_document', `run-${Date.now()}`, outcome.failure.recipe, outcome.failure.error);
  expect(outcome.runs).toBeGreaterThan(0);
}, (seconds + 180) * 1000);
