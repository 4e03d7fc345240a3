// Appearance settings: style, colour scheme and accent, applied to the root element and the
// native window. The pre-paint script in index.html makes the same choices before the first
// paint; keep the two in step.

import { useEffect, useState } from 'react';
import { backEnd, inShell } from './commands';
import { readSetting, writeSetting } from './lib/storage';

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

const userAgent = typeof navigator === 'undefined' ? '' : navigator.userAgent;

export const DEFAULT_APPEARANCE: Appearance = {
  style: userAgent.includes('Mac') ? 'mac' : 'gnome',
  scheme: 'system',
  accent: 'blue',
};

export function isAppearance(value: unknown): value is Appearance {
  if (typeof value !== 'object' || value === null) return false;
  const v = value as Record<string, unknown>;
  return (
    STYLES.some((s) => s.id === v.style) &&
    SCHEMES.some((s) => s.id === v.scheme) &&
    ACCENTS.some((a) => a.id === v.accent)
  );
}

const DARK_QUERY = '(prefers-color-scheme: dark)';

function darkQuery(): MediaQueryList | null {
  return typeof window !== 'undefined' && typeof window.matchMedia === 'function' ? window.matchMedia(DARK_QUERY) : null;
}

export function resolveScheme(scheme: SchemeId): 'light' | 'dim' | 'dark' {
  if (scheme !== 'system') return scheme;
  return darkQuery()?.matches ? 'dark' : 'light';
}

export function applyAppearance(a: Appearance): void {
  const scheme = resolveScheme(a.scheme);
  const root = document.documentElement;
  root.setAttribute('data-style', a.style);
  root.setAttribute('data-accent', a.accent);
  root.setAttribute('data-scheme', scheme);
  root.setAttribute('data-theme', scheme === 'light' ? 'light' : 'dark');
  if (inShell) {
    const theme = a.scheme === 'system' ? null : scheme === 'light' ? 'light' : 'dark';
    backEnd.setTheme(theme).catch((err: unknown) => console.warn('Could not set the window theme:', err));
  }
}

export function useAppearance(): [Appearance, (a: Appearance) => void] {
  const [appearance, setAppearance] = useState<Appearance>(() =>
    readSetting('appearance', DEFAULT_APPEARANCE, isAppearance),
  );

  useEffect(() => {
    applyAppearance(appearance);
    writeSetting('appearance', appearance);
  }, [appearance]);

  useEffect(() => {
    if (appearance.scheme !== 'system') return;
    const query = darkQuery();
    if (!query) return;
    const follow = () => applyAppearance(appearance);
    query.addEventListener('change', follow);
    return () => query.removeEventListener('change', follow);
  }, [appearance]);

  return [appearance, setAppearance];
}
