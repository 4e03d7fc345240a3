// The start page is rendered to markup when the page is built (prerender.ts), so that the window's
// first frame needs no script; the page's script then hydrates it. The markup is the page as it
// starts inside the application window with the stored settings at their defaults. When the stored
// settings differ, the markup would show the defaults for a moment: a small script in the head
// (made from the code below when the page is built) marks the root element before the first frame,
// the output bar, the one part that shows those settings, stays hidden, and the page renders afresh
// instead of hydrating.

import { StrictMode } from 'react';
import App from './App';
import { inShell } from './commands';
import { DEFAULT_NAME_PATTERN, DEFAULT_SAVE_TO, STORAGE_PREFIX } from './lib/storage';

/** The stored settings the start page's markup shows, at the values it was rendered with. */
export const START_SETTINGS: Readonly<Record<string, unknown>> = {
  saveTo: DEFAULT_SAVE_TO,
  recentDirs: [],
  namePattern: DEFAULT_NAME_PATTERN,
};

/** Set on the root element while the markup shows other settings than those stored. */
export const STALE_ATTRIBUTE = 'data-start-stale';

// Written out whole into the head script, where nothing of this module exists. A setting counts
// as unchanged when nothing is stored or exactly the text the page stores for the default; any
// other text, even one the page would reject, takes the fresh render (which is never wrong).
function markStale(texts: Record<string, string>, attribute: string): void {
  try {
    for (const [key, text] of Object.entries(texts)) {
      const stored = window.localStorage.getItem(key);
      if (stored !== null && stored !== text) {
        document.documentElement.setAttribute(attribute, '');
        return;
      }
    }
  } catch {
    // Storage unreadable: the page will use the defaults, as the markup shows.
  }
}

/** The head script: marks the root element when the markup shows other settings than stored. */
export function startPageScript(): string {
  const texts = Object.fromEntries(
    Object.entries(START_SETTINGS).map(([name, value]) => [STORAGE_PREFIX + name, JSON.stringify(value)]),
  );
  return `(${markStale})(${JSON.stringify(texts)}, ${JSON.stringify(STALE_ATTRIBUTE)});`;
}

/** Keeps the output bar out of the first frame while the markup shows other settings. */
export const STALE_STYLE = `html[${STALE_ATTRIBUTE}] .outputbar{visibility:hidden}`;

/** Whether the markup in the root is what the page renders now, so that it can be hydrated. */
export function canHydrate(root: Element): boolean {
  return inShell && root.hasChildNodes() && !document.documentElement.hasAttribute(STALE_ATTRIBUTE);
}

/** The element tree the page mounts: the same for the markup and for hydrating it. */
export function startPage() {
  return (
    <StrictMode>
      <App />
    </StrictMode>
  );
}
