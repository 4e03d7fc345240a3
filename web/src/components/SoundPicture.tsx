import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type KeyboardEvent,
  type MouseEvent,
  type PointerEvent,
} from 'react';
import { addPoint, canSplitAt, hitTest, moveEnd, moveStart, movePoint, sortPoints, type Mark, type Range } from '../lib/editor';
import {
  FALLBACK_ACCENT,
  FALLBACK_DIM,
  PICTURE_HEIGHT,
  PLAIN_CANVAS,
  drawPicture,
  pictureDuration,
  spectrogramPixels,
  timeToX,
  xToTime,
} from '../lib/picture';
import type { Analysis } from '../lib/queue';
import { Icon } from './Icon';

export interface SoundPictureProps {
  analysis: Analysis;
  mode: 'cut' | 'split';
  /** The cut range; 0 and the duration under split. */
  range: Range;
  /** The split points in their stored order; empty under cut. */
  markers: readonly number[];
  playhead: number;
  /** A new cut range (unrounded; the editor rounds and writes it). */
  onRange: (range: Range) => void;
  /** New split points (the editor rounds and writes them). */
  onMarkers: (points: number[]) => void;
  onSeek: (t: number) => void;
  /** Add a point at t, when the gap rules allow it. */
  onSplit: (t: number) => void;
  canSplit: boolean;
  disabled: boolean;
  /** Key presses on the focused picture; the editor owns the key rules. */
  onKeyDown?: (e: KeyboardEvent<HTMLCanvasElement>) => void;
}

/** The spectrogram as an offscreen bitmap, `steps` × `bins`; none when there is nothing to show. */
function buildImage(analysis: Analysis): HTMLCanvasElement | null {
  const { steps, bins } = analysis;
  if (!(steps > 0 && bins > 0) || typeof ImageData === 'undefined') return null;
  let pixels: Uint8ClampedArray<ArrayBuffer>;
  try {
    pixels = spectrogramPixels(analysis);
  } catch {
    return null; // Not base64: the bare background stands in.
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

const SPLIT_EDGE = 48;

const LABELS = {
  split: 'Sound picture. Space plays, S splits, arrow keys move the playhead.',
  cut: 'Sound picture. Space plays, arrow keys move the playhead.',
} as const;

export function SoundPicture({
  analysis,
  mode,
  range,
  markers,
  playhead,
  onRange,
  onMarkers,
  onSeek,
  onSplit,
  canSplit,
  disabled,
  onKeyDown,
}: SoundPictureProps) {
  const containerRef = useRef<HTMLDivElement>(null);
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const [width, setWidth] = useState(0);
  const [hover, setHover] = useState<number | null>(null);
  const [cursor, setCursor] = useState('pointer');
  // The mark being dragged: a ref for the pointer handlers, state for the redraw.
  const dragRef = useRef<Mark | null>(null);
  const [dragging, setDragging] = useState(false);

  const appearance = useAppearanceVersion();
  const duration = pictureDuration(analysis.duration);
  const image = useMemo(() => buildImage(analysis), [analysis]);

  useLayoutEffect(() => {
    const el = containerRef.current;
    if (!el) return;
    setWidth(el.clientWidth);
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(() => setWidth(el.clientWidth));
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  // The range is read by its two ends so a new object with the same values does not redraw.
  const { start: rangeStart, end: rangeEnd } = range;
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
  }, [image, width, mode, rangeStart, rangeEnd, markers, playhead, duration, analysis.peaks, hover, dragging, appearance]);

  const pointerX = (e: { clientX: number }) => {
    const rect = canvasRef.current!.getBoundingClientRect();
    return e.clientX - rect.left;
  };
  const markAt = (x: number) => hitTest(x, mode, range, markers, duration, width);

  const onPointerDown = (e: PointerEvent<HTMLCanvasElement>) => {
    if (e.button !== 0) return;
    const x = pointerX(e);
    const mark = markAt(x);
    if (!mark) {
      onSeek(xToTime(x, duration, width));
      return;
    }
    dragRef.current = mark;
    setDragging(true);
    try {
      e.currentTarget.setPointerCapture(e.pointerId);
    } catch {
      // No live pointer to capture (a synthetic press); the drag still works inside the picture.
    }
  };

  const onPointerMove = (e: PointerEvent<HTMLCanvasElement>) => {
    const x = pointerX(e);
    const drag = dragRef.current;
    if (!drag) {
      const over = markAt(x) !== null;
      setCursor(over ? 'col-resize' : 'pointer');
      setHover(over ? null : xToTime(x, duration, width));
      return;
    }
    const t = xToTime(x, duration, width);
    if (drag.kind === 'start') onRange(moveStart(range, t));
    else if (drag.kind === 'end') onRange(moveEnd(range, t));
    else onMarkers(movePoint(markers, drag.index, t, duration));
  };

  const endDrag = (e: PointerEvent<HTMLCanvasElement>) => {
    if (!dragRef.current) return;
    dragRef.current = null;
    setDragging(false);
    try {
      e.currentTarget.releasePointerCapture(e.pointerId);
    } catch {
      // Already released.
    }
    // A drag keeps the points in order and apart; writing them sorted once more costs nothing.
    if (mode === 'split') onMarkers(sortPoints(markers));
  };

  const onDoubleClick = (e: MouseEvent<HTMLCanvasElement>) => {
    if (mode !== 'split') return;
    // The same gap rule as S, but also during a run: like a drag, it only edits the next run.
    const t = xToTime(pointerX(e), duration, width);
    if (canSplitAt(t, markers, duration)) onMarkers(addPoint(markers, t));
  };

  const clearHover = useCallback(() => setHover(null), []);

  // The button is centred on the playhead but kept wholly inside the picture: half its own
  // width (at least 48 px) from either edge.
  const splitButton = useRef<HTMLButtonElement>(null);
  const [splitHalf, setSplitHalf] = useState(SPLIT_EDGE);
  const showSplit = mode === 'split' && canSplit && width > 0;
  useLayoutEffect(() => {
    const button = splitButton.current;
    if (!button) return;
    const measure = () => {
      const w = button.offsetWidth;
      if (w > 0) setSplitHalf(Math.max(SPLIT_EDGE, Math.ceil(w / 2) + 4));
    };
    measure();
    // Its width follows the style and the fonts, which change without a render here.
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(measure);
    observer.observe(button);
    return () => observer.disconnect();
  }, [showSplit]);
  const splitLeft = Math.min(Math.max(timeToX(playhead, duration, width), splitHalf), width - splitHalf);

  return (
    <div className="spectrogram" ref={containerRef}>
      <canvas
        ref={canvasRef}
        tabIndex={0}
        aria-label={LABELS[mode]}
        style={{ cursor }}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={endDrag}
        onPointerCancel={endDrag}
        onPointerLeave={clearHover}
        onDoubleClick={onDoubleClick}
        onKeyDown={onKeyDown}
      />
      {showSplit && (
        <button
          ref={splitButton}
          type="button"
          className="split-here suggested"
          title="Split at the playhead (S)"
          disabled={disabled}
          style={{ left: `${splitLeft}px` }}
          onClick={() => onSplit(playhead)}
        >
          <Icon name="cut" />
          Split here
        </button>
      )}
    </div>
  );
}
