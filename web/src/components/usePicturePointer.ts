// The pointer rules of the sound picture: what a press takes (a mark to drag, or else a seek),
// what a drag writes, the hover time and cursor, and a double-click's new split point. The
// limits of every value written are lib/editor.ts.

import { useRef, useState, type MouseEvent, type PointerEvent, type RefObject } from 'react';
import { addPoint, canSplitAt, hitTest, moveEnd, moveStart, movePoint, sortPoints, type Mark, type Range } from '../lib/editor';
import { xToTime } from '../lib/picture';

export interface PicturePointerInput {
  mode: 'cut' | 'split';
  range: Range;
  markers: readonly number[];
  duration: number;
  width: number;
  onRange: (range: Range) => void;
  onMarkers: (points: number[]) => void;
  onSeek: (t: number) => void;
}

export function usePicturePointer(canvasRef: RefObject<HTMLCanvasElement | null>, input: PicturePointerInput) {
  const { mode, range, markers, duration, width, onRange, onMarkers, onSeek } = input;
  const [hover, setHover] = useState<number | null>(null);
  const [cursor, setCursor] = useState('pointer');
  // The mark being dragged: a ref for the pointer handlers, state for the redraw.
  const dragRef = useRef<Mark | null>(null);
  const [dragging, setDragging] = useState(false);

  const pointerX = (e: { clientX: number }) => e.clientX - canvasRef.current!.getBoundingClientRect().left;
  const timeAt = (x: number) => xToTime(x, duration, width);
  const markAt = (x: number) => hitTest(x, mode, range, markers, duration, width);

  const onPointerDown = (e: PointerEvent<HTMLCanvasElement>) => {
    if (e.button !== 0) return;
    const x = pointerX(e);
    const mark = markAt(x);
    if (!mark) {
      onSeek(timeAt(x));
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
      setHover(over ? null : timeAt(x));
      return;
    }
    const t = timeAt(x);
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
      // Already released: the pointer went away with the press.
    }
    // A drag keeps the points in order and apart; writing them sorted once more costs nothing.
    if (mode === 'split') onMarkers(sortPoints(markers));
  };

  const onDoubleClick = (e: MouseEvent<HTMLCanvasElement>) => {
    if (mode !== 'split') return;
    // The same gap rule as S, but also during a run: like a drag, it only edits the next run.
    const t = timeAt(pointerX(e));
    if (canSplitAt(t, markers, duration)) onMarkers(addPoint(markers, t));
  };

  const handlers = {
    onPointerDown,
    onPointerMove,
    onPointerUp: endDrag,
    onPointerCancel: endDrag,
    onPointerLeave: () => setHover(null),
    onDoubleClick,
  };
  return { hover, cursor, dragging, handlers };
}
