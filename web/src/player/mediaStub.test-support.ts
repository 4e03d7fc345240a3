// jsdom has audio elements but no playback: this stands in for it. Each element keeps its own
// paused flag, time and duration; play() answers as the test decides.

import { vi } from 'vitest';

interface MediaState {
  paused: boolean;
  time: number;
  duration: number;
}

const states = new WeakMap<HTMLMediaElement, MediaState>();

function state(el: HTMLMediaElement): MediaState {
  let s = states.get(el);
  if (!s) {
    s = { paused: true, time: 0, duration: NaN };
    states.set(el, s);
  }
  return s;
}

export const media = {
  /** What the next play() calls answer: start, or refuse with this error name. */
  refuse: null as string | null,
  play: vi.fn(),
  pause: vi.fn(),
  load: vi.fn(),
  seeks: [] as number[],
};

export function installMediaStub() {
  media.refuse = null;
  media.seeks = [];
  const proto = HTMLMediaElement.prototype;
  media.play = vi.spyOn(proto, 'play').mockImplementation(function (this: HTMLMediaElement) {
    if (media.refuse !== null) return Promise.reject(new DOMException('refused', media.refuse));
    const s = state(this);
    if (s.paused) {
      s.paused = false;
      this.dispatchEvent(new Event('play'));
    }
    return Promise.resolve();
  }) as never;
  media.pause = vi.spyOn(proto, 'pause').mockImplementation(function (this: HTMLMediaElement) {
    const s = state(this);
    if (!s.paused) {
      s.paused = true;
      this.dispatchEvent(new Event('pause'));
    }
  }) as never;
  media.load = vi.spyOn(proto, 'load').mockImplementation(function (this: HTMLMediaElement) {
    const s = state(this);
    s.time = 0;
    s.duration = NaN;
  }) as never;
  vi.spyOn(proto, 'paused', 'get').mockImplementation(function (this: HTMLMediaElement) {
    return state(this).paused;
  });
  vi.spyOn(proto, 'duration', 'get').mockImplementation(function (this: HTMLMediaElement) {
    return state(this).duration;
  });
  vi.spyOn(proto, 'currentTime', 'get').mockImplementation(function (this: HTMLMediaElement) {
    return state(this).time;
  });
  vi.spyOn(proto, 'currentTime', 'set').mockImplementation(function (this: HTMLMediaElement, t: number) {
    state(this).time = t;
    media.seeks.push(t);
  });
}

/** The element has read its file's header. */
export function loadMetadata(el: HTMLMediaElement, duration: number) {
  state(el).duration = duration;
  el.dispatchEvent(new Event('loadedmetadata'));
}

/** Playback has moved on to `time`. */
export function advance(el: HTMLMediaElement, time: number) {
  state(el).time = time;
  el.dispatchEvent(new Event('timeupdate'));
}
