import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { useState, type ReactElement } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakePointerEvent, recordingContext } from '../lib/picture.mock';
import type { Analysis, FileEntry } from '../lib/queue';
import type { Action } from '../lib/tools';

// The shell refuses read_audio here, so the editor plays through the local-file URL.
const readAudio = vi.hoisted(() =>
  vi.fn<(cmd: string, args: { path: string }) => Promise<unknown>>(() => Promise.reject('Not an audio file')),
);
vi.mock('../shellInterface', () => ({
  invoke: readAudio,
  convertFileSrc: (p: string) => `asset://localhost/${encodeURIComponent(p)}`,
}));

import { SoundEditor } from './SoundEditor';

const A: FileEntry = { id: 'a', path: '/music/a.wav', name: 'a.wav', status: 'waiting' };
const B: FileEntry = { id: 'b', path: '/music/b.wav', name: 'b.wav', status: 'waiting' };
const WIDTH = 300;

function analysis(duration: number): Analysis {
  return { duration, steps: 4, bins: 2, step_seconds: 0.008, spectrogram: btoa('\0\x40\x80\xff\0\0\0\0'), peaks: [0.1, 0.5, 1, 0] };
}

let frames: FrameRequestCallback[] = [];
let play: ReturnType<typeof vi.fn>;
let pause: ReturnType<typeof vi.fn>;
let capture: ReturnType<typeof vi.fn>;

beforeEach(() => {
  readAudio.mockClear();
  vi.stubGlobal('PointerEvent', FakePointerEvent);
  vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => frames.push(cb));
  vi.stubGlobal('cancelAnimationFrame', () => undefined);
  frames = [];
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(
    () => recordingContext().ctx as unknown as CanvasRenderingContext2D,
  );
  Object.defineProperty(HTMLElement.prototype, 'clientWidth', { configurable: true, get: () => WIDTH });
  play = vi.fn(() => Promise.resolve());
  pause = vi.fn();
  capture = vi.fn();
  Object.assign(HTMLMediaElement.prototype, { play, pause });
  Object.assign(HTMLElement.prototype, { setPointerCapture: capture, releasePointerCapture: vi.fn() });
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  delete (HTMLElement.prototype as { clientWidth?: number }).clientWidth;
});

function Harness(props: { initial: Action; duration?: number; disabled?: boolean; file?: FileEntry; log?: Action[] }) {
  const [action, setAction] = useState(props.initial);
  return (
    <SoundEditor
      file={props.file ?? A}
      analysis={analysis(props.duration ?? 30)}
      loading={false}
      error={null}
      action={action}
      onChange={(a) => {
        props.log?.push(a);
        setAction(a);
      }}
      disabled={props.disabled ?? false}
    />
  );
}

const flush = () => act(async () => undefined);
/** Renders and lets the playback URL arrive. */
async function mount(ui: ReactElement) {
  const r = render(ui);
  await flush();
  return r;
}
const canvas = () => document.querySelector('canvas')!;
const audio = () => document.querySelector('audio')!;
const timeText = () => document.querySelector('.time')!.textContent;
const press = (x: number) => {
  fireEvent.pointerDown(canvas(), { clientX: x, button: 0, pointerId: 1 });
  fireEvent.pointerUp(canvas(), { clientX: x, button: 0, pointerId: 1 });
};
const key = (k: string, shiftKey = false) => fireEvent.keyDown(canvas(), { key: k, shiftKey });
const runFrames = () =>
  act(() => {
    const due = frames;
    frames = [];
    for (const cb of due) cb(0);
  });

describe('SoundEditor waiting states', () => {
  const props = { analysis: null, loading: false, action: { kind: 'cut', start: 0 } as Action, onChange: () => undefined, disabled: false };

  it('asks for a file, shows a failed analysis, and shows reading while it loads', async () => {
    const { rerender } = render(<SoundEditor {...props} file={null} error={null} />);
    expect(screen.getByText('Cut')).toHaveProperty('className', 'section-label');
    expect(screen.getByText('Add a file and click it in the list to edit it.').className).toBe('subtitle');

    rerender(<SoundEditor {...props} file={A} error="ffmpeg was not found" />);
    expect(screen.getByText('Could not read this file: ffmpeg was not found').className).toBe('status-error');

    rerender(<SoundEditor {...props} action={{ kind: 'split', points: [] }} file={A} error={null} loading />);
    expect(screen.getByText('Split').className).toBe('section-label');
    const reading = screen.getByText('Reading a.wav\u2026');
    expect(reading.getAttribute('aria-busy')).toBe('true');
    expect(document.querySelector('canvas')).toBeNull();
    await flush();
  });
});

describe('SoundEditor under cut', () => {
  // Real typing: one input event per keystroke, each carrying its input type.
  const type = (field: HTMLInputElement, text: string) => {
    field.focus();
    fireEvent.input(field, { target: { value: '' }, inputType: 'deleteContentBackward' });
    let typed = '';
    for (const ch of text) {
      typed += ch;
      fireEvent.input(field, { target: { value: typed }, inputType: 'insertText' });
    }
  };
  const commits = {
    Enter: (f: HTMLInputElement) => fireEvent.keyDown(f, { key: 'Enter' }),
    blur: (f: HTMLInputElement) => act(() => f.blur()),
  };

  it.each([
    // [start before, field, typed, how committed, action written]
    [5, 'End', '12', 'Enter', { kind: 'cut', start: 5, end: 12 }],
    [3, 'End', '0.05', 'blur', { kind: 'cut', start: 3, end: 3.1 }],
    [0, 'Start', '50', 'Enter', { kind: 'cut', start: 29.9, end: 30 }],
    [3, 'End', '', 'blur', { kind: 'cut', start: 3, end: 3.1 }],
    [3, 'Start', '', 'Enter', { kind: 'cut', start: 0, end: 30 }],
  ] as const)('with Start %s, %s typed as "%s" applies on %s', async (start, name, typed, how, want) => {
    const log: Action[] = [];
    await mount(<Harness initial={{ kind: 'cut', start, end: 30 }} log={log} />);
    const field = screen.getByLabelText(name) as HTMLInputElement;
    type(field, typed);
    expect(log).toEqual([]); // nothing is clamped or written while typing
    expect(field.value).toBe(typed);
    commits[how](field);
    expect(log).toEqual([want]);
    expect(JSON.stringify(log[0])).toBe(JSON.stringify(want));
    expect(field.value).toBe(String(name === 'Start' ? want.start : want.end));
  });

  it('applies a spin-button step at once, and Escape drops what was typed', async () => {
    const log: Action[] = [];
    await mount(<Harness initial={{ kind: 'cut', start: 5, end: 30 }} log={log} />);
    const end = screen.getByLabelText('End') as HTMLInputElement;
    fireEvent.input(end, { target: { value: '29.9' } }); // a step has no input type
    expect(log).toEqual([{ kind: 'cut', start: 5, end: 29.9 }]);
    type(end, '7');
    fireEvent.keyDown(end, { key: 'Escape' });
    expect(end.value).toBe('29.9');
    commits.blur(end);
    expect(log).toHaveLength(1);
  });

  it('sets the ends at the playhead from a press on the picture', async () => {
    const log: Action[] = [];
    await mount(<Harness initial={{ kind: 'cut', start: 0 }} log={log} />);
    press(100); // 10 s
    expect(timeText()).toBe('0:10.0 / 0:30.0');
    fireEvent.click(screen.getByText('Start here'));
    expect(log.at(-1)).toEqual({ kind: 'cut', start: 10, end: 30 });
    press(50); // 5 s, before the start: the end keeps 0.1 s after it
    fireEvent.click(screen.getByText('End here'));
    expect(log.at(-1)).toEqual({ kind: 'cut', start: 10, end: 10.1 });
  });

  it('drags the nearer handle with the pointer captured, and seeks anywhere else', async () => {
    const log: Action[] = [];
    await mount(<Harness initial={{ kind: 'cut', start: 0 }} log={log} />);
    fireEvent.pointerMove(canvas(), { clientX: 295 });
    expect(canvas().style.cursor).toBe('col-resize');
    fireEvent.pointerMove(canvas(), { clientX: 150 });
    expect(canvas().style.cursor).toBe('pointer');

    fireEvent.pointerDown(canvas(), { clientX: 295, button: 0, pointerId: 7 });
    expect(capture).toHaveBeenCalledWith(7);
    fireEvent.pointerMove(canvas(), { clientX: 150.37 });
    expect(log.at(-1)).toEqual({ kind: 'cut', start: 0, end: 15.04 });
    fireEvent.pointerMove(canvas(), { clientX: -40 });
    expect(log.at(-1)).toEqual({ kind: 'cut', start: 0, end: 0.1 });
    fireEvent.pointerUp(canvas(), { clientX: -40, pointerId: 7 });
    expect(timeText()).toBe('0:00.0 / 0:30.0'); // a drag does not seek

    fireEvent.pointerMove(canvas(), { clientX: 200 });
    expect(log).toHaveLength(2);
  });

  it('keeps fields and buttons disabled during a run while drags still work', async () => {
    const log: Action[] = [];
    await mount(<Harness initial={{ kind: 'cut', start: 0 }} log={log} disabled />);
    for (const name of ['Start', 'End']) expect((screen.getByLabelText(name) as HTMLInputElement).disabled).toBe(true);
    const group = screen.getByRole('group');
    for (const b of within(group).getAllByRole('button')) expect((b as HTMLButtonElement).disabled).toBe(true);
    fireEvent.pointerDown(canvas(), { clientX: 2, button: 0 });
    fireEvent.pointerMove(canvas(), { clientX: 60 });
    fireEvent.pointerUp(canvas(), { clientX: 60 });
    expect(log.at(-1)).toEqual({ kind: 'cut', start: 6, end: 30 });
  });

  it('plays from the start when the playhead is outside the range, and stops at the end', async () => {
    render(<Harness initial={{ kind: 'cut', start: 10, end: 20 }} />);
    const button = screen.getByRole('button', { name: 'Play' }) as HTMLButtonElement;
    expect(button.disabled).toBe(true); // no URL yet
    await flush();
    expect(audio().getAttribute('src')).toBe('asset://localhost/%2Fmusic%2Fa.wav');
    expect(button.disabled).toBe(false);
    expect(button.title).toBe('');
    pause.mockClear();

    fireEvent.click(button);
    expect(audio().currentTime).toBe(10);
    expect(play).toHaveBeenCalledTimes(1);
    await flush();
    expect(screen.getByRole('button', { name: 'Pause' })).toBeTruthy();

    audio().currentTime = 12.5;
    await runFrames();
    expect(timeText()).toBe('0:12.5 / 0:30.0');
    audio().currentTime = 20.01;
    await runFrames();
    expect(pause).toHaveBeenCalledTimes(1);
    expect(screen.getByRole('button', { name: 'Play' })).toBeTruthy();
    expect(frames).toHaveLength(0);

    // At the end, Play plays the range again.
    fireEvent.click(screen.getByRole('button', { name: 'Play' }));
    expect(audio().currentTime).toBe(10);
    await flush();
  });

  it('disables playing for a file that cannot be played, until another file is chosen', async () => {
    play.mockImplementation(() => Promise.reject(new DOMException('no', 'NotSupportedError')));
    const { rerender } = render(<Harness initial={{ kind: 'cut', start: 0 }} />);
    await flush();
    fireEvent.click(screen.getByRole('button', { name: 'Play' }));
    await flush();
    const button = screen.getByRole('button', { name: 'Play' }) as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    expect(button.title).toBe('This format cannot be played here');

    play.mockImplementation(() => Promise.resolve());
    rerender(<Harness initial={{ kind: 'cut', start: 0 }} file={B} />);
    expect(timeText()).toBe('0:00.0 / 0:30.0');
    await flush();
    expect((screen.getByRole('button', { name: 'Play' }) as HTMLButtonElement).disabled).toBe(false);
    expect(audio().getAttribute('src')).toBe('asset://localhost/%2Fmusic%2Fb.wav');
  });

  it('takes Space to play and the arrow keys to move the playhead, held to the file', async () => {
    render(<Harness initial={{ kind: 'cut', start: 0 }} duration={2} />);
    await flush();
    key('ArrowRight', true);
    expect(timeText()).toBe('0:00.1 / 0:02.0');
    key('ArrowRight');
    key('ArrowRight');
    expect(timeText()).toBe('0:02.0 / 0:02.0');
    key('ArrowLeft', true);
    expect(audio().currentTime).toBeCloseTo(1.9);
    for (let i = 0; i < 3; i++) key('ArrowLeft');
    expect(audio().currentTime).toBe(0); // the shown time would hide a playhead below 0
    expect(timeText()).toBe('0:00.0 / 0:02.0');
    expect(fireEvent.keyDown(canvas(), { key: ' ' })).toBe(false); // handled: default prevented
    expect(play).toHaveBeenCalledTimes(1);
    expect(fireEvent.keyDown(canvas(), { key: 'Tab' })).toBe(true);
    expect(fireEvent.keyDown(canvas(), { key: 's' })).toBe(true); // no S under cut
    expect(canvas().getAttribute('aria-label')).toBe('Sound picture. Space plays, arrow keys move the playhead.');
    expect(screen.getByText('Drag the handles on the picture. Click anywhere to move the playhead.').className).toBe('hint');
    await flush();
  });
});

describe('SoundEditor under split', () => {
  const parts = () =>
    within(screen.getByRole('list', { name: 'Parts' }))
      .getAllByRole('listitem')
      .map((li) => [li.querySelector('.part-name')!.textContent, li.querySelector('.part-time')!.textContent, li.querySelector('.part-length')!.textContent]);

  it('splits evenly, lists the parts and joins a part with the next', async () => {
    const log: Action[] = [];
    await mount(<Harness initial={{ kind: 'split', points: [4] }} duration={10} log={log} />);
    fireEvent.change(screen.getByLabelText('Split evenly into'), { target: { value: '3' } });
    fireEvent.click(screen.getByRole('button', { name: 'Split' }));
    expect(log.at(-1)).toEqual({ kind: 'split', points: [3.33, 6.67] });
    expect(parts()).toEqual([
      ['Part 1', '0:00.0 – 0:03.3', '0:03.3'],
      ['Part 2', '0:03.3 – 0:06.7', '0:03.3'],
      ['Part 3', '0:06.7 – 0:10.0', '0:03.3'],
    ]);
    const items = within(screen.getByRole('list', { name: 'Parts' })).getAllByRole('listitem');
    expect(within(items[2]).queryByText('Join with next')).toBeNull();
    fireEvent.click(within(items[1]).getByText('Join with next'));
    expect(log.at(-1)).toEqual({ kind: 'split', points: [3.33] });
    expect(parts().map((p) => p[1])).toEqual(['0:00.0 – 0:03.3', '0:03.3 – 0:10.0']);
  });

  it('lets the field check refuse a count out of range', async () => {
    const log: Action[] = [];
    await mount(<Harness initial={{ kind: 'split', points: [] }} duration={10} log={log} />);
    const field = screen.getByLabelText('Split evenly into') as HTMLInputElement;
    expect(field.value).toBe('2');
    fireEvent.change(field, { target: { value: '51' } });
    act(() => field.form!.requestSubmit());
    expect(log).toEqual([]);
    fireEvent.change(field, { target: { value: '50' } });
    act(() => field.form!.requestSubmit());
    expect((log.at(-1) as { points: number[] }).points).toHaveLength(49);
  });

  it('offers only counts whose parts are at least the minimum gap long', async () => {
    const log: Action[] = [];
    await mount(<Harness initial={{ kind: 'split', points: [] }} duration={3} log={log} />);
    const field = screen.getByLabelText('Split evenly into') as HTMLInputElement;
    expect(field.max).toBe('15');
    fireEvent.change(field, { target: { value: '50' } });
    act(() => field.form!.requestSubmit());
    expect(log).toEqual([]);
    fireEvent.change(field, { target: { value: '15' } });
    act(() => field.form!.requestSubmit());
    expect((log.at(-1) as { points: number[] }).points).toHaveLength(14);
  });

  it('offers no even split of a file too short for two parts', async () => {
    await mount(<Harness initial={{ kind: 'split', points: [] }} duration={0.3} />);
    expect((screen.getByLabelText('Split evenly into') as HTMLInputElement).disabled).toBe(true);
    expect((screen.getByRole('button', { name: 'Split' }) as HTMLButtonElement).disabled).toBe(true);
  });

  it('adds a point with S or Split here only away from the ends and other points', async () => {
    const log: Action[] = [];
    await mount(<Harness initial={{ kind: 'split', points: [5] }} log={log} />);
    const splitHere = () => document.querySelector('button.split-here') as HTMLButtonElement | null;
    const left = () => parseFloat(splitHere()!.style.left);
    key('ArrowRight', true); // 0.1 s
    expect(splitHere()).toBeNull();
    key('S');
    expect(log).toEqual([]);
    key('ArrowLeft', true);
    for (let i = 0; i < 5; i++) key('ArrowRight');
    key('ArrowRight', true); // 5.1 s
    expect(splitHere()).toBeNull();
    key('s');
    expect(log).toEqual([]);
    key('ArrowRight', true);
    key('ArrowRight', true); // 5.3 s
    expect(left()).toBeCloseTo(53);
    expect(splitHere()!.title).toBe('Split at the playhead (S)');
    expect(fireEvent.keyDown(canvas(), { key: 's' })).toBe(false);
    expect(log.at(-1)).toEqual({ kind: 'split', points: [5, 5.3] });
    press(20); // 2 s
    expect(left()).toBe(48); // kept off the picture's edge
    fireEvent.click(splitHere()!);
    expect(log.at(-1)).toEqual({ kind: 'split', points: [2, 5, 5.3] });
  });

  it('ignores S and Split here during a run but still adds a point on double-click', async () => {
    const log: Action[] = [];
    await mount(<Harness initial={{ kind: 'split', points: [] }} log={log} disabled />);
    press(100);
    expect((document.querySelector('button.split-here') as HTMLButtonElement).disabled).toBe(true);
    key('s');
    expect(log).toEqual([]);
    expect((screen.getByLabelText('Split evenly into') as HTMLInputElement).disabled).toBe(true);
    fireEvent.doubleClick(canvas(), { clientX: 150 });
    expect(log.at(-1)).toEqual({ kind: 'split', points: [15] });
  });

  // Every point the editor adds makes a part the run writes: none at an end, none on another.
  it.each([
    ['the left edge', 0],
    ['next to the left edge', 1], // 0.1 s
    ['the right edge', 300],
    ['next to the right edge', 299], // 29.9 s
    ['next to a point', 101], // 10.1 s, beside the point at 10
  ])('a double-click at %s adds no point', async (_, x) => {
    const log: Action[] = [];
    await mount(<Harness initial={{ kind: 'split', points: [10] }} log={log} />);
    fireEvent.doubleClick(canvas(), { clientX: x });
    expect(log).toEqual([]);
    expect(parts().map((p) => p[0])).toEqual(['Part 1', 'Part 2']);
  });

  it('keeps a dragged point off the ends and the minimum gap from its neighbour, removing none', async () => {
    const log: Action[] = [];
    await mount(<Harness initial={{ kind: 'split', points: [10, 20] }} log={log} />);
    fireEvent.pointerDown(canvas(), { clientX: 200, button: 0 });
    fireEvent.pointerMove(canvas(), { clientX: 340 });
    expect(log.at(-1)).toEqual({ kind: 'split', points: [10, 29.8] });
    fireEvent.pointerMove(canvas(), { clientX: 100.5 });
    fireEvent.pointerUp(canvas(), { clientX: 100.5 });
    expect(log.at(-1)).toEqual({ kind: 'split', points: [10, 10.2] });
    expect(parts().map((p) => p[1])).toEqual(['0:00.0 – 0:10.0', '0:10.0 – 0:10.2', '0:10.2 – 0:30.0']);
  });

  it('stops a point dragged towards its neighbour short of it, and keeps them in order', async () => {
    const log: Action[] = [];
    await mount(<Harness initial={{ kind: 'split', points: [10, 20] }} log={log} />);
    fireEvent.pointerDown(canvas(), { clientX: 104, button: 0 });
    fireEvent.pointerMove(canvas(), { clientX: 250 });
    expect(log.at(-1)).toEqual({ kind: 'split', points: [19.8, 20] });
    fireEvent.pointerUp(canvas(), { clientX: 250 });
    expect(log.at(-1)).toEqual({ kind: 'split', points: [19.8, 20] });
    expect(parts().map((p) => p[1])).toEqual(['0:00.0 – 0:19.8', '0:19.8 – 0:20.0', '0:20.0 – 0:30.0']);
    // 11 px from the nearest point is a seek, not a grab.
    fireEvent.pointerDown(canvas(), { clientX: 187, button: 0 });
    fireEvent.pointerMove(canvas(), { clientX: 120 });
    fireEvent.pointerUp(canvas(), { clientX: 120 });
    expect(log).toHaveLength(2);
    expect(timeText()).toBe('0:18.7 / 0:30.0');
  });

  it('plays one part and stops at its end', async () => {
    await mount(<Harness initial={{ kind: 'split', points: [10, 20] }} />);
    pause.mockClear();
    fireEvent.click(screen.getByRole('button', { name: 'Play part 2' }));
    expect(audio().currentTime).toBe(10);
    await flush();
    audio().currentTime = 19.9;
    await runFrames();
    expect(pause).not.toHaveBeenCalled();
    audio().currentTime = 20;
    await runFrames();
    expect(pause).toHaveBeenCalledTimes(1);
    expect(screen.getByRole('button', { name: 'Play' })).toBeTruthy();
    // Play goes on past the part's end now.
    fireEvent.click(screen.getByRole('button', { name: 'Play' }));
    await flush();
    audio().currentTime = 25;
    await runFrames();
    expect(pause).toHaveBeenCalledTimes(1);
  });
});

describe('SoundEditor across tools and files', () => {
  const editor = (file: FileEntry, action: Action, ready = true) => (
    <SoundEditor
      file={file}
      analysis={ready ? analysis(30) : null}
      loading={!ready}
      error={null}
      action={action}
      onChange={() => undefined}
      disabled={false}
    />
  );

  it('keeps the playhead and the file\'s URL when the tool changes between cut and split', async () => {
    const { rerender } = await mount(editor(A, { kind: 'cut', start: 0 }));
    press(100);
    rerender(editor(A, { kind: 'split', points: [] }));
    await flush();
    expect(timeText()).toBe('0:10.0 / 0:30.0');
    expect(audio().getAttribute('src')).toBe('asset://localhost/%2Fmusic%2Fa.wav');
    rerender(editor(A, { kind: 'cut', start: 0 }));
    await flush();
    expect(timeText()).toBe('0:10.0 / 0:30.0');
    expect(readAudio).toHaveBeenCalledTimes(1);
  });

  it('takes no late answer about a file left behind', async () => {
    const refusals = new Map<string, (why: string) => void>();
    readAudio.mockImplementation(
      (_cmd: string, args: { path: string }) => new Promise((_, reject) => refusals.set(args.path, reject)),
    );
    const { rerender } = render(editor(A, { kind: 'cut', start: 0 }));
    rerender(editor(B, { kind: 'cut', start: 0 }));
    await act(async () => refusals.get('/music/b.wav')!('Not an audio file'));
    await act(async () => refusals.get('/music/a.wav')!('Not an audio file'));
    expect(audio().getAttribute('src')).toBe('asset://localhost/%2Fmusic%2Fb.wav');
  });

  it('keeps the split-evenly count while another file is read, and starts its playback afresh', async () => {
    const split: Action = { kind: 'split', points: [] };
    const { rerender } = await mount(editor(A, split));
    fireEvent.change(screen.getByLabelText('Split evenly into'), { target: { value: '7' } });
    press(100);
    rerender(editor(B, split, false));
    await flush();
    expect(document.querySelector('canvas')).toBeNull();
    rerender(editor(B, split));
    await flush();
    expect((screen.getByLabelText('Split evenly into') as HTMLInputElement).value).toBe('7');
    expect(timeText()).toBe('0:00.0 / 0:30.0');
    expect(audio().getAttribute('src')).toBe('asset://localhost/%2Fmusic%2Fb.wav');
  });
});
