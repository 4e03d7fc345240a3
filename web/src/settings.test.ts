import { afterEach, describe, expect, it, vi } from 'vitest';
import { applyAppearance, isAppearance } from './settings';

vi.mock('./shellInterface', () => ({ inShell: true, invoke: vi.fn(() => Promise.resolve(null)) }));
import { invoke } from './shellInterface';

const setTheme = 'plugin:window|set_theme';

function mockDark(dark: boolean) {
  window.matchMedia = vi.fn().mockReturnValue({
    matches: dark,
    addEventListener: vi.fn(),
    removeEventListener: vi.fn(),
  }) as unknown as typeof window.matchMedia;
}

const attrs = () => {
  const r = document.documentElement;
  return ['data-style', 'data-accent', 'data-scheme', 'data-theme'].map((a) => r.getAttribute(a));
};

afterEach(() => vi.clearAllMocks());

describe('isAppearance', () => {
  it('accepts only ids from the three tables, keeping extra members', () => {
    expect(isAppearance({ style: 'gnome', scheme: 'dim', accent: 'graphite', extra: 1 })).toBe(true);
    expect(isAppearance({ style: 'gnome', scheme: 'light' })).toBe(false);
    expect(isAppearance({ style: 'gnome', scheme: 'sepia', accent: 'blue' })).toBe(false);
    expect(isAppearance(null)).toBe(false);
    expect(isAppearance('gnome')).toBe(false);
  });
});

describe('applyAppearance', () => {
  it('follows the desktop for Auto and leaves the native theme to it', () => {
    mockDark(true);
    applyAppearance({ style: 'gnome', scheme: 'system', accent: 'blue' });
    expect(attrs()).toEqual(['gnome', 'blue', 'dark', 'dark']);
    expect(invoke).toHaveBeenCalledWith(setTheme, { theme: null });
  });

  it('dims with a dark theme and a dark native window', () => {
    mockDark(false);
    applyAppearance({ style: 'mac', scheme: 'dim', accent: 'pink' });
    expect(attrs()).toEqual(['mac', 'pink', 'dim', 'dark']);
    expect(invoke).toHaveBeenCalledWith(setTheme, { theme: 'dark' });
  });

  it('sets a light native window for the light scheme', () => {
    mockDark(true);
    applyAppearance({ style: 'gnome', scheme: 'light', accent: 'green' });
    expect(attrs()).toEqual(['gnome', 'green', 'light', 'light']);
    expect(invoke).toHaveBeenCalledWith(setTheme, { theme: 'light' });
  });
});
