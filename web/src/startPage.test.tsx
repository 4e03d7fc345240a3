import { act } from 'react';
import { createRoot, hydrateRoot } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';

// The markup is rendered as inside the application window: the shell's interface is present
// before the page's modules load. Its calls never answer, as at the first frame.
vi.hoisted(() => {
  (globalThis as Record<string, unknown>).IS_REACT_ACT_ENVIRONMENT = true;
  const pending = () => new Promise<never>(() => undefined);
  Object.assign(window, {
    __VELQUARION__: { invoke: pending, listen: pending, unlisten: pending, convertFileSrc: (path: string) => path },
  });
});

const { STALE_ATTRIBUTE, canHydrate, startPage, startPageScript } = await import('./startPage');
const { startPageMarkup } = await import('./startPageMarkup');

// The tree as it shows: elements with their attributes in order of name, the state of their
// form fields, and their text, comments left out and neighbouring texts joined. (The markup says
// what the page's own render sets as properties, and splits joined texts with empty comments.)
function shown(node: Node): string {
  if (node.nodeType === Node.TEXT_NODE) return node.textContent ?? '';
  if (!(node instanceof Element)) return '';
  const attributes = [...node.attributes]
    .filter((a) => a.name !== 'selected')
    .map((a) => `${a.name}="${a.value}"`)
    .sort();
  if (node instanceof HTMLOptionElement) attributes.push(`:selected=${node.selected}`);
  if (node instanceof HTMLInputElement || node instanceof HTMLSelectElement) attributes.push(`:value=${node.value}`);
  if ('disabled' in node) attributes.push(`:disabled=${String(node.disabled)}`);
  const inner = [...node.childNodes].map(shown).join('');
  return `<${node.localName} ${attributes.join(' ')}>${inner}</${node.localName}>`;
}

const containers: HTMLElement[] = [];
function container(html = ''): HTMLElement {
  const el = document.createElement('div');
  el.innerHTML = html;
  document.body.append(el);
  containers.push(el);
  return el;
}

afterEach(() => {
  for (const el of containers.splice(0)) el.remove();
  localStorage.clear();
  document.documentElement.removeAttribute(STALE_ATTRIBUTE);
  vi.restoreAllMocks();
});

describe('the start page built into index.html', () => {
  it('is what the page renders, and hydrates without a mismatch', async () => {
    const markup = startPageMarkup();
    const rendered = container();
    await act(async () => createRoot(rendered).render(startPage()));
    // The first frame shows exactly the page's own render.
    expect(shown(container(markup))).toBe(shown(rendered));

    const errors = vi.spyOn(console, 'error');
    const recoverable: unknown[] = [];
    const built = container(markup);
    expect(canHydrate(built)).toBe(true);
    await act(async () => {
      hydrateRoot(built, startPage(), { onRecoverableError: (e) => recoverable.push(e) });
    });
    expect(recoverable).toEqual([]);
    expect(errors).not.toHaveBeenCalled();
    expect(shown(built)).toBe(shown(rendered));

    // The check above would see a markup that is not the page's render.
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const wrong = container(markup.replace('Check for updates', 'Check for update'));
    await act(async () => {
      hydrateRoot(wrong, startPage(), { onRecoverableError: (e) => recoverable.push(e) });
    });
    expect(recoverable).not.toEqual([]);
  });

  it.each<[string, Record<string, string>, boolean]>([
    ['nothing stored (a first launch)', {}, false],
    [
      'the defaults as the page stores them',
      { saveTo: '{"kind":"source"}', recentDirs: '[]', namePattern: '"{name}-{tool}"', appearance: '{"style":"mac","scheme":"dark","accent":"red"}' },
      false,
    ],
    ['a folder to save to', { saveTo: '{"kind":"folder","path":"/home/u/out"}' }, true],
    ['recent folders', { saveTo: '{"kind":"source"}', recentDirs: '["/a"]' }, true],
    ['another name pattern', { namePattern: '"{name}"' }, true],
    ['a default with a further member', { saveTo: '{"kind":"source","x":1}' }, true],
  ])('with %s, the head script marks the markup stale: %s', (_, stored, stale) => {
    for (const [name, text] of Object.entries(stored)) localStorage.setItem(`velquarion.${name}`, text);
    new Function(startPageScript())();
    expect(document.documentElement.hasAttribute(STALE_ATTRIBUTE)).toBe(stale);
    expect(canHydrate(container(startPageMarkup()))).toBe(!stale);
  });

  it('leaves the markup alone when storage cannot be read', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    new Function(startPageScript())();
    expect(document.documentElement.hasAttribute(STALE_ATTRIBUTE)).toBe(false);
  });
});
