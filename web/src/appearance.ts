// The appearance's tables and the rule that turns a stored value into the root element's four
// attributes. useAppearance (settings.ts) applies it while the page runs; the pre-paint script in
// the head of index.html is made from this same code when the page is built (prePaintScript), so
// the two accept, default and paint a stored value alike.

import { STORAGE_PREFIX } from './lib/storage';

export const STYLES = [
  { id: 'mac', label: 'macOS' },
  { id: 'gnome', label: 'GNOME' },
] as const;

export const SCHEMES = [
  { id: 'system', label: 'Auto' },
  { id: 'light', label: 'Light' },
  { id: 'dim', label: 'Dim' },
  { id: 'dark', label: 'Dark' },
] as const;

export const ACCENTS = [
  { id: 'blue', label: 'Blue', swatch: '#0a64d6' },
  { id: 'purple', label: 'Purple', swatch: '#7d3cc8' },
  { id: 'pink', label: 'Pink', swatch: '#c2366e' },
  { id: 'red', label: 'Red', swatch: '#d12f2f' },
  { id: 'orange', label: 'Orange', swatch: '#b85a00' },
  { id: 'green', label: 'Green', swatch: '#1f8a3b' },
  { id: 'graphite', label: 'Graphite', swatch: '#6e6e73' },
] as const;

export type StyleId = (typeof STYLES)[number]['id'];
export type SchemeId = (typeof SCHEMES)[number]['id'];
export type AccentId = (typeof ACCENTS)[number]['id'];

export interface Appearance {
  style: StyleId;
  scheme: SchemeId;
  accent: AccentId;
}

/** The name under which readSetting and writeSetting keep it. */
export const APPEARANCE_SETTING = 'appearance';
export const DARK_QUERY = '(prefers-color-scheme: dark)';

interface AppearanceIds {
  style: readonly string[];
  scheme: readonly string[];
  accent: readonly string[];
}

const IDS: AppearanceIds = {
  style: STYLES.map((s) => s.id),
  scheme: SCHEMES.map((s) => s.id),
  accent: ACCENTS.map((a) => a.id),
};

// The functions from here to prePaintScript are also written out whole into the pre-paint
// script, where nothing of this module exists: each uses only its arguments and the browser.

function acceptsAppearance(value: unknown, ids: AppearanceIds): value is Appearance {
  if (typeof value !== 'object' || value === null) return false;
  const v = value as Record<string, string>;
  return ids.style.includes(v.style) && ids.scheme.includes(v.scheme) && ids.accent.includes(v.accent);
}

function defaultAppearance(userAgent: string): Appearance {
  return { style: userAgent.includes('Mac') ? 'mac' : 'gnome', scheme: 'system', accent: 'blue' };
}

/** The root element's attributes, on which the whole stylesheet keys. */
export function rootAttributes(a: Appearance, desktopDark: boolean): Record<string, string> {
  const scheme = a.scheme !== 'system' ? a.scheme : desktopDark ? 'dark' : 'light';
  return { 'data-style': a.style, 'data-accent': a.accent, 'data-scheme': scheme, 'data-theme': scheme === 'light' ? 'light' : 'dark' };
}

function prePaint(
  key: string,
  ids: AppearanceIds,
  darkQuery: string,
  accepts: typeof acceptsAppearance,
  fallback: typeof defaultAppearance,
  attributes: typeof rootAttributes,
): void {
  let stored: unknown = null;
  try {
    stored = JSON.parse(window.localStorage.getItem(key) ?? 'null');
  } catch {
    // Unreadable storage or text that is not JSON: the default.
  }
  const a = accepts(stored, ids) ? stored : fallback(navigator.userAgent);
  const dark = typeof window.matchMedia === 'function' && window.matchMedia(darkQuery).matches;
  for (const [name, value] of Object.entries(attributes(a, dark))) document.documentElement.setAttribute(name, value);
}

/** The pre-paint script: the stored appearance painted before the page's first frame. */
export function prePaintScript(): string {
  const args = [
    JSON.stringify(STORAGE_PREFIX + APPEARANCE_SETTING),
    JSON.stringify(IDS),
    JSON.stringify(DARK_QUERY),
    acceptsAppearance,
    defaultAppearance,
    rootAttributes,
  ];
  return `(${prePaint})(${args.join(', ')});`;
}

/** The page's own placeholder for the script, in index.html. */
const PRE_PAINT_MARK = '<script data-pre-paint></script>';

/** index.html with the pre-paint script in place of its placeholder. */
export function withPrePaint(html: string): string {
  if (!html.includes(PRE_PAINT_MARK)) throw new Error(`index.html has no ${PRE_PAINT_MARK}`);
  return html.replace(PRE_PAINT_MARK, () => `<script>${prePaintScript()}</script>`);
}

/** Whether a stored value is a whole appearance: every id from its table. Extra members stay. */
export function isAppearance(value: unknown): value is Appearance {
  return acceptsAppearance(value, IDS);
}

const userAgent = typeof navigator === 'undefined' ? '' : navigator.userAgent;

/** Decided once, when the page's script loads. */
export const DEFAULT_APPEARANCE: Appearance = defaultAppearance(userAgent);
