// The sound picture: spectrogram on top, waveform band below it, time axis at the foot, and
// the cut range, split points, hover time and playhead over them. Everything here is in CSS
// pixels; the component scales the context for dense screens.

import type { Analysis } from './queue';
import { formatTime } from './text';

export const PICTURE_HEIGHT = 240;
export const WAVE_HEIGHT = 36;
/** Bottom of the spectrogram and top of the waveform band. */
export const SPECTRUM_BOTTOM = 186;
/** Bottom of the waveform band and top of the time axis; marks reach down to here. */
export const AXIS_TOP = SPECTRUM_BOTTOM + WAVE_HEIGHT;
export const WAVE_CENTRE = SPECTRUM_BOTTOM + WAVE_HEIGHT / 2;
export const POINT_RADIUS = 6;
/**
 * A cut handle's grip: a bar drawn across the middle of the spectrogram, clear of the
 * picture's rounded corners. At the file's ends it is drawn, and grabbed, wholly inside the
 * picture rather than half outside it.
 */
export const GRIP_WIDTH = 12;
export const GRIP_HEIGHT = 30;
export const GRIP_TOP = Math.round(SPECTRUM_BOTTOM / 2 - GRIP_HEIGHT / 2);

export const PICTURE_BACKGROUND = '#08061e';
export const FALLBACK_ACCENT = '#7c6cff';
export const FALLBACK_DIM = '#888';

// Both canvases are drawn in memory rather than on the graphics device: the picture is small
// and cheap to draw, and the web view's first upload of a device canvas took the page's thread
// for over half a second.
export const PLAIN_CANVAS: CanvasRenderingContext2DSettings = { willReadFrequently: true };

/** The fonts of the time axis, the part numbers and the hover time. */
export const AXIS_FONT = '10px system-ui, sans-serif';
export const BADGE_FONT = 'bold 11px system-ui, sans-serif';
export const HOVER_FONT = '11px system-ui, sans-serif';

export const PALETTE_STOPS: readonly (readonly [number, number, number])[] = [
  [8, 6, 30],
  [70, 15, 115],
  [180, 55, 120],
  [252, 137, 97],
  [252, 253, 191],
];

/** 256 colours, red, green, blue bytes each, spread evenly over the stops. */
export function buildPalette(stops: readonly (readonly [number, number, number])[] = PALETTE_STOPS): Uint8Array {
  const out = new Uint8Array(256 * 3);
  const last = stops.length - 1;
  for (let t = 0; t < 256; t++) {
    const p = (t / 255) * last;
    const k = Math.floor(p);
    const k1 = Math.min(last, k + 1);
    const f = p - k;
    for (let c = 0; c < 3; c++) {
      const v = Math.round(stops[k][c] + (stops[k1][c] - stops[k][c]) * f);
      out[t * 3 + c] = Math.min(255, Math.max(0, v));
    }
  }
  return out;
}

export const SPECTROGRAM_PALETTE: Uint8Array = buildPalette();

// The palette as whole pixels, fully opaque, in the byte order of the platform, so that the
// image takes one store per pixel.
const PALETTE_PIXELS: Uint32Array = (() => {
  const words = new Uint32Array(256);
  const bytes = new Uint8Array(words.buffer);
  for (let v = 0; v < 256; v++) {
    bytes.set(SPECTROGRAM_PALETTE.subarray(v * 3, v * 3 + 3), v * 4);
    bytes[v * 4 + 3] = 255;
  }
  return words;
})();

// The engine's own decoder where it has one: an hour's spectrogram is a few hundred kB of text.
const nativeFromBase64 = (Uint8Array as { fromBase64?: (text: string) => Uint8Array }).fromBase64;

/** Standard (RFC 4648) base64 to bytes. */
export function decodeBase64(text: string): Uint8Array {
  if (nativeFromBase64) {
    try {
      return nativeFromBase64(text);
    } catch {
      // Left to atob, which decides and reports as it always has.
    }
  }
  const bin = atob(text);
  const out = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
  return out;
}

/**
 * RGBA pixels of the spectrogram, `steps` wide and `bins` high: time left to right, the
 * lowest band in the bottom row. Bytes missing from a short answer read as level 0.
 */
export function spectrogramPixels(
  analysis: Pick<Analysis, 'steps' | 'bins' | 'spectrogram'>,
): Uint8ClampedArray<ArrayBuffer> {
  const { steps, bins } = analysis;
  const bytes = decodeBase64(analysis.spectrogram);
  const words = new Uint32Array(steps * bins);
  const have = bytes.length;
  for (let s = 0; s < steps; s++) {
    const from = s * bins;
    // Band b of this step lands in row bins - 1 - b.
    let o = (bins - 1) * steps + s;
    for (let b = 0; b < bins; b++, o -= steps) {
      const at = from + b;
      words[o] = PALETTE_PIXELS[at < have ? bytes[at] : 0];
    }
  }
  return new Uint8ClampedArray(words.buffer);
}

const TICK_STEPS = [0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 1800];

/** Seconds between axis labels: the first step at least 70 px wide. */
export function tickStep(duration: number, width: number): number {
  for (const step of TICK_STEPS) if ((step / duration) * width >= 70) return step;
  return 3600;
}

/** The picture's length: a duration that is not a positive number counts as 0. */
export function pictureDuration(duration: number): number {
  return Number.isFinite(duration) && duration > 0 ? duration : 0;
}

/** Seconds to pixels; a picture without length puts every time at its left edge. */
export function timeToX(t: number, duration: number, width: number): number {
  return duration > 0 ? (t / duration) * width : 0;
}

/** Pixels to seconds, held to the file. */
export function xToTime(x: number, duration: number, width: number): number {
  if (width <= 0) return 0;
  return Math.min(duration, Math.max(0, (x / width) * duration));
}

/** Where a cut handle's grip is centred: on the handle, but with the grip and its ring inside the picture. */
export function gripCentre(handleX: number, width: number): number {
  const half = GRIP_WIDTH / 2 + 1;
  return Math.max(half, Math.min(handleX, width - half));
}

/** The parts between 0, the points in their stored order, and the duration. */
export function partBounds(points: readonly number[], duration: number): [number, number][] {
  const bounds = [0, ...points, duration];
  const parts: [number, number][] = [];
  for (let i = 1; i < bounds.length; i++) parts.push([bounds[i - 1], bounds[i]]);
  return parts;
}

export interface PictureScene {
  width: number;
  duration: number;
  peaks: readonly number[];
  /** The offscreen spectrogram; none for an analysis without steps. */
  image: CanvasImageSource | null;
  mode: 'cut' | 'split';
  range: { start: number; end: number };
  markers: readonly number[];
  playhead: number;
  hover: number | null;
  dragging: boolean;
  accent: string;
  dim: string;
}

/** The drawing calls the picture uses (a subset of the 2D context, so tests can record it). */
export type PictureContext = Pick<
  CanvasRenderingContext2D,
  | 'drawImage'
  | 'fillRect'
  | 'fillText'
  | 'measureText'
  | 'beginPath'
  | 'moveTo'
  | 'lineTo'
  | 'arc'
  | 'fill'
  | 'stroke'
  | 'setLineDash'
  | 'fillStyle'
  | 'strokeStyle'
  | 'lineWidth'
  | 'font'
  | 'textAlign'
  | 'textBaseline'
  | 'imageSmoothingEnabled'
>;

/** Draws every layer, in order, onto a cleared context. */
export function drawPicture(ctx: PictureContext, scene: PictureScene): void {
  const duration = pictureDuration(scene.duration);
  const x = (t: number) => timeToX(t, duration, scene.width);
  drawSpectrogram(ctx, scene.image, scene.width);
  drawWaveform(ctx, scene.peaks, scene.width, scene.dim);
  drawTimeAxis(ctx, duration, scene.width, scene.dim);
  if (scene.mode === 'cut') drawCutMarks(ctx, scene.range, scene.width, scene.accent, x);
  else drawSplitMarks(ctx, scene.markers, duration, scene.accent, x);
  // The hover time would sit beside a mark being dragged, which shows its own place.
  if (scene.hover !== null && !scene.dragging) drawHoverTime(ctx, scene.hover, scene.width, x);
  // The playhead last, above everything.
  ctx.fillStyle = 'rgba(255,255,255,0.9)';
  ctx.fillRect(Math.round(x(scene.playhead)), 0, 1, AXIS_TOP);
}

/** Seconds to CSS pixels across the picture. */
type ToX = (t: number) => number;

/** The spectrogram, stretched over the width; none for an analysis without steps. */
function drawSpectrogram(ctx: PictureContext, image: CanvasImageSource | null, width: number): void {
  if (!image) return;
  ctx.imageSmoothingEnabled = true;
  ctx.drawImage(image, 0, 0, width, SPECTRUM_BOTTOM);
}

/** The waveform band, each pixel column showing the largest of its own peaks. */
function drawWaveform(ctx: PictureContext, peaks: readonly number[], width: number, dim: string): void {
  ctx.fillStyle = 'rgba(127,127,127,0.12)';
  ctx.fillRect(0, SPECTRUM_BOTTOM, width, WAVE_HEIGHT);
  ctx.fillStyle = dim;
  const d = peaks.length / width;
  const half = WAVE_HEIGHT / 2 - 2;
  for (let c = 0; c < width; c++) {
    const first = Math.floor(c * d);
    const last = Math.max(first + 1, Math.floor((c + 1) * d));
    let peak = 0;
    for (let i = first; i < last && i < peaks.length; i++) {
      const p = peaks[i];
      if (p > peak) peak = p;
    }
    const h = Math.max(1, peak * half);
    ctx.fillRect(c, WAVE_CENTRE - h, 1, 2 * h);
  }
}

/** Ticks and time labels at the foot, at least 70 px apart. */
function drawTimeAxis(ctx: PictureContext, duration: number, width: number, dim: string): void {
  ctx.fillStyle = dim;
  ctx.font = AXIS_FONT;
  ctx.textBaseline = 'top';
  ctx.textAlign = 'left';
  const step = tickStep(duration, width);
  const decimals = step < 1 ? 1 : 0;
  for (let k = 0; k * step <= duration; k++) {
    const t = k * step;
    const tx = Math.floor(timeToX(t, duration, width) + 0.5);
    ctx.fillRect(tx, AXIS_TOP, 1, 4);
    ctx.fillText(formatTime(t, decimals), tx + 3, AXIS_TOP + 5);
  }
}

/** The cut range: what is left out darkened, then the two handles with their grips. */
function drawCutMarks(ctx: PictureContext, range: { start: number; end: number }, width: number, accent: string, x: ToX): void {
  const xs = x(range.start);
  const xe = x(range.end);
  ctx.fillStyle = 'rgba(0,0,0,0.55)';
  ctx.fillRect(0, 0, xs, AXIS_TOP);
  ctx.fillRect(xe, 0, width - xe, AXIS_TOP);
  for (const t of [range.start, range.end]) {
    // The line stays whole inside the picture at the file's ends.
    const hx = Math.min(Math.max(Math.round(x(t)), 1), width - 1);
    ctx.fillStyle = accent;
    ctx.fillRect(hx - 1, 0, 2, AXIS_TOP);
    // The grip: a ringed bar with two notches, so it reads as something to take hold of.
    const gx = Math.round(gripCentre(x(t), width)) - GRIP_WIDTH / 2;
    ctx.fillStyle = '#fff';
    ctx.fillRect(gx - 1, GRIP_TOP - 1, GRIP_WIDTH + 2, GRIP_HEIGHT + 2);
    ctx.fillStyle = accent;
    ctx.fillRect(gx, GRIP_TOP, GRIP_WIDTH, GRIP_HEIGHT);
    ctx.fillStyle = 'rgba(255,255,255,0.85)';
    ctx.fillRect(gx + GRIP_WIDTH / 2 - 2, GRIP_TOP + 8, 1, GRIP_HEIGHT - 16);
    ctx.fillRect(gx + GRIP_WIDTH / 2 + 1, GRIP_TOP + 8, 1, GRIP_HEIGHT - 16);
  }
}

/** The split: every other part lightened, part numbers, then the points. */
function drawSplitMarks(ctx: PictureContext, markers: readonly number[], duration: number, accent: string, x: ToX): void {
  partBounds(markers, duration).forEach(([left, right], i) => {
    const a = x(left);
    const b = x(right);
    if (i % 2 === 1) {
      ctx.fillStyle = 'rgba(255,255,255,0.10)';
      ctx.fillRect(a, 0, b - a, AXIS_TOP);
    }
    if (markers.length > 0 && b - a > 22) {
      ctx.fillStyle = 'rgba(0,0,0,0.55)';
      ctx.fillRect(a + 4, 164, 18, 16);
      ctx.fillStyle = '#fff';
      ctx.font = BADGE_FONT;
      ctx.textAlign = 'center';
      ctx.textBaseline = 'top';
      ctx.fillText(String(i + 1), a + 13, 166);
      ctx.textAlign = 'left';
    }
  });
  for (const p of markers) {
    const px = Math.round(x(p));
    ctx.fillStyle = accent;
    ctx.fillRect(px - 1, 0, 2, AXIS_TOP);
    ctx.beginPath();
    ctx.arc(px, 8, POINT_RADIUS, 0, Math.PI * 2);
    ctx.fill();
    ctx.strokeStyle = '#fff';
    ctx.lineWidth = 1.5;
    ctx.stroke();
  }
}

/** A dashed line at the time under the pointer, with its label kept inside the picture. */
function drawHoverTime(ctx: PictureContext, hover: number, width: number, x: ToX): void {
  const hx = Math.round(x(hover)) + 0.5;
  ctx.strokeStyle = 'rgba(255,255,255,0.6)';
  ctx.lineWidth = 1;
  ctx.setLineDash([3, 3]);
  ctx.beginPath();
  ctx.moveTo(hx, 0);
  ctx.lineTo(hx, AXIS_TOP);
  ctx.stroke();
  ctx.setLineDash([]);
  const label = formatTime(hover, 1);
  ctx.font = HOVER_FONT;
  ctx.textAlign = 'left';
  ctx.textBaseline = 'top';
  const boxWidth = ctx.measureText(label).width + 8;
  const left = Math.min(Math.max(hx - boxWidth / 2, 0), width - boxWidth);
  ctx.fillStyle = 'rgba(0,0,0,0.7)';
  ctx.fillRect(left, 204, boxWidth, 16);
  ctx.fillStyle = '#fff';
  ctx.fillText(label, left + 4, 206);
}
