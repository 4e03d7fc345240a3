// Scrolls the page so that a region made of several elements shows, moving it no more than
// needed: nothing when it already shows whole, just enough when it fits, its top at the top
// of the view when it is taller than the view.

const MARGIN = 8;

function scroller(el: Element): HTMLElement | null {
  for (let p = el.parentElement; p; p = p.parentElement) {
    const overflow = getComputedStyle(p).overflowY;
    if ((overflow === 'auto' || overflow === 'scroll') && p.scrollHeight > p.clientHeight) return p;
  }
  return null;
}

/** The scroll position that shows [top, bottom] (in the scroller's content), or null to stay. */
export function scrollTarget(top: number, bottom: number, viewTop: number, viewHeight: number): number | null {
  const viewBottom = viewTop + viewHeight;
  if (top >= viewTop && bottom <= viewBottom) return null;
  if (bottom - top + 2 * MARGIN > viewHeight) return Math.max(0, top - MARGIN);
  if (top < viewTop) return Math.max(0, top - MARGIN);
  return bottom + MARGIN - viewHeight;
}

export function bringIntoView(elements: readonly (Element | null)[]): void {
  const shown = elements.filter((e): e is Element => e !== null);
  if (shown.length === 0) return;
  const box = scroller(shown[0]);
  if (!box) return;
  const frame = box.getBoundingClientRect();
  const rects = shown.map((e) => e.getBoundingClientRect());
  const top = Math.min(...rects.map((r) => r.top)) - frame.top + box.scrollTop;
  const bottom = Math.max(...rects.map((r) => r.bottom)) - frame.top + box.scrollTop;
  const target = scrollTarget(top, bottom, box.scrollTop, box.clientHeight);
  if (target === null) return;
  const still = typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches;
  box.scrollTo({ top: target, behavior: still ? 'auto' : 'smooth' });
}
