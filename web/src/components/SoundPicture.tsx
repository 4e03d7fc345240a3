import { useLayoutEffect, useRef, useState, type KeyboardEvent } from 'react';
import type { Range } from '../lib/editor';
import { pictureDuration, timeToX } from '../lib/picture';
import type { Analysis } from '../lib/queue';
import { Icon } from './Icon';
import { useElementWidth, usePictureDrawing } from './usePictureDrawing';
import { usePicturePointer } from './usePicturePointer';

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

const LABELS = {
  split: 'Sound picture. Space plays, S splits, arrow keys move the playhead.',
  cut: 'Sound picture. Space plays, arrow keys move the playhead.',
} as const;

/** The sound picture of one file: drawn from its inputs, edited through its callbacks. */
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
  const width = useElementWidth(containerRef);
  const duration = pictureDuration(analysis.duration);
  const pointer = usePicturePointer(canvasRef, { mode, range, markers, duration, width, onRange, onMarkers, onSeek });
  usePictureDrawing(canvasRef, analysis, width, {
    mode,
    range,
    markers,
    playhead,
    hover: pointer.hover,
    dragging: pointer.dragging,
  });

  return (
    <div className="spectrogram" ref={containerRef}>
      <canvas
        ref={canvasRef}
        tabIndex={0}
        aria-label={LABELS[mode]}
        style={{ cursor: pointer.cursor }}
        {...pointer.handlers}
        onKeyDown={onKeyDown}
      />
      {mode === 'split' && canSplit && width > 0 && (
        <SplitHere x={timeToX(playhead, duration, width)} width={width} disabled={disabled} onSplit={() => onSplit(playhead)} />
      )}
    </div>
  );
}

const SPLIT_EDGE = 48;

/**
 * "Split here", over the picture at `x`: centred on the playhead but kept wholly inside the
 * picture, half its own width (at least 48 px) from either edge.
 */
function SplitHere({ x, width, disabled, onSplit }: { x: number; width: number; disabled: boolean; onSplit: () => void }) {
  const button = useRef<HTMLButtonElement>(null);
  const [half, setHalf] = useState(SPLIT_EDGE);
  useLayoutEffect(() => {
    const el = button.current;
    if (!el) return;
    const measure = () => {
      const w = el.offsetWidth;
      if (w > 0) setHalf(Math.max(SPLIT_EDGE, Math.ceil(w / 2) + 4));
    };
    measure();
    // Its width follows the style and the fonts, which change without a render here.
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, []);
  return (
    <button
      ref={button}
      type="button"
      className="split-here suggested"
      title="Split at the playhead (S)"
      disabled={disabled}
      style={{ left: `${Math.min(Math.max(x, half), width - half)}px` }}
      onClick={onSplit}
    >
      <Icon name="cut" />
      Split here
    </button>
  );
}
