import { defineConfig } from 'vitest/config';
import { preactAliases } from './vite.config';

// Unit tests in Node: model, files, sync and every pure module.
export default defineConfig({
  resolve: { alias: preactAliases },
  oxc: { jsx: { runtime: 'automatic', importSource: 'preact' } },
  test: {
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx', 'tools/**/*.test.ts', 'fuzz/**/*.test.ts'],
    environment: 'node',
    pool: 'threads',
    // Works at capacity (10,000 scenes) take seconds to build on a loaded machine.
    testTimeout: 30_000,
  },
});
