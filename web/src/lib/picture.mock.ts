// Stand-ins for tests of the sound picture: a 2D context that records what is drawn instead of
// painting, and the pointer event that jsdom lacks.

import type { PictureContext } from './picture';

/** A 2D context that records what is drawn, with the fill colour and font of the moment. */
export function recordingContext() {
  const rects: { x: number; y: number; w: number; h: number; fill: string }[] = [];
  const texts: { text: string; x: number; y: number; fill: string; font: string; align: string }[] = [];
  const calls: string[] = [];
  const ctx = {
    fillStyle: '',
    strokeStyle: '',
    lineWidth: 1,
    font: '',
    textAlign: 'start',
    textBaseline: 'alphabetic',
    imageSmoothingEnabled: false,
    drawImage: (...args: unknown[]) => calls.push(`drawImage ${args.slice(1).join(',')}`),
    fillRect(x: number, y: number, w: number, h: number) {
      rects.push({ x, y, w, h, fill: String(this.fillStyle) });
    },
    fillText(text: string, x: number, y: number) {
      texts.push({ text, x, y, fill: String(this.fillStyle), font: this.font, align: this.textAlign });
    },
    measureText: (text: string) => ({ width: text.length * 6 }) as TextMetrics,
    beginPath: () => calls.push('beginPath'),
    moveTo: (x: number, y: number) => calls.push(`moveTo ${x},${y}`),
    lineTo: (x: number, y: number) => calls.push(`lineTo ${x},${y}`),
    arc: (x: number, y: number, r: number) => calls.push(`arc ${x},${y},${r}`),
    fill: () => calls.push('fill'),
    stroke: () => calls.push('stroke'),
    setLineDash: (d: number[]) => calls.push(`dash ${d.join(',')}`),
    // Used by the component around the drawing: the pixel-ratio scale and the bitmap.
    scale: (x: number, y: number) => calls.push(`scale ${x},${y}`),
    putImageData: () => calls.push('putImageData'),
  };
  return { ctx: ctx as unknown as PictureContext, rects, texts, calls };
}

/** jsdom has no pointer events; a mouse event carrying a pointer id serves. */
export class FakePointerEvent extends MouseEvent {
  pointerId: number;
  constructor(type: string, init: PointerEventInit = {}) {
    super(type, init);
    this.pointerId = init.pointerId ?? 1;
  }
}
