// The web view looks a font up the first time a text needs it at a new size, weight or figure
// style, once for every family of the list until one is found: on a machine without Cantarell
// and Inter that is 10 to 30 ms a text. The editor and its picture bring about ten such texts
// at once, so their first showing held the page for well over 100 ms. Laying out a sample of
// each, one per task, while the page is idle after start pays those lookups ahead in steps too
// short to be seen; the fonts stay cached for the page's life.

import { AXIS_FONT, BADGE_FONT, HOVER_FONT, PLAIN_CANVAS } from '../lib/picture';

/** One text of each kind the editor shows, in its own classes (see editor.css). */
export const EDITOR_SAMPLES: readonly string[] = [
  '<div class="editor-bar"><div class="playgroup"><span class="time">0:00.0 / 59:59.9</span></div></div>',
  '<div class="editor-bar"><label class="field"><span>Start</span></label></div>',
  '<div class="editor-bar"><label class="field"><input type="number" value="3599.99"></label></div>',
  '<div class="editor-bar"><div role="group"><button type="button">Start here</button></div></div>',
  '<div class="editor-bar"><form class="split-evenly"><label>Split evenly into</label><input type="number" value="2"><span>parts</span></form></div>',
  '<ol class="parts"><li><span class="part-name">Part 1</span></li></ol>',
  '<ol class="parts"><li><span class="part-time">0:00.0 – 9:59.9</span><span class="part-length">9:59.9</span></li></ol>',
  '<ol class="parts"><li><button type="button" class="flat">Join with next</button></li></ol>',
  '<small class="hint">Drag the handles on the picture.</small>',
  '<div class="spectrogram"><button type="button" class="split-here suggested">Split here</button></div>',
];

/** The picture's own fonts, drawn on its canvas. */
export const PICTURE_FONTS: readonly string[] = [AXIS_FONT, BADGE_FONT, HOVER_FONT];

/** Time between two steps: each is one lookup at most, and the page draws in between. */
const STEP_MS = 40;

/**
 * Lays the samples out a while after the page's first frame, one per task, each in a hidden
 * box that is gone again before the task ends: nothing of it is ever painted, focused, read out
 * or found by a script.
 */
export function warmUpEditor(delayMs = 2500): void {
  if (typeof window === 'undefined' || typeof document === 'undefined') return;
  requestAnimationFrame(() => window.setTimeout(() => runSteps(editorSteps()), delayMs));
}

/** The steps of the warm-up: a sample of each text, then each of the picture's fonts. */
export function editorSteps(): (() => void)[] {
  const steps: (() => void)[] = EDITOR_SAMPLES.map((html) => () =>
    inHiddenEditor((article) => {
      article.insertAdjacentHTML('beforeend', html);
      // Laid out now, inside this step, rather than in the next frame's update.
      void article.offsetHeight;
    }),
  );
  for (const font of PICTURE_FONTS) {
    steps.push(() =>
      inHiddenEditor((article) => {
        // In the document, as the picture's is: fonts looked up for a detached canvas did not
        // spare the picture its own lookups.
        const canvas = document.createElement('canvas');
        canvas.width = 80;
        canvas.height = 16;
        article.append(canvas);
        const ctx = canvas.getContext('2d', PLAIN_CANVAS);
        if (!ctx) return;
        ctx.font = font;
        ctx.textBaseline = 'top';
        ctx.fillText('0123456789:.', 0, 0);
      }),
    );
  }
  return steps;
}

/** Runs `fill` on an editor box placed as the real one is, invisible, and removes the box. */
function inHiddenEditor(fill: (article: HTMLElement) => void): void {
  // The editor's classes, so that every size relative to its parents comes out the same.
  const host = document.createElement('div');
  host.className = 'settings';
  host.setAttribute('aria-hidden', 'true');
  host.inert = true;
  host.style.cssText =
    'position:fixed;left:0;top:0;width:40rem;height:0;overflow:hidden;visibility:hidden;pointer-events:none;contain:strict';
  const article = document.createElement('article');
  article.className = 'editor';
  host.append(article);
  document.body.append(host);
  try {
    fill(article);
  } finally {
    host.remove();
  }
}

function runSteps(steps: readonly (() => void)[]): void {
  let i = 0;
  const next = () => {
    try {
      steps[i++]();
    } catch {
      // A warm-up that fails costs only the time it was meant to save.
    }
    if (i < steps.length) window.setTimeout(next, STEP_MS);
  };
  next();
}
