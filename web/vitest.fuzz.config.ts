import { defineConfig } from 'vitest/config';
import { preactAliases } from './vite.config';

// `make fuzz`: the page's decoders under property-based generators, one target per test.
export default defineConfig({
  resolve: { alias: preactAliases },
  test: {
    include: ['fuzz/**/*.fuzz.ts'],
    environment: 'node',
    pool: 'threads',
  },
});
