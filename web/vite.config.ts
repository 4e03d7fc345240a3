import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import { withPrePaint } from './src/appearance';
import { prerender } from './prerender';

export default defineConfig({
  plugins: [react(), prerender(), { name: 'pre-paint', transformIndexHtml: withPrePaint }],
  // The framework's own sources use Sass syntax that its compiler now warns about; not ours to change.
  css: { preprocessorOptions: { scss: { quietDeps: true } } },
  build: { outDir: 'dist', emptyOutDir: true, chunkSizeWarningLimit: 2048 },
  // shared/ holds the rules the back end applies too.
  server: { port: 1420, strictPort: true, fs: { allow: ['.', '../shared'] } },
});
