// Drawing the sound picture onto its canvas: the spectrogram bitmap built once per analysis,
// the canvas sized to its container and the device's pixel ratio, and a redraw whenever what
// it shows or the appearance changes. The layers themselves are lib/picture.ts.

import { useEffect, useLayoutEffect, useMemo, useState, type RefObject } from 'react';
import type { Range } from '../lib/editor';
import {
  FALLBACK_ACCENT,
  FALLBACK_DIM,
  PICTURE_HEIGHT,
  PLAIN_CANVAS,
  drawPicture,
  pictureDuration,
  spectrogramPixels,
} from '../lib/picture';
import type { Analysis } from '../lib/queue';

/** What the picture shows besides its analysis. */
export interface PictureView {
  mode: 'cut' | 'split';
  range: Range;
  markers: readonly number[];
  playhead: number;
  hover: number | null;
  dragging: boolean;
}

/** The spectrogram as an offscreen bitmap, `steps` × `bins`; none when there is nothing to show. */
function buildImage(analysis: Analysis): HTMLCanvasElement | null {
  const { steps, bins } = analysis;
  if (!(steps > 0 && bins > 0) || typeof ImageData === 'undefined') return null;
  let pixels: Uint8ClampedArray<ArrayBuffer>;
  try {
    pixels = spectrogramPixels(analysis);
  } catch {
    // Not base64, which the back end never sends: the bare background stands in, and the
    // waveform, the axis and every mark still show.
    return null;
  }
  const bitmap = document.createElement('canvas');
  bitmap.width = steps;
  bitmap.height = bins;
  const ctx = bitmap.getContext('2d', PLAIN_CANVAS);
  if (!ctx) return null;
  ctx.putImageData(new ImageData(pixels, steps, bins), 0, 0);
  return bitmap;
}

function themeColour(style: CSSStyleDeclaration, name: string, fallback: string): string {
  return style.getPropertyValue(name).trim() || fallback;
}

const APPEARANCE_ATTRIBUTES = ['data-style', 'data-scheme', 'data-theme', 'data-accent'];

/**
 * A number that changes whenever the appearance on the root element changes. The picture's
 * colours come from computed style, which nothing else would prompt it to read again.
 */
function useAppearanceVersion(): number {
  const [version, setVersion] = useState(0);
  useEffect(() => {
    if (typeof MutationObserver === 'undefined') return;
    const observer = new MutationObserver(() => setVersion((v) => v + 1));
    observer.observe(document.documentElement, { attributes: true, attributeFilter: APPEARANCE_ATTRIBUTES });
    return () => observer.disconnect();
  }, []);
  return version;
}

/** An element's width in whole CSS pixels, followed as it changes; 0 until measured. */
export function useElementWidth(ref: RefObject<HTMLElement | null>): number {
  const [width, setWidth] = useState(0);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    setWidth(el.clientWidth);
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(() => setWidth(el.clientWidth));
    observer.observe(el);
    return () => observer.disconnect();
  }, [ref]);
  return width;
}

/** Keeps the canvas showing the analysis and the view at `width` CSS pixels; nothing while it is 0. */
export function usePictureDrawing(
  canvasRef: RefObject<HTMLCanvasElement | null>,
  analysis: Analysis,
  width: number,
  view: PictureView,
): void {
  const appearance = useAppearanceVersion();
  const duration = pictureDuration(analysis.duration);
  const image = useMemo(() => buildImage(analysis), [analysis]);
  const { mode, markers, playhead, hover, dragging } = view;
  // The range is read by its two ends so a new object with the same values does not redraw.
  const { start: rangeStart, end: rangeEnd } = view.range;
  useEffect(() => {
    const canvas = canvasRef.current;
    if (!canvas || width <= 0) return;
    const ratio = window.devicePixelRatio || 1;
    // Setting the size clears the buffer, so every redraw starts from transparent.
    canvas.width = Math.floor(width * ratio);
    canvas.height = Math.floor(PICTURE_HEIGHT * ratio);
    const ctx = canvas.getContext('2d', PLAIN_CANVAS);
    if (!ctx) return;
    ctx.scale(ratio, ratio);
    const style = getComputedStyle(canvas);
    drawPicture(ctx, {
      width,
      duration,
      peaks: analysis.peaks,
      image,
      mode,
      range: { start: rangeStart, end: rangeEnd },
      markers,
      playhead,
      hover,
      dragging,
      accent: themeColour(style, '--adw-accent', FALLBACK_ACCENT),
      dim: themeColour(style, '--adw-dim-fg', FALLBACK_DIM),
    });
  }, [canvasRef, image, width, mode, rangeStart, rangeEnd, markers, playhead, duration, analysis.peaks, hover, dragging, appearance]);
}
