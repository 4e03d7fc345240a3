import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { withPrePaint } from './appearance';
import { readSetting } from './lib/storage';
import { DEFAULT_APPEARANCE, applyAppearance, isAppearance } from './settings';

// index.html as the build writes it, and its inline script that paints the stored appearance
// before the page loads.
const html = withPrePaint(readFileSync(resolve(__dirname, '../index.html'), 'utf8'));
const script = /<script>([\s\S]*?)<\/script>/.exec(html)![1];

const ATTRIBUTES = ['data-style', 'data-accent', 'data-scheme', 'data-theme'];

function setUp(stored: string | null, dark: boolean) {
  localStorage.clear();
  for (const a of ATTRIBUTES) document.documentElement.removeAttribute(a);
  if (stored !== null) localStorage.setItem('velquarion.appearance', stored);
  window.matchMedia = vi.fn().mockReturnValue({ matches: dark }) as unknown as typeof window.matchMedia;
}
const painted = () => ATTRIBUTES.map((a) => document.documentElement.getAttribute(a));

afterEach(() => localStorage.clear());

describe('pre-paint script', () => {
  it('comes before the page script in the head', () => {
    expect(html.indexOf('<script>')).toBeGreaterThan(0);
    expect(html.indexOf('<script>')).toBeLessThan(html.indexOf('type="module"'));
  });

  it.each<[string | null, boolean, (string | null)[]]>([
    [null, true, ['gnome', 'blue', 'dark', 'dark']],
    ['{"style":"mac","scheme":"dim","accent":"red","extra":1}', false, ['mac', 'red', 'dim', 'dark']],
    ['{"style":"gnome","scheme":"system","accent":"green"}', false, ['gnome', 'green', 'light', 'light']],
    // A value the running page would reject paints the default, not a part of it.
    ['{"style":"mac","scheme":"light"}', true, ['gnome', 'blue', 'dark', 'dark']],
    ['{"style":"mac","scheme":"sepia","accent":"red"}', false, ['gnome', 'blue', 'light', 'light']],
    ['not json', false, ['gnome', 'blue', 'light', 'light']],
    ['null', false, ['gnome', 'blue', 'light', 'light']],
    ['["mac","dim","red"]', true, ['gnome', 'blue', 'dark', 'dark']],
  ])('stored %s (desktop dark: %s) paints %j, as the running page does', (stored, dark, expected) => {
    setUp(stored, dark);
    new Function(script)();
    expect(painted()).toEqual(expected);

    setUp(stored, dark);
    applyAppearance(readSetting('appearance', DEFAULT_APPEARANCE, isAppearance));
    expect(painted()).toEqual(expected);
  });
});
