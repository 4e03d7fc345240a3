// Appearance settings: style, colour scheme and accent, applied to the root element and the
// native window. Its rule is appearance.ts, from which the pre-paint script in index.html is
// made, so the first paint and the running page make the same choices.

import { useEffect, useState } from 'react';
import { APPEARANCE_SETTING, DARK_QUERY, DEFAULT_APPEARANCE, isAppearance, rootAttributes, type Appearance } from './appearance';
import { backEnd, inShell } from './commands';
import { readSetting, writeSetting } from './lib/storage';

export { ACCENTS, DEFAULT_APPEARANCE, SCHEMES, STYLES, isAppearance } from './appearance';
export type { AccentId, Appearance, SchemeId, StyleId } from './appearance';

function darkQuery(): MediaQueryList | null {
  return typeof window !== 'undefined' && typeof window.matchMedia === 'function' ? window.matchMedia(DARK_QUERY) : null;
}

export function applyAppearance(a: Appearance): void {
  const attributes = rootAttributes(a, darkQuery()?.matches === true);
  for (const [name, value] of Object.entries(attributes)) document.documentElement.setAttribute(name, value);
  if (inShell) {
    const theme = a.scheme === 'system' ? null : attributes['data-theme'] === 'light' ? 'light' : 'dark';
    backEnd.setTheme(theme).catch((err: unknown) => console.warn('Could not set the window theme:', err));
  }
}

export function useAppearance(): [Appearance, (a: Appearance) => void] {
  const [appearance, setAppearance] = useState<Appearance>(() =>
    readSetting(APPEARANCE_SETTING, DEFAULT_APPEARANCE, isAppearance),
  );

  useEffect(() => {
    applyAppearance(appearance);
    writeSetting(APPEARANCE_SETTING, appearance);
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
