// One audio element shared by every row of a list. Starting another row switches the element
// over; only one row of a list is ever current.

import { useCallback, useEffect, useMemo, useRef, useState, type ReactElement } from 'react';
import { playbackUrl } from './playbackUrl';

export interface Player {
  /** The list's audio element; render it once. */
  element: ReactElement;
  activeKey: string | null;
  loadingKey: string | null;
  playing: boolean;
  time: number;
  duration: number;
  /** Rows whose file failed to play; it only grows. */
  unplayable: ReadonlySet<string>;
  toggle: (key: string, path: string) => void;
  seek: (key: string, path: string, at: number) => void;
  stop: () => void;
}

interface Pending {
  at: number;
  play: boolean;
}

export function usePlayer(): Player {
  const audioRef = useRef<HTMLAudioElement>(null);
  // The row the element is set to, the row whose metadata has loaded, and the row whose URL
  // actually sits in the element (it lags the wanted row while read_audio is answering, and
  // events of the earlier source must not be taken for the new row's).
  const wanted = useRef<string | null>(null);
  const ready = useRef<string | null>(null);
  const applied = useRef<string | null>(null);
  const pending = useRef<Pending | null>(null);

  const [activeKey, setActiveKey] = useState<string | null>(null);
  const [loadingKey, setLoadingKey] = useState<string | null>(null);
  const [playing, setPlaying] = useState(false);
  const [time, setTime] = useState(0);
  const [duration, setDuration] = useState(0);
  const [unplayable, setUnplayable] = useState<ReadonlySet<string>>(() => new Set());

  const markUnplayable = useCallback((key: string) => {
    setUnplayable((set) => (set.has(key) ? set : new Set(set).add(key)));
    // A late refusal for a row left behind must not touch the row now loading or playing.
    if (wanted.current === key) setPlaying(false);
    setLoadingKey((k) => (k === key ? null : k));
  }, []);

  const startPlayback = useCallback(() => {
    const el = audioRef.current;
    const key = wanted.current;
    if (!el || key === null) return;
    let answer: Promise<void> | undefined;
    try {
      answer = el.play();
    } catch {
      markUnplayable(key);
      return;
    }
    answer?.catch?.((err: unknown) => {
      // A pause or a source switch before playback began aborts the request, and the web view
      // may refuse a start that came too long after the press (a slow read); neither says
      // anything about the file, and a second press plays it.
      if (err instanceof DOMException && (err.name === 'AbortError' || err.name === 'NotAllowedError')) {
        if (wanted.current === key) setPlaying(false);
        return;
      }
      markUnplayable(key);
    });
  }, [markUnplayable]);

  const load = useCallback(
    (key: string, path: string, at: number, play: boolean) => {
      const el = audioRef.current;
      if (!el) return;
      setTime(at);
      if (wanted.current === key) {
        if (ready.current === key) {
          el.currentTime = at;
          if (play) startPlayback();
        } else {
          pending.current = { at, play: play || (pending.current?.play ?? false) };
        }
        return;
      }
      el.pause();
      wanted.current = key;
      ready.current = null;
      pending.current = { at, play };
      setActiveKey(key);
      setLoadingKey(key);
      setDuration(0);
      void playbackUrl(path).then((url) => {
        // A later switch wins over a URL that arrives late.
        if (wanted.current !== key) return;
        applied.current = key;
        el.src = url;
        el.load();
      });
    },
    [startPlayback],
  );

  const toggle = useCallback(
    (key: string, path: string) => {
      const el = audioRef.current;
      if (!el) return;
      if (wanted.current === key && ready.current === key) {
        if (el.paused) startPlayback();
        else el.pause();
      } else if (wanted.current === key) {
        const p = pending.current ?? { at: 0, play: false };
        pending.current = { at: p.at, play: !p.play };
      } else {
        load(key, path, 0, true);
      }
    },
    [load, startPlayback],
  );

  const seek = useCallback((key: string, path: string, at: number) => load(key, path, at, false), [load]);

  const stop = useCallback(() => {
    wanted.current = null;
    ready.current = null;
    applied.current = null;
    pending.current = null;
    const el = audioRef.current;
    if (el) {
      el.pause();
      el.removeAttribute('src');
      el.load();
    }
    setActiveKey(null);
    setLoadingKey(null);
    setTime(0);
    setDuration(0);
  }, []);

  const element = useMemo(() => {
    const own = (el: HTMLAudioElement) => applied.current !== null && applied.current === wanted.current && el === audioRef.current;
    return (
      <audio
        ref={audioRef}
        // Only the headers: with "auto" the web view reads a long file whole as soon as it is
        // set, and that stream runs through the page's thread.
        preload="metadata"
        onPlay={() => setPlaying(true)}
        onPause={() => setPlaying(false)}
        onEnded={() => setPlaying(false)}
        onTimeUpdate={(e) => setTime(e.currentTarget.currentTime)}
        onLoadedMetadata={(e) => {
          const el = e.currentTarget;
          if (!own(el)) return;
          ready.current = wanted.current;
          setDuration(el.duration);
          setLoadingKey(null);
          const request = pending.current;
          pending.current = null;
          if (request && request.at !== 0) el.currentTime = request.at;
          if (request?.play) startPlayback();
        }}
        onError={(e) => {
          if (own(e.currentTarget) && wanted.current !== null) markUnplayable(wanted.current);
        }}
      />
    );
  }, [markUnplayable, startPlayback]);

  // A list that goes away leaves nothing playing behind it.
  useEffect(() => {
    const el = audioRef.current;
    return () => {
      wanted.current = null;
      if (el && el.getAttribute('src') !== null) {
        el.pause();
        el.removeAttribute('src');
      }
    };
  }, []);

  return useMemo(
    () => ({ element, activeKey, loadingKey, playing, time, duration, unplayable, toggle, seek, stop }),
    [element, activeKey, loadingKey, playing, time, duration, unplayable, toggle, seek, stop],
  );
}

/**
 * Whether two states of one player look the same from the row `key`. Rows compare with it so
 * that a time update redraws only the current row, not the whole list.
 */
export function samePlayerView(a: Player, b: Player, key: string): boolean {
  if (a === b) return true;
  if (a.toggle !== b.toggle) return false;
  const active = a.activeKey === key;
  if (active !== (b.activeKey === key)) return false;
  if ((a.loadingKey === key) !== (b.loadingKey === key)) return false;
  if (a.unplayable.has(key) !== b.unplayable.has(key)) return false;
  if (!active) return true;
  return a.playing === b.playing && a.time === b.time && a.duration === b.duration;
}
