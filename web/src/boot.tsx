// The page's script proper, run by main.tsx once the start page has been painted.
import { flushSync } from 'react-dom';
import { createRoot, hydrateRoot } from 'react-dom/client';
import { inShell } from './commands';
import { warmUpEditor } from './components/editorWarmUp';
import { warmUpMedia } from './player/warmUp';
import { STALE_ATTRIBUTE, canHydrate, startPage } from './startPage';

const root = document.getElementById('root')!;
if (canHydrate(root)) {
  hydrateRoot(root, startPage());
} else {
  // The built markup (if any) shows other settings than those stored, or the page runs outside the
  // window: rendered afresh, replacing the markup in the same frame.
  flushSync(() => createRoot(root).render(startPage()));
  document.documentElement.removeAttribute(STALE_ATTRIBUTE);
}

// Only the application window plays files and shows the editor; a plain browser has nothing to warm.
if (inShell) {
  warmUpMedia();
  warmUpEditor();
}
