import { defineConfig } from 'vitest/config';

export default defineConfig({
  esbuild: { jsx: 'automatic' },
  test: {
    environment: 'jsdom',
    globals: true,
    include: ['src/**/*.test.{ts,tsx}', 'build-tools/**/*.test.ts'],
    // Generous: a loaded machine renders a 500-row queue in jsdom slowly; no test measures speed.
    testTimeout: 30000,
  },
});
