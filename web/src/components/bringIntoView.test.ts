import { describe, expect, it } from 'vitest';
import { scrollTarget } from './bringIntoView';

// A view 400 px high scrolled to 100: it shows 100 to 500 of the page.
describe('scrollTarget', () => {
  it.each([
    ['a region in view stays', 150, 450, null],
    ['a region below the view scrolls up just enough, with a margin', 600, 900, 508],
    ['a region above the view comes down to its top', 20, 80, 12],
    ['a region taller than the view puts its top at the top', 300, 1000, 292],
    ['a region running off the bottom scrolls just enough', 300, 520, 128],
  ])('%s', (_name, top, bottom, want) => {
    expect(scrollTarget(top as number, bottom as number, 100, 400)).toBe(want);
  });
});
