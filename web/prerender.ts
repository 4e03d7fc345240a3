// Build step: the start page rendered into index.html, so that the window's first frame needs no
// script (the page's script hydrates it; see src/startPage.tsx). The page's modules are loaded
// through a server-side Vite loader with this same configuration, with the shell's script
// interface stood in for, as it is inside the application window.

import { createServer, type Plugin } from 'vite';

const ROOT = '<div id="root"></div>';
const PRE_PAINT = '<script data-pre-paint></script>';

async function renderStartPage(root: string): Promise<{ markup: string; script: string; style: string }> {
  const server = await createServer({
    root,
    logLevel: 'error',
    server: { middlewareMode: true, hmr: false, ws: false },
    appType: 'custom',
    optimizeDeps: { noDiscovery: true, include: [] },
  });
  const scope = globalThis as { window?: unknown };
  const hadWindow = 'window' in scope;
  // Only the marker the page looks for: no storage (so every setting reads as its default), no
  // document, no media.
  if (!hadWindow) scope.window = { __VELQUARION__: {} };
  try {
    const markup = (await server.ssrLoadModule('/src/startPageMarkup.tsx')) as { startPageMarkup(): string };
    const page = (await server.ssrLoadModule('/src/startPage.tsx')) as { startPageScript(): string; STALE_STYLE: string };
    return { markup: markup.startPageMarkup(), script: page.startPageScript(), style: page.STALE_STYLE };
  } finally {
    if (!hadWindow) delete scope.window;
    await server.close();
  }
}

export function prerender(): Plugin {
  let root = '';
  return {
    name: 'prerender-start-page',
    apply: 'build',
    configResolved(config) {
      root = config.root;
    },
    transformIndexHtml: {
      // Before the pre-paint plugin fills its placeholder, so the check goes in just ahead of it.
      order: 'pre',
      async handler(html) {
        if (!html.includes(ROOT)) throw new Error(`index.html has no ${ROOT}`);
        if (!html.includes(PRE_PAINT)) throw new Error(`index.html has no ${PRE_PAINT}`);
        const { markup, script, style } = await renderStartPage(root);
        return html
          .replace(PRE_PAINT, () => `<style>${style}</style><script>${script}</script>${PRE_PAINT}`)
          .replace(ROOT, () => `<div id="root">${markup}</div>`);
      },
    },
  };
}

/**
 * The style sheet written into index.html in place of its link, so that the first frame waits for
 * one load from the back end instead of two in a row. Its rules and their order stay as they were.
 */
export function inlineStyleSheet(): Plugin {
  return {
    name: 'inline-style-sheet',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(html, ctx) {
        const bundle = ctx.bundle;
        if (!bundle) return html;
        return html.replace(/<link rel="stylesheet"[^>]*href="\/([^"]+)"[^>]*>/g, (link, fileName: string) => {
          const asset = bundle[fileName];
          if (!asset || asset.type !== 'asset') return link;
          delete bundle[fileName];
          // A closing tag inside the sheet would end the element early; CSS has no need of one.
          const css = String(asset.source).replace(/<\/style/gi, '<\\/style');
          return `<style>${css}</style>`;
        });
      },
    },
  };
}
