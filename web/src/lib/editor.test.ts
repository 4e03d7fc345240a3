import { describe, expect, it } from 'vitest';
import {
  addPoint,
  canSplitAt,
  clampNumber,
  cutRange,
  hitTest,
  joinWithNext,
  maxSplitCount,
  moveEnd,
  moveStart,
  movePoint,
  roundTime,
  sortPoints,
  spacedPoints,
  splitEvenly,
  withEnd,
  withStart,
} from './editor';
import { xToTime } from './picture';

describe('roundTime and clampNumber', () => {
  it.each([
    [1.234, 1.23],
    [1.235, 1.24],
    [0.005, 0.01],
    [29.95, 29.95],
    [10 / 3, 3.33],
  ])('%s s rounds to %s', (t, want) => {
    expect(roundTime(t)).toBe(want);
  });

  it('holds values to the limits and treats a non-number as the low limit', () => {
    expect(clampNumber(50, 0, 29.9)).toBe(29.9);
    expect(clampNumber(-3, 0, 10)).toBe(0);
    expect(clampNumber(NaN, 2, 50)).toBe(2);
    expect(clampNumber(Infinity, 2, 50)).toBe(2);
  });
});

describe('cut edits on a 30 s file', () => {
  const whole = { start: 0, end: 30 };

  it('keeps the start at least 0.1 s before the end, from a drag and from the field', () => {
    const dragged = moveStart(whole, 29.95);
    expect(cutRange(dragged.start, dragged.end, 30)).toEqual({ start: 29.9, end: 30 });
    expect(withStart(whole, 50, 30)).toEqual({ start: 29.9, end: 30 });
    expect(withStart({ start: 5, end: 10 }, -4, 30)).toEqual({ start: 0, end: 10 });
  });

  it('keeps the end at least 0.1 s after the start and inside the file', () => {
    expect(withEnd({ start: 3, end: 30 }, 0.05, 30)).toEqual({ start: 3, end: 3.1 });
    expect(withEnd({ start: 3, end: 20 }, 99, 30)).toEqual({ start: 3, end: 30 });
    const dragged = moveEnd({ start: 3, end: 20 }, 1);
    expect(cutRange(dragged.start, dragged.end, 30)).toEqual({ start: 3, end: 3.1 });
  });

  it('counts an emptied field as 0', () => {
    expect(withStart({ start: 4, end: 9 }, Number(''), 30)).toEqual({ start: 0, end: 9 });
    expect(withEnd({ start: 4, end: 9 }, Number(''), 30)).toEqual({ start: 4, end: 4.1 });
  });

  it('rounds both ends, the untouched end included', () => {
    // Moving only the start writes the end too, as the file's length to hundredths.
    expect(withStart({ start: 0, end: 12.3456 }, 1.234, 12.3456)).toEqual({ start: 1.23, end: 12.35 });
  });

  it('keeps a file shorter than the shortest cut whole', () => {
    expect(withStart({ start: 0, end: 0.05 }, 0.02, 0.05)).toEqual({ start: 0, end: 0.05 });
    expect(withEnd({ start: 0, end: 0.05 }, 0, 0.05)).toEqual({ start: 0, end: 0.05 });
  });
});

describe('hitTest', () => {
  // 30 s over 300 px: 10 px per second.
  const W = 300;
  const D = 30;

  it.each([
    ['9 px from the end and 3 px from the start takes the end', 53, { start: 5, end: 6.2 }, 'end'],
    ['exactly 10 px from a handle takes it', 60, { start: 5, end: 20 }, 'start'],
    ['exactly 10 px from the end takes it', 190, { start: 5, end: 20 }, 'end'],
    ['10.5 px away takes nothing', 60.5, { start: 5, end: 20 }, null],
    // 11/30 × 300 is a hair below 110 in floating point.
    ['exactly 10 px from an end that floats put a hair further', 120, { start: 5, end: 11 }, 'end'],
    // At the file's ends the grips lie inside the picture, so the reach does too: 17 px of it.
    ['the left edge takes a start at 0', 0, { start: 0, end: 30 }, 'start'],
    ['17 px in takes a start at 0', 17, { start: 0, end: 30 }, 'start'],
    ['17.5 px in seeks', 17.5, { start: 0, end: 30 }, null],
    ['the right edge takes an end at the file end', 300, { start: 0, end: 30 }, 'end'],
    ['17 px from the right edge takes the end', 283, { start: 0, end: 30 }, 'end'],
    ['17.5 px from the right edge seeks', 282.5, { start: 0, end: 30 }, null],
  ])('cut: %s', (_name, x, range, want) => {
    const mark = hitTest(x as number, 'cut', range as { start: number; end: number }, [], D, W);
    expect(mark?.kind ?? null).toBe(want);
  });

  it('split: the nearest point below 11 px, the earlier one on a tie', () => {
    const points = [10, 11, 20];
    expect(hitTest(105, 'split', { start: 0, end: D }, points, D, W)).toEqual({ kind: 'point', index: 0 });
    expect(hitTest(108, 'split', { start: 0, end: D }, points, D, W)).toEqual({ kind: 'point', index: 1 });
    expect(hitTest(211, 'split', { start: 0, end: D }, points, D, W)).toBeNull();
    expect(hitTest(99, 'split', { start: 0, end: D }, [11], D, W)).toBeNull(); // 11 px in floats
    expect(hitTest(210.9, 'split', { start: 0, end: D }, points, D, W)).toEqual({ kind: 'point', index: 2 });
  });

  it('tests only the marks of the current tool', () => {
    expect(hitTest(0, 'split', { start: 0, end: D }, [], D, W)).toBeNull();
    expect(hitTest(100, 'cut', { start: 0, end: D }, [10], D, W)).toBeNull();
  });
});

describe('xToTime', () => {
  it('maps pixels to seconds held to the file', () => {
    expect(xToTime(150, 30, 300)).toBe(15);
    expect(xToTime(-20, 30, 300)).toBe(0);
    expect(xToTime(400, 30, 300)).toBe(30);
    expect(xToTime(10, 30, 0)).toBe(0);
  });
});

describe('split points', () => {
  it.each([
    [0.1, [], false],
    [0.2, [], true],
    [9.8, [], true],
    [9.85, [], false],
    [5.1, [5], false],
    [5.2, [5], true],
    [4.8, [5], true],
    [5.3, [5], true],
  ])('canSplitAt(%s) with points %j on a 10 s file is %s', (t, points, want) => {
    expect(canSplitAt(t, points, 10)).toBe(want);
  });

  it('adds a point in order and rounded', () => {
    expect(addPoint([2, 8], 5.3333)).toEqual([2, 5.33, 8]);
  });

  // A drag moves one point and stops it the minimum gap short of its neighbours and of the
  // file's ends: it never passes another point and never removes one.
  it.each([
    ['moves freely between its neighbours', 10, [2, 5, 8], 0, 3.004, [3, 5, 8]],
    ['stops 0.2 s before the next point', 10, [1, 2, 3], 0, 1.9, [1.8, 2, 3]],
    ['stops 0.2 s after the previous point', 10, [1, 2, 3], 2, 1.1, [1, 2, 2.2]],
    ['never jumps over a neighbour', 10, [2, 5, 8], 0, 6.004, [4.8, 5, 8]],
    ['stops 0.2 s from the start of the file', 10, [2, 5], 0, -1, [0.2, 5]],
    ['stops 0.2 s from the end of the file', 10, [2, 5], 1, 12, [2, 9.8]],
    ['rounds the limit inwards when the file does not end on a hundredth', 2.956, [1], 0, 3, [2.75]],
    ['stays put with no room between its neighbours', 10, [1, 1.3, 1.5], 1, 1.45, [1, 1.3, 1.5]],
    // "Split evenly into 3" on a 3 s file, the 1 s point dragged to 1.9 s: the 2 s point stays.
    ['keeps the untouched neighbour', 3, [1, 2], 0, 1.9, [1.8, 2]],
  ])('movePoint %s', (_name, duration, points, index, t, want) => {
    expect(movePoint(points as number[], index as number, t as number, duration as number)).toEqual(want);
  });

  it('leaves the points sorted after a drag', () => {
    const dragged = movePoint([2, 5, 8], 1, 7.5, 10);
    expect(dragged).toEqual([2, 7.5, 8]);
    expect(sortPoints(dragged)).toEqual(dragged);
  });

  it.each([
    [[5, 0], [5]],
    [[0.19, 9.81], []],
    [[0.2, 9.8], [0.2, 9.8]],
    [[10, 5], [5]],
    [[5, 5, 5.1, 5.2], [5, 5.2]],
    [[3, 6], [3, 6]],
  ])('spacedPoints(%j) on a 10 s file keeps %j', (points, want) => {
    expect(spacedPoints(points, 10)).toEqual(want);
  });

  // "Split evenly" offers counts up to the largest whose parts, as rounded, are each at least
  // 0.2 s long; below 2 it offers none.
  it.each([
    [10, 50],
    [9.99, 49],
    [3, 15],
    [2.99, 14],
    [1, 5],
    [0.45, 2],
    [0.4, 2],
    [0.39, 0],
    [0, 0],
    [3600, 50],
  ])('maxSplitCount on a %s s file is %s', (duration, want) => {
    expect(maxSplitCount(duration)).toBe(want);
  });

  it.each([
    [3, 10, [3.33, 6.67]],
    [0, 10, [5]],
    [2.5, 10, [3.33, 6.67]],
    [15, 3, [0.2, 0.4, 0.6, 0.8, 1, 1.2, 1.4, 1.6, 1.8, 2, 2.2, 2.4, 2.6, 2.8]],
    // More parts than the file holds: nothing, rather than fewer parts than asked for.
    [50, 3, null],
    [16, 3, null],
    [2, 0.3, null],
  ])('splitEvenly(%s) on a %s s file gives %j', (count, duration, want) => {
    expect(splitEvenly(count, duration)).toEqual(want);
  });

  it('gives 49 points for 50 parts of a 10 s file, each part at least 0.2 s', () => {
    const points = splitEvenly(50, 10)!;
    expect(points).toHaveLength(49);
    expect(spacedPoints(points, 10)).toEqual(points);
  });

  it('joins part k with the next by dropping the point that ends it', () => {
    expect(joinWithNext([3, 6], 2)).toEqual([3]);
    expect(joinWithNext([3, 6], 1)).toEqual([6]);
  });
});
