import { defineConfig } from 'vitest/config';

// Browser tests: Playwright drives Debian's Chromium against the loopback server of the web build.
export default defineConfig({
  test: {
    include: ['e2e/**/*.e2e.ts'],
    environment: 'node',
    testTimeout: 60_000,
    hookTimeout: 60_000,
    fileParallelism: true,
    maxWorkers: 4,
    globalSetup: ['e2e/global-setup.ts'],
    // A polled state gets seconds, not vitest's one: on a busy machine a worker's answer or a
    // frame of the page can take longer than that, and a test must not fail for it.
    expect: { poll: { timeout: 15_000, interval: 50 } },
  },
});
