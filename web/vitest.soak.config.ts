import { defineConfig } from 'vitest/config';
import { preactAliases } from './vite.config';

// `make soak`: long runs against the real relay and redis-server, one file at a time.
export default defineConfig({
  resolve: { alias: preactAliases },
  test: {
    include: ['soak/**/*.soak.ts'],
    environment: 'node',
    fileParallelism: false,
  },
});
