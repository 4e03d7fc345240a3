import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { afterEach, describe, expect, it, vi } from 'vitest';

// The inline script of index.html that paints the stored appearance before the page loads.
const html = readFileSync(resolve(__dirname, '../index.html'), 'utf8');
const script = /<script>([\s\S]*?)<\/script>/.exec(html)![1];

function paint(stored: string | null, dark: boolean) {
  localStorage.clear();
  if (stored !== null) localStorage.setItem('velquarion.appearance', stored);
  window.matchMedia = vi.fn().mockReturnValue({ matches: dark }) as unknown as typeof window.matchMedia;
  new Function(script)();
  const r = document.documentElement;
  return ['data-style', 'data-accent', 'data-scheme', 'data-theme'].map((a) => r.getAttribute(a));
}

afterEach(() => localStorage.clear());

describe('pre-paint script', () => {
  it('comes before the page script in the head', () => {
    expect(html.indexOf('<script>')).toBeLessThan(html.indexOf('type="module"'));
  });

  it.each<[string | null, boolean, (string | null)[]]>([
    [null, true, ['gnome', 'blue', 'dark', 'dark']],
    ['{"style":"mac","scheme":"dim","accent":"red"}', false, ['mac', 'red', 'dim', 'dark']],
    ['{"style":"gnome","scheme":"light"}', true, ['gnome', 'blue', 'light', 'light']],
    ['{"style":"gnome","scheme":"sepia","accent":"blue"}', false, ['gnome', 'blue', 'sepia', 'dark']],
    ['not json', false, ['gnome', 'blue', 'light', 'light']],
    ['null', false, ['gnome', 'blue', 'light', 'light']],
  ])('stored %s (desktop dark: %s) paints %j', (stored, dark, expected) => {
    expect(paint(stored, dark)).toEqual(expected);
  });
});
