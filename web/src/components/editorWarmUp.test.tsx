import { act, fireEvent, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakePointerEvent, recordingContext } from '../lib/picture.mock';
import type { Analysis, FileEntry } from '../lib/queue';
import type { Action } from '../lib/tools';

vi.mock('../shellInterface', () => ({
  invoke: vi.fn(() => Promise.reject('Not an audio file')),
  convertFileSrc: (p: string) => `asset://localhost/${encodeURIComponent(p)}`,
}));

import { EDITOR_SAMPLES, PICTURE_FONTS, warmUpEditor } from './editorWarmUp';
import { SoundEditor } from './SoundEditor';

const FILE: FileEntry = { id: 'a', path: '/music/a.wav', name: 'a.wav', status: 'waiting' };
const ANALYSIS: Analysis = { duration: 30, steps: 2, bins: 2, step_seconds: 0.01, spectrogram: btoa('\0\0\0\0'), peaks: [0, 1] };

/** The canvases asked for a context, with whether each was in the document, and its drawing. */
let contexts: { connected: boolean; record: ReturnType<typeof recordingContext> }[] = [];

beforeEach(() => {
  contexts = [];
  vi.stubGlobal('PointerEvent', FakePointerEvent);
  vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => setTimeout(() => cb(0), 16));
  vi.stubGlobal('cancelAnimationFrame', () => undefined);
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(function (this: HTMLCanvasElement) {
    const record = recordingContext();
    contexts.push({ connected: this.isConnected, record });
    return record.ctx as unknown as CanvasRenderingContext2D;
  });
  Object.defineProperty(HTMLElement.prototype, 'clientWidth', { configurable: true, get: () => 300 });
  Object.assign(HTMLMediaElement.prototype, { play: vi.fn(() => Promise.resolve()), pause: vi.fn() });
  Object.assign(HTMLElement.prototype, { setPointerCapture: vi.fn(), releasePointerCapture: vi.fn() });
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  delete (HTMLElement.prototype as { clientWidth?: number }).clientWidth;
  document.body.innerHTML = '';
});

/** Every element of a sample that holds text or a control, as a selector from the editor down. */
function sampleSelectors(html: string): string[] {
  const box = document.createElement('div');
  box.innerHTML = html;
  const out: string[] = [];
  for (const el of box.querySelectorAll('*')) {
    if (el.children.length > 0) continue;
    const chain: string[] = [];
    for (let e: Element | null = el; e && e !== box; e = e.parentElement) {
      chain.unshift(e.tagName.toLowerCase() + [...e.classList].map((c) => `.${c}`).join(''));
    }
    out.push(`article.editor ${chain.join(' ')}`);
  }
  return out;
}

describe('editor warm-up samples', () => {
  it('each sample text sits where the editor shows one, under cut or split', async () => {
    const editors: Element[] = [];
    for (const action of [{ kind: 'cut', start: 0, end: null }, { kind: 'split', points: [10] }] as Action[]) {
      const { container } = render(
        <SoundEditor file={FILE} analysis={ANALYSIS} loading={false} error={null} action={action} onChange={() => undefined} disabled={false} />,
      );
      await act(async () => undefined);
      // "Split here" shows once the playhead is away from the ends.
      fireEvent.pointerDown(container.querySelector('canvas')!, { clientX: 150, button: 0, pointerId: 1 });
      editors.push(container);
    }
    const missing = EDITOR_SAMPLES.flatMap(sampleSelectors).filter((sel) => !editors.some((e) => e.querySelector(sel)));
    expect(missing).toEqual([]);
  });
});

describe('warmUpEditor', () => {
  /** Runs the warm-up to its end; the most elements the document held after a task. */
  async function runWarmUp() {
    vi.useFakeTimers();
    let most = 0;
    warmUpEditor(100);
    for (let i = 0; i < 60; i++) {
      await vi.advanceTimersByTimeAsync(20);
      most = Math.max(most, document.body.children.length);
    }
    return most;
  }

  it('draws the picture fonts on a canvas in the document and leaves nothing there between steps', async () => {
    expect(await runWarmUp()).toBe(0);
    expect(contexts.length).toBeGreaterThan(0);
    expect(contexts.every((c) => c.connected)).toBe(true);
    expect(contexts.flatMap((c) => c.record.texts.map((t) => t.font))).toEqual([...PICTURE_FONTS]);
  });

  it('takes the box away when a step fails', async () => {
    vi.mocked(HTMLCanvasElement.prototype.getContext).mockImplementation(() => {
      throw new Error('no canvas here');
    });
    expect(await runWarmUp()).toBe(0);
  });
});
