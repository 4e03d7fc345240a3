import { readdirSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { describe, expect, it } from 'vitest';

// pico.scss leaves out the framework's parts the page does not use. Markup that starts to need one
// of them would silently come out unstyled, so the page's components are checked against the list.
const config = readFileSync(resolve(__dirname, 'pico.scss'), 'utf8');
const leftOut = [...config.matchAll(/'([a-z-]+\/[a-z-]+)': false/g)].map((m) => m[1]);
const classesLeftOut = /\$enable-classes: false/.test(config);

const NEEDS: Record<string, RegExp> = {
  'layout/container': /\bclass(Name)?=.*\bcontainer(-fluid)?\b/,
  'layout/grid': /\bclass(Name)?=.*\bgrid\b/,
  'layout/overflow-auto': /\bclass(Name)?=.*\boverflow-auto\b/,
  'content/table': /<(table|thead|tbody|tr|td|th)\b/,
  'content/figure': /<fig(ure|caption)\b/,
  'forms/input-color': /type=["'{`]*color\b/,
  'forms/input-date': /type=["'{`]*(date|datetime-local|month|time|week)\b/,
  'forms/input-file': /type=["'{`]*file\b/,
  'forms/input-search': /type=["'{`]*search\b/,
  'components/accordion': /<(details|summary)\b/,
  'components/dropdown': /<details\b|\bdropdown\b/,
  'components/modal': /<dialog\b/,
  'components/tooltip': /data-tooltip/,
};
// The framework's opt-in classes, which its class-free build does not have.
const OWN_CLASSES = /\bclass(Name)?=.*\b(secondary|contrast|outline|striped|container|grid|dropdown)\b/;

function sources(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const path = join(dir, e.name);
    if (e.isDirectory()) return sources(path);
    return /\.tsx$/.test(e.name) && !e.name.includes('.test.') ? [path] : [];
  });
}
const files = sources(resolve(__dirname, '..')).map((path) => ({ path, text: readFileSync(path, 'utf8') }));
const page = { path: 'index.html', text: readFileSync(resolve(__dirname, '../../index.html'), 'utf8') };

function users(pattern: RegExp): string[] {
  return [...files, page]
    .filter(({ text }) => text.split('\n').some((line) => pattern.test(line)))
    .map(({ path }) => path);
}

describe('framework parts left out of the build', () => {
  it('are all known to this check', () => {
    expect(leftOut.length).toBeGreaterThan(0);
    for (const module of leftOut) expect(NEEDS, module).toHaveProperty([module]);
  });

  it.each(leftOut)('%s is not needed by any component', (module) => {
    expect(users(NEEDS[module])).toEqual([]);
  });

  it('its opt-in classes are not used when the class-free build is chosen', () => {
    if (classesLeftOut) expect(users(OWN_CLASSES)).toEqual([]);
  });

  it('the markers find what they look for', () => {
    // Guards the patterns themselves: each must match the markup it stands for.
    const samples: Record<string, string> = {
      'layout/container': '<div className="container">',
      'layout/grid': '<div className="row grid">',
      'layout/overflow-auto': '<div className="overflow-auto">',
      'content/table': '<table>',
      'content/figure': '<figure>',
      'forms/input-color': '<input type="color" />',
      'forms/input-date': '<input type="time" />',
      'forms/input-file': "<input type='file' />",
      'forms/input-search': '<input type="search" />',
      'components/accordion': '<details>',
      'components/dropdown': '<details className="dropdown">',
      'components/modal': '<dialog open>',
      'components/tooltip': '<span data-tooltip="Hi">',
    };
    for (const [module, sample] of Object.entries(samples)) expect(NEEDS[module].test(sample), module).toBe(true);
    expect(OWN_CLASSES.test('<button className={`tool ${"secondary"}`}>')).toBe(true);
    expect(NEEDS['forms/input-color'].test('<input type="range" />')).toBe(false);
  });
});
