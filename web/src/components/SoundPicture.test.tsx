import { act, fireEvent, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakePointerEvent, recordingContext } from '../lib/picture.mock';
import { GRIP_HEIGHT, GRIP_WIDTH } from '../lib/picture';
import type { Analysis } from '../lib/queue';
import { SoundPicture, type SoundPictureProps } from './SoundPicture';

type Recording = ReturnType<typeof recordingContext>;

const analysis: Analysis = {
  duration: 30,
  steps: 2,
  bins: 2,
  step_seconds: 0.008,
  spectrogram: btoa('\0\x40\x80\xff'),
  peaks: [0.5, 1],
};

let width = 700;
let canvases: Recording[] = [];
let bitmaps: Recording[] = [];

class FakeImageData {
  constructor(
    public data: Uint8ClampedArray,
    public width: number,
    public height: number,
  ) {}
}

beforeEach(() => {
  width = 700;
  canvases = [];
  bitmaps = [];
  vi.stubGlobal('ImageData', FakeImageData);
  vi.stubGlobal('PointerEvent', FakePointerEvent);
  // The visible canvas is in the document; the offscreen bitmap is not.
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(function (this: HTMLCanvasElement) {
    const r = recordingContext();
    (this.isConnected ? canvases : bitmaps).push(r);
    return r.ctx as unknown as CanvasRenderingContext2D;
  });
  Object.defineProperty(HTMLElement.prototype, 'clientWidth', { configurable: true, get: () => width });
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  delete (HTMLElement.prototype as { clientWidth?: number }).clientWidth;
});

function props(over: Partial<SoundPictureProps> = {}): SoundPictureProps {
  return {
    analysis,
    mode: 'cut',
    range: { start: 10, end: 20 },
    markers: [],
    playhead: 0,
    onRange: () => undefined,
    onMarkers: () => undefined,
    onSeek: () => undefined,
    onSplit: () => undefined,
    canSplit: false,
    disabled: false,
    ...over,
  };
}

const last = () => canvases.at(-1)!;

describe('SoundPicture', () => {
  it('sizes the pixel buffer by the device pixel ratio and draws in CSS pixels', () => {
    vi.stubGlobal('devicePixelRatio', 2);
    render(<SoundPicture {...props()} />);
    const canvas = document.querySelector('canvas')!;
    expect([canvas.width, canvas.height]).toEqual([1400, 480]);
    expect(last().calls).toContain('scale 2,2');
    // The waveform band still spans 700 CSS pixels.
    expect(last().rects).toContainEqual({ x: 0, y: 186, w: 700, h: 36, fill: 'rgba(127,127,127,0.12)' });
  });

  it('builds the spectrogram bitmap once per analysis, not on every redraw', () => {
    const { rerender } = render(<SoundPicture {...props()} />);
    rerender(<SoundPicture {...props({ playhead: 3 })} />);
    rerender(<SoundPicture {...props({ playhead: 4, range: { start: 1, end: 2 } })} />);
    expect(bitmaps).toHaveLength(1);
    expect(bitmaps[0].calls).toEqual(['putImageData']);
    expect(canvases.length).toBeGreaterThanOrEqual(3);
    expect(last().calls.filter((c) => c.startsWith('drawImage'))).toEqual(['drawImage 0,0,700,186']);

    rerender(<SoundPicture {...props({ analysis: { ...analysis } })} />);
    expect(bitmaps).toHaveLength(2);
  });

  it('survives an analysis with no steps, drawing the rest', () => {
    render(<SoundPicture {...props({ analysis: { ...analysis, steps: 0, spectrogram: '', peaks: [] } })} />);
    expect(bitmaps).toHaveLength(0);
    expect(last().calls.some((c) => c.startsWith('drawImage'))).toBe(false);
    expect(last().rects.some((r) => r.fill === 'rgba(255,255,255,0.9)')).toBe(true);
  });

  it('draws nothing while the width is 0', () => {
    width = 0;
    render(<SoundPicture {...props()} />);
    expect(canvases).toHaveLength(0);
  });

  it('takes the accent from the appearance, with a fallback when it is empty', () => {
    const { rerender } = render(<SoundPicture {...props()} />);
    expect(last().rects.find((r) => r.w === GRIP_WIDTH && r.h === GRIP_HEIGHT)?.fill).toBe('#7c6cff');
    document.querySelector('canvas')!.style.setProperty('--adw-accent', ' #123456');
    rerender(<SoundPicture {...props({ playhead: 1 })} />);
    expect(last().rects.find((r) => r.w === GRIP_WIDTH && r.h === GRIP_HEIGHT)?.fill).toBe('#123456');
  });

  it('redraws in the new accent as soon as the appearance changes, with nothing else changed', async () => {
    render(<SoundPicture {...props()} />);
    const drawn = canvases.length;
    document.querySelector('canvas')!.style.setProperty('--adw-accent', '#c2366e');
    await act(async () => document.documentElement.setAttribute('data-accent', 'pink'));
    expect(canvases.length).toBe(drawn + 1);
    expect(last().rects.find((r) => r.w === GRIP_WIDTH && r.h === GRIP_HEIGHT)?.fill).toBe('#c2366e');
    await act(async () => document.documentElement.setAttribute('data-scheme', 'dark'));
    expect(canvases.length).toBe(drawn + 2);
    document.documentElement.removeAttribute('data-accent');
    document.documentElement.removeAttribute('data-scheme');
  });

  it('shows the hover time off the marks and clears it when the pointer leaves', () => {
    render(<SoundPicture {...props()} />);
    const canvas = document.querySelector('canvas')!;
    const hoverLabel = () => last().texts.find((t) => t.font === '11px system-ui, sans-serif')?.text;
    fireEvent.pointerMove(canvas, { clientX: 350 });
    expect(hoverLabel()).toBe('0:15.0');
    fireEvent.pointerMove(canvas, { clientX: 233 }); // on the start handle
    expect(hoverLabel()).toBeUndefined();
    fireEvent.pointerMove(canvas, { clientX: 600 });
    expect(hoverLabel()).toBe('0:25.7');
    fireEvent.pointerLeave(canvas);
    expect(hoverLabel()).toBeUndefined();
  });
});
