// Every kept failing recipe of the page's fuzz targets, and a short seeded run of each property.
import { describe, it } from 'vitest';
import { replay } from './support';
import { targets } from './targets';

describe('page fuzz targets, replayed', () => {
  it.each(targets.map((target) => [target.name, target] as const))('%s', async (_, target) => {
    await replay(target);
  });
});
