import { describe, expect, it } from 'vitest';
import {
  AXIS_TOP,
  GRIP_HEIGHT,
  GRIP_TOP,
  GRIP_WIDTH,
  SPECTROGRAM_PALETTE,
  drawPicture,
  spectrogramPixels,
  tickStep,
  type PictureScene,
} from './picture';
import { recordingContext } from './picture.mock';

function scene(over: Partial<PictureScene>): PictureScene {
  return {
    width: 600,
    duration: 30,
    peaks: [],
    image: null,
    mode: 'split',
    range: { start: 0, end: 30 },
    markers: [],
    playhead: 0,
    hover: null,
    dragging: false,
    accent: '#accent',
    dim: '#dim',
    ...over,
  };
}

describe('palette', () => {
  it.each([
    [0, [8, 6, 30]],
    [64, [70, 15, 115]],
    [128, [181, 56, 120]],
    [192, [252, 138, 98]],
    [255, [252, 253, 191]],
  ])('entry %s is %j', (i, rgb) => {
    expect([...SPECTROGRAM_PALETTE.slice(i * 3, i * 3 + 3)]).toEqual(rgb);
  });
});

describe('spectrogramPixels', () => {
  it('puts time left to right and the lowest band in the bottom row, fully opaque', () => {
    // Two steps of three bands: step 0 = [0, 64, 255], step 1 = [128, 0, 0].
    const bytes = String.fromCharCode(0, 64, 255, 128, 0, 0);
    const px = spectrogramPixels({ steps: 2, bins: 3, spectrogram: btoa(bytes) });
    const at = (col: number, row: number) => [...px.slice((row * 2 + col) * 4, (row * 2 + col) * 4 + 4)];
    expect(at(0, 2)).toEqual([8, 6, 30, 255]); // step 0, band 0
    expect(at(0, 1)).toEqual([70, 15, 115, 255]); // step 0, band 1
    expect(at(0, 0)).toEqual([252, 253, 191, 255]); // step 0, band 2 (top row)
    expect(at(1, 2)).toEqual([181, 56, 120, 255]); // step 1, band 0
  });

  it('reads the bytes missing from a short answer as level 0', () => {
    // Three steps of two bands, but only the first step and a half arrived.
    const px = spectrogramPixels({ steps: 3, bins: 2, spectrogram: btoa(String.fromCharCode(255, 255, 255)) });
    const column = (col: number) => [0, 1].map((row) => px[(row * 3 + col) * 4]);
    expect([column(0), column(1), column(2)]).toEqual([
      [252, 252],
      [8, 252],
      [8, 8],
    ]);
    expect(px.length).toBe(3 * 2 * 4);
  });
});

describe('tickStep', () => {
  it.each([
    [3, 700, 0.5],
    [3600, 700, 600],
    [36000, 700, 3600],
    [60, 700, 10],
  ])('%s s over %s px steps by %s s', (d, w, step) => {
    expect(tickStep(d, w)).toBe(step);
  });
});

describe('drawPicture', () => {
  it('labels a 3 s axis every 0.5 s with one decimal, up to and including the end', () => {
    const { ctx, texts, rects } = recordingContext();
    drawPicture(ctx, scene({ width: 700, duration: 3 }));
    const labels = texts.filter((t) => t.y === 227);
    expect(labels.map((t) => t.text)).toEqual(['0:00.0', '0:00.5', '0:01.0', '0:01.5', '0:02.0', '0:02.5', '0:03.0']);
    expect(labels.map((t) => t.x)).toEqual([3, 120, 236, 353, 470, 586, 703]);
    expect(rects.filter((r) => r.y === AXIS_TOP && r.h === 4).map((r) => r.x)).toEqual([0, 117, 233, 350, 467, 583, 700]);
  });

  it('labels a ten-hour axis in whole minutes every hour', () => {
    const { ctx, texts } = recordingContext();
    drawPicture(ctx, scene({ width: 700, duration: 36000 }));
    const labels = texts.filter((t) => t.y === 227).map((t) => t.text);
    expect(labels[0]).toBe('0:00');
    expect(labels[1]).toBe('60:00');
    expect(labels.at(-1)).toBe('600:00');
    expect(labels).toHaveLength(11);
  });

  it('draws a waveform column per pixel from the largest of its peaks', () => {
    const { ctx, rects } = recordingContext();
    // 10 peaks over 5 columns: two each; a silent file is a 2 px line, a full peak 32 px.
    const peaks = [0, 0, 1, 0.25, 0.5, 0, 0, 0, 0, 0];
    drawPicture(ctx, scene({ width: 5, duration: 1, peaks }));
    const wave = rects.filter((r) => r.fill === '#dim' && r.w === 1 && r.y < AXIS_TOP);
    expect(wave.map((r) => [r.x, r.y, r.h])).toEqual([
      [0, 203, 2],
      [1, 188, 32],
      [2, 196, 16],
      [3, 203, 2],
      [4, 203, 2],
    ]);
  });

  it('repeats a peak over neighbouring columns when there are fewer peaks than columns', () => {
    const { ctx, rects } = recordingContext();
    drawPicture(ctx, scene({ width: 700, duration: 1, peaks: Array.from({ length: 100 }, (_, i) => (i === 1 ? 1 : 0)) }));
    const tall = rects.filter((r) => r.fill === '#dim' && r.w === 1 && r.h === 32).map((r) => r.x);
    expect(tall).toEqual([7, 8, 9, 10, 11, 12, 13]);
  });

  it('darkens outside the cut range and draws both handles in the accent colour', () => {
    const { ctx, rects } = recordingContext();
    drawPicture(ctx, scene({ mode: 'cut', range: { start: 10, end: 20 } }));
    const shade = rects.filter((r) => r.fill === 'rgba(0,0,0,0.55)');
    expect(shade).toEqual([
      { x: 0, y: 0, w: 200, h: AXIS_TOP, fill: 'rgba(0,0,0,0.55)' },
      { x: 400, y: 0, w: 200, h: AXIS_TOP, fill: 'rgba(0,0,0,0.55)' },
    ]);
    const accent = rects.filter((r) => r.fill === '#accent').map((r) => [r.x, r.y, r.w, r.h]);
    expect(accent).toEqual([
      [199, 0, 2, AXIS_TOP],
      [194, GRIP_TOP, GRIP_WIDTH, GRIP_HEIGHT],
      [399, 0, 2, AXIS_TOP],
      [394, GRIP_TOP, GRIP_WIDTH, GRIP_HEIGHT],
    ]);
  });

  it('draws the handles and their grips wholly inside the picture at the file ends', () => {
    const { ctx, rects } = recordingContext();
    drawPicture(ctx, scene({ mode: 'cut', range: { start: 0, end: 30 } }));
    const marks = rects.filter((r) => r.fill === '#accent' || r.fill === '#fff');
    expect(marks.map((r) => [r.x, r.w])).toEqual([
      [0, 2],
      [0, GRIP_WIDTH + 2],
      [1, GRIP_WIDTH],
      [598, 2],
      [586, GRIP_WIDTH + 2],
      [587, GRIP_WIDTH],
    ]);
    // Clear of the rounded corners, top and bottom.
    for (const r of marks.filter((m) => m.h === GRIP_HEIGHT)) expect(r.y).toBeGreaterThan(20);
  });

  it('lightens every second part, numbers the parts and rings each point', () => {
    const { ctx, rects, texts, calls } = recordingContext();
    drawPicture(ctx, scene({ markers: [10, 20] }));
    expect(rects.filter((r) => r.fill === 'rgba(255,255,255,0.10)')).toEqual([
      { x: 200, y: 0, w: 200, h: AXIS_TOP, fill: 'rgba(255,255,255,0.10)' },
    ]);
    const badges = texts.filter((t) => t.font.startsWith('bold'));
    expect(badges.map((t) => [t.text, t.x, t.y, t.align, t.fill])).toEqual([
      ['1', 13, 166, 'center', '#fff'],
      ['2', 213, 166, 'center', '#fff'],
      ['3', 413, 166, 'center', '#fff'],
    ]);
    expect(calls.filter((c) => c.startsWith('arc'))).toEqual(['arc 200,8,6', 'arc 400,8,6']);
  });

  it('gives no badge without points or to a part of 22 px, and one to a part of 23 px', () => {
    const none = recordingContext();
    drawPicture(none.ctx, scene({}));
    expect(none.texts.filter((t) => t.font.startsWith('bold'))).toEqual([]);
    expect(none.rects.filter((r) => r.fill === 'rgba(255,255,255,0.10)')).toEqual([]);

    const narrow = recordingContext();
    // 600 px over 600 s: a point at 22 s leaves a first part of 22 px; at 23 s one of 23 px.
    drawPicture(narrow.ctx, scene({ duration: 600, markers: [22, 45] }));
    expect(narrow.texts.filter((t) => t.font.startsWith('bold')).map((t) => t.text)).toEqual(['2', '3']);
    const wide = recordingContext();
    drawPicture(wide.ctx, scene({ duration: 600, markers: [23] }));
    expect(wide.texts.filter((t) => t.font.startsWith('bold')).map((t) => t.text)).toEqual(['1', '2']);
  });

  it('keeps the hover label inside the picture and hides it while dragging', () => {
    const label = (hover: number, dragging = false) => {
      const r = recordingContext();
      drawPicture(r.ctx, scene({ hover, dragging }));
      return r.rects.find((x) => x.fill === 'rgba(0,0,0,0.7)');
    };
    // "0:00.0" is 6 characters: 36 px of text, a box of 44.
    expect(label(0)).toMatchObject({ x: 0, y: 204, w: 44, h: 16 });
    expect(label(30)).toMatchObject({ x: 556, w: 44 });
    expect(label(15)).toMatchObject({ x: 300.5 - 22 });
    expect(label(15, true)).toBeUndefined();
  });

  it('draws the playhead last, above everything', () => {
    const { ctx, rects } = recordingContext();
    drawPicture(ctx, scene({ mode: 'cut', playhead: 7.5, hover: 3 }));
    expect(rects.at(-1)).toEqual({ x: 150, y: 0, w: 1, h: AXIS_TOP, fill: 'rgba(255,255,255,0.9)' });
  });

  it('stretches the spectrogram over the top 186 rows', () => {
    const { ctx, calls } = recordingContext();
    drawPicture(ctx, scene({ image: {} as CanvasImageSource }));
    expect(calls[0]).toBe('drawImage 0,0,600,186');
    expect(ctx.imageSmoothingEnabled).toBe(true);
  });
});
