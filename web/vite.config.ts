import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import { withPrePaint } from './src/appearance';
import { bundleComponents } from './build-tools/bundleComponents';
import { inlineStyleSheet, prerender } from './prerender';

export default defineConfig({
  plugins: [react(), prerender(), { name: 'pre-paint', transformIndexHtml: withPrePaint }, inlineStyleSheet(), bundleComponents()],
  // The framework's own sources use Sass syntax that its compiler now warns about; not ours to change.
  css: { preprocessorOptions: { scss: { quietDeps: true } } },
  // The page runs only in WebKitGTK (2.40 or newer on every supported release): no lowering for older
  // engines. One style sheet, in the head (see inlineStyleSheet): the page's script comes after the
  // first frame, its styles may not.
  build: { outDir: 'dist', emptyOutDir: true, chunkSizeWarningLimit: 2048, target: 'safari16', cssCodeSplit: false },
  // shared/ holds the rules the back end applies too.
  server: { port: 1420, strictPort: true, fs: { allow: ['.', '../shared'] } },
});
