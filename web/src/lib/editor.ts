// Rules of the cut and split editor: what a press on the picture takes, and the limits and
// rounding of every time the editor writes into the action.

import { gripCentre, timeToX } from './picture';

/** Grab distance of a cut handle in CSS pixels (inclusive). */
export const HANDLE_REACH = 10;
/** Grab distance of a split point in CSS pixels (exclusive). */
export const POINT_REACH = 11;
/** A cut keeps at least this many seconds. */
export const MIN_CUT_LENGTH = 0.1;
/**
 * What every split point keeps from both ends of the file and from every other point: closer
 * than this, a part would be too short to write (or empty) and the list would promise a file
 * the run does not make.
 */
export const MIN_SPLIT_GAP = 0.2;
export const MIN_SPLIT_COUNT = 2;
export const MAX_SPLIT_COUNT = 50;

// Times and positions come out of float arithmetic (5.2 − 5.0 is a hair above 0.2); a distance
// of exactly a limit must fall on the side the rule gives it.
const EPSILON = 1e-9;

/** Seconds rounded to hundredths, a half rounding up. */
export function roundTime(t: number): number {
  return Math.round(t * 100) / 100;
}

/** v held to low..high; anything that is not a finite number gives low. */
export function clampNumber(v: number, low: number, high: number): number {
  if (!Number.isFinite(v)) return low;
  return Math.min(high, Math.max(low, v));
}

export interface Range {
  start: number;
  end: number;
}

/**
 * A cut range as written into the action: both ends rounded. The rules above it keep
 * 0 ≤ start ≤ end − 0.1 ≤ duration − 0.1; a file shorter than that cannot hold them, so it is
 * kept whole.
 */
export function cutRange(start: number, end: number, duration: number): Range {
  if (duration < MIN_CUT_LENGTH) return { start: 0, end: roundTime(duration) };
  return { start: roundTime(start), end: roundTime(end) };
}

/** The "Start" field: start held to 0..end − 0.1. */
export function withStart(range: Range, value: number, duration: number): Range {
  return cutRange(clampNumber(value, 0, range.end - MIN_CUT_LENGTH), range.end, duration);
}

/** The "End" field: end held to start + 0.1..duration. */
export function withEnd(range: Range, value: number, duration: number): Range {
  return cutRange(range.start, clampNumber(value, range.start + MIN_CUT_LENGTH, duration), duration);
}

/** Dragging the start handle, or "Start here": never closer than 0.1 s to the end. */
export function moveStart(range: Range, t: number): Range {
  return { start: Math.min(t, range.end - MIN_CUT_LENGTH), end: range.end };
}

/** Dragging the end handle, or "End here": never closer than 0.1 s to the start. */
export function moveEnd(range: Range, t: number): Range {
  return { start: range.start, end: Math.max(t, range.start + MIN_CUT_LENGTH) };
}

export type Mark = { kind: 'start' } | { kind: 'end' } | { kind: 'point'; index: number };

/** Which mark a press at x would take, or null. */
export function hitTest(
  x: number,
  mode: 'cut' | 'split',
  range: Range,
  points: readonly number[],
  duration: number,
  width: number,
): Mark | null {
  const at = (t: number) => timeToX(t, duration, width);
  if (mode === 'cut') {
    // Reach is measured from the grip, which stays inside the picture at the file's ends. The
    // end wins when both are in reach, so a short range can still be widened.
    if (Math.abs(x - gripCentre(at(range.end), width)) <= HANDLE_REACH + EPSILON) return { kind: 'end' };
    if (Math.abs(x - gripCentre(at(range.start), width)) <= HANDLE_REACH + EPSILON) return { kind: 'start' };
    return null;
  }
  let best = -1;
  let bestDistance = POINT_REACH - EPSILON;
  points.forEach((p, i) => {
    const distance = Math.abs(x - at(p));
    // A later point wins only when really nearer: a tie in float noise keeps the earlier one.
    if (distance < bestDistance - (best < 0 ? 0 : EPSILON)) {
      best = i;
      bestDistance = distance;
    }
  });
  return best < 0 ? null : { kind: 'point', index: best };
}

/** Whether a point may be added at t (S key, "Split here", double-click). */
export function canSplitAt(t: number, points: readonly number[], duration: number): boolean {
  if (t < MIN_SPLIT_GAP - EPSILON || t > duration - MIN_SPLIT_GAP + EPSILON) return false;
  return points.every((p) => Math.abs(p - t) >= MIN_SPLIT_GAP - EPSILON);
}

/** Points as written into the action: rounded, in the given order. */
export function roundPoints(points: readonly number[]): number[] {
  return points.map(roundTime);
}

/** Points sorted ascending and rounded. */
export function sortPoints(points: readonly number[]): number[] {
  return roundPoints([...points].sort((a, b) => a - b));
}

/** The points with t added, sorted and rounded. */
export function addPoint(points: readonly number[], t: number): number[] {
  return sortPoints([...points, t]);
}

/**
 * One point moved by a drag. It stops the minimum gap short of its neighbours and of both ends
 * of the file, so it never passes or swallows another point and every part stays long enough
 * to write. With no room between its neighbours it stays where it is.
 */
export function movePoint(points: readonly number[], index: number, t: number, duration: number): number[] {
  const own = points[index];
  let low = MIN_SPLIT_GAP;
  let high = duration - MIN_SPLIT_GAP;
  points.forEach((p, i) => {
    if (i === index) return;
    // A point at the same time as the dragged one (only a double-click far from here could put
    // it there) holds it on neither side.
    if (p < own) low = Math.max(low, p + MIN_SPLIT_GAP);
    else if (p > own) high = Math.min(high, p - MIN_SPLIT_GAP);
  });
  // Written in hundredths: the limits are rounded inwards, so rounding never takes the point
  // back inside a neighbour's gap.
  const lowest = Math.ceil(low * 100 - EPSILON) / 100;
  const highest = Math.floor(high * 100 + EPSILON) / 100;
  if (lowest > highest) return roundPoints(points);
  const held = clampNumber(roundTime(t), lowest, highest);
  return roundPoints(points.map((p, i) => (i === index ? held : p)));
}

/**
 * Points sorted and rounded, without any that lies closer than the minimum gap to an end of
 * the file or to the point kept before it: one part per remaining gap, none of them empty.
 */
export function spacedPoints(points: readonly number[], duration: number): number[] {
  const kept: number[] = [];
  for (const p of sortPoints(points)) {
    const last = kept.length > 0 ? kept[kept.length - 1] : 0;
    if (p - last >= MIN_SPLIT_GAP - EPSILON && p <= duration - MIN_SPLIT_GAP + EPSILON) kept.push(p);
  }
  return kept;
}

/** The N − 1 points that break the file into N parts of equal length, rounded. */
function evenPoints(n: number, duration: number): number[] {
  const points: number[] = [];
  for (let k = 1; k < n; k++) points.push(roundTime((duration * k) / n));
  return points;
}

/**
 * The largest count "Split evenly" offers for a file: at most 50, and no more than keeps
 * every part (as rounded) the minimum gap long. Below 2 the file cannot be split evenly.
 */
export function maxSplitCount(duration: number): number {
  if (!(duration > 0)) return 0;
  for (let n = Math.min(MAX_SPLIT_COUNT, Math.floor(duration / MIN_SPLIT_GAP + EPSILON)); n >= MIN_SPLIT_COUNT; n--) {
    if (spacedPoints(evenPoints(n, duration), duration).length === n - 1) return n;
  }
  return 0;
}

/**
 * N − 1 points that break the file into N parts of equal length (N held to 2..50), or null
 * when the parts would be shorter than the minimum gap: the form offers no such count, and
 * one that arrives all the same changes nothing rather than making fewer parts than asked.
 */
export function splitEvenly(count: number, duration: number): number[] | null {
  const n = Math.round(clampNumber(count, MIN_SPLIT_COUNT, MAX_SPLIT_COUNT));
  return n <= maxSplitCount(duration) ? evenPoints(n, duration) : null;
}

/** Part k (from 1) and the one after it become one: the point that ends part k goes. */
export function joinWithNext(points: readonly number[], part: number): number[] {
  return points.filter((_, i) => i !== part - 1);
}
