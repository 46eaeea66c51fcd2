// `make fuzz`: each target for FUZZ_SECONDS (600 unless told).
import { describe, expect, it } from 'vitest';
import { fuzz } from './support';
import { targets } from './targets';

const seconds = Number(process.env.FUZZ_SECONDS ?? 600);

describe('page fuzz targets', () => {
  it.each(targets.map((target) => [target.name, target] as const))('%s', async (_, target) => {
    expect(await fuzz(target, seconds)).toBeGreaterThan(0);
  }, (seconds + 120) * 1000);
});
