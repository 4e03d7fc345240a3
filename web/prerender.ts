// Build step: the start page rendered into index.html, so that the window's first frame needs no
// script (the page's script hydrates it; see src/startPage.tsx). The page's modules are loaded
// through a server-side Vite loader with this same configuration, with the shell's script
// interface stood in for, as it is inside the application window.

import { createServer, type Plugin } from 'vite';
import { firstFrameStyle } from './build-tools/firstFrameStyle';
import { ACCENTS, SCHEMES, STYLES, rootAttributes } from './src/appearance';
import { FIRST_FRAME_STYLE_ATTRIBUTE, WHOLE_STYLE_ID } from './src/wholeStyle';

const ROOT = '<div id="root"></div>';
const PRE_PAINT = '<script data-pre-paint></script>';
const BODY_END = '</body>';

interface StartPage {
  markup: string;
  script: string;
  style: string;
  staleAttribute: string;
}

async function renderStartPage(root: string): Promise<StartPage> {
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
    const page = (await server.ssrLoadModule('/src/startPage.tsx')) as {
      startPageScript(): string;
      STALE_STYLE: string;
      STALE_ATTRIBUTE: string;
    };
    return {
      markup: markup.startPageMarkup(),
      script: page.startPageScript(),
      style: page.STALE_STYLE,
      staleAttribute: page.STALE_ATTRIBUTE,
    };
  } finally {
    if (!hadWindow) delete scope.window;
    await server.close();
  }
}

/** The root element's attributes as the head scripts may set them before the first frame. */
function rootVariants(staleAttribute: string): Record<string, string>[] {
  const variants = new Map<string, Record<string, string>>();
  for (const style of STYLES)
    for (const scheme of SCHEMES)
      for (const accent of ACCENTS)
        for (const desktopDark of [false, true])
          for (const stale of staleAttribute ? [false, true] : [false]) {
            const attributes = rootAttributes({ style: style.id, scheme: scheme.id, accent: accent.id }, desktopDark);
            if (stale) attributes[staleAttribute] = '';
            variants.set(JSON.stringify(attributes), attributes);
          }
  return [...variants.values()];
}

// Handed from the prerendering step, which reads it from the page's modules, to the sheet's split.
let staleAttribute = '';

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
        const { markup, script, style, staleAttribute: stale } = await renderStartPage(root);
        staleAttribute = stale;
        return html
          .replace(PRE_PAINT, () => `<style>${style}</style><script>${script}</script>${PRE_PAINT}`)
          .replace(ROOT, () => `<div id="root">${markup}</div>`);
      },
    },
  };
}

/**
 * The style sheet written into index.html in place of its link, so that the first frame waits for
 * one load from the back end instead of two in a row: in its place only the rules that the
 * prerendered start page can use, and, as inert text at the end of the body, the whole sheet, which
 * the page's first script puts in their place once the first frame is painted (src/wholeStyle.ts).
 * Rules and their order stay as they were.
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
        const whole: string[] = [];
        html = html.replace(/<link rel="stylesheet"[^>]*href="\/([^"]+)"[^>]*>/g, (link, fileName: string) => {
          const asset = bundle[fileName];
          if (!asset || asset.type !== 'asset') return link;
          delete bundle[fileName];
          whole.push(String(asset.source));
          return LINK_PLACE;
        });
        if (whole.length === 0) return html;
        if (!html.includes(BODY_END)) throw new Error(`index.html has no ${BODY_END}`);
        const css = whole.join('\n');
        const first = firstFrameStyle(css, html.replace(LINK_PLACE, ''), rootVariants(staleAttribute));
        return html
          .replace(LINK_PLACE, () => `<style ${FIRST_FRAME_STYLE_ATTRIBUTE}>${escapeEnd(first, 'style')}</style>`)
          .replaceAll(LINK_PLACE, '')
          .replace(BODY_END, () => `<script type="text/css" id="${WHOLE_STYLE_ID}">${escapeEnd(css, 'script')}</script>${BODY_END}`);
      },
    },
  };
}

// Where the style sheet's link stood, while the sheet is split.
const LINK_PLACE = '<!--style sheet-->';

// A closing tag inside the sheet would end its element early; CSS has no need of one (in CSS,
// "\/" reads as "/").
function escapeEnd(css: string, element: string): string {
  return css.replace(new RegExp(`</${element}`, 'gi'), `<\\/${element}`);
}
