// One audio element shared by every row of a list. Starting another row switches the element
// over; only one row of a list is ever current.

import { useCallback, useEffect, useMemo, useRef, useState, type ReactElement, type RefObject } from 'react';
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

/**
 * Which row the element serves, changed without a redraw: the row it is set to (`wanted`), the
 * row whose metadata has loaded (`ready`), the row whose URL actually sits in the element
 * (`applied`: it lags `wanted` while read_audio is answering, and events of the earlier source
 * must not be taken for the new row's), and what to do once loading finishes (`pending`).
 */
interface Rows {
  wanted: string | null;
  ready: string | null;
  applied: string | null;
  pending: Pending | null;
}

export function usePlayer(): Player {
  const audioRef = useRef<HTMLAudioElement>(null);
  const rowsRef = useRef<Rows>({ wanted: null, ready: null, applied: null, pending: null });
  const view = usePlayerView(rowsRef);
  const startPlayback = useStartPlayback(audioRef, rowsRef, view);
  const element = usePlayerElement(audioRef, rowsRef, view, startPlayback);
  const { toggle, seek, stop } = useRowCommands(audioRef, rowsRef, view, startPlayback);

  // A list that goes away leaves nothing playing behind it.
  useEffect(() => {
    const el = audioRef.current;
    const rows = rowsRef.current;
    return () => {
      rows.wanted = null;
      if (el && el.getAttribute('src') !== null) {
        el.pause();
        el.removeAttribute('src');
      }
    };
  }, []);

  const { activeKey, loadingKey, playing, time, duration, unplayable } = view;
  return useMemo(
    () => ({ element, activeKey, loadingKey, playing, time, duration, unplayable, toggle, seek, stop }),
    [element, activeKey, loadingKey, playing, time, duration, unplayable, toggle, seek, stop],
  );
}

/** What a row asks of the player: play or pause it, seek in it, or let the element go. */
function useRowCommands(
  audioRef: RefObject<HTMLAudioElement | null>,
  rowsRef: RefObject<Rows>,
  view: PlayerView,
  startPlayback: () => void,
) {
  const { setTime, setActiveKey, setLoadingKey, setDuration } = view;

  const load = useCallback(
    (key: string, path: string, at: number, play: boolean) => {
      const el = audioRef.current;
      const rows = rowsRef.current;
      if (!el) return;
      setTime(at);
      if (rows.wanted === key) {
        if (rows.ready === key) {
          el.currentTime = at;
          if (play) startPlayback();
        } else {
          rows.pending = { at, play: play || (rows.pending?.play ?? false) };
        }
        return;
      }
      el.pause();
      rows.wanted = key;
      rows.ready = null;
      rows.pending = { at, play };
      setActiveKey(key);
      setLoadingKey(key);
      setDuration(0);
      // playbackUrl never fails: a file the back end will not read comes as its local-file URL,
      // and a file the element cannot play either is marked by its error event.
      void playbackUrl(path).then((url) => {
        // A later switch wins over a URL that arrives late.
        if (rows.wanted !== key) return;
        rows.applied = key;
        el.src = url;
        el.load();
      });
    },
    [audioRef, rowsRef, startPlayback, setTime, setActiveKey, setLoadingKey, setDuration],
  );

  const toggle = useCallback(
    (key: string, path: string) => {
      const el = audioRef.current;
      const rows = rowsRef.current;
      if (!el) return;
      if (rows.wanted === key && rows.ready === key) {
        if (el.paused) startPlayback();
        else el.pause();
      } else if (rows.wanted === key) {
        const p = rows.pending ?? { at: 0, play: false };
        rows.pending = { at: p.at, play: !p.play };
      } else {
        load(key, path, 0, true);
      }
    },
    [audioRef, rowsRef, load, startPlayback],
  );

  const seek = useCallback((key: string, path: string, at: number) => load(key, path, at, false), [load]);

  const stop = useCallback(() => {
    Object.assign(rowsRef.current, { wanted: null, ready: null, applied: null, pending: null });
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
  }, [audioRef, rowsRef, setActiveKey, setLoadingKey, setTime, setDuration]);

  return { toggle, seek, stop };
}

/** What the rows are shown: the player's published state, and marking a row unplayable. */
function usePlayerView(rowsRef: RefObject<Rows>) {
  const [activeKey, setActiveKey] = useState<string | null>(null);
  const [loadingKey, setLoadingKey] = useState<string | null>(null);
  const [playing, setPlaying] = useState(false);
  const [time, setTime] = useState(0);
  const [duration, setDuration] = useState(0);
  const [unplayable, setUnplayable] = useState<ReadonlySet<string>>(() => new Set());

  const markUnplayable = useCallback(
    (key: string) => {
      setUnplayable((set) => (set.has(key) ? set : new Set(set).add(key)));
      // A late refusal for a row left behind must not touch the row now loading or playing.
      if (rowsRef.current.wanted === key) setPlaying(false);
      setLoadingKey((k) => (k === key ? null : k));
    },
    [rowsRef],
  );

  return {
    activeKey,
    loadingKey,
    playing,
    time,
    duration,
    unplayable,
    setActiveKey,
    setLoadingKey,
    setPlaying,
    setTime,
    setDuration,
    markUnplayable,
  };
}

type PlayerView = ReturnType<typeof usePlayerView>;

/** Starts the element on the wanted row; a refusal that says the file cannot be played marks the row. */
function useStartPlayback(audioRef: RefObject<HTMLAudioElement | null>, rowsRef: RefObject<Rows>, view: PlayerView) {
  const { markUnplayable, setPlaying } = view;
  return useCallback(() => {
    const el = audioRef.current;
    const rows = rowsRef.current;
    const key = rows.wanted;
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
        if (rows.wanted === key) setPlaying(false);
        return;
      }
      markUnplayable(key);
    });
  }, [audioRef, rowsRef, markUnplayable, setPlaying]);
}

/** The list's one audio element, its events turned into the published state. */
function usePlayerElement(
  audioRef: RefObject<HTMLAudioElement | null>,
  rowsRef: RefObject<Rows>,
  view: PlayerView,
  startPlayback: () => void,
): ReactElement {
  const { setPlaying, setTime, setDuration, setLoadingKey, markUnplayable } = view;
  return useMemo(() => {
    // Only events of the wanted row's own source count.
    const own = (el: HTMLAudioElement) => {
      const { applied, wanted } = rowsRef.current;
      return applied !== null && applied === wanted && el === audioRef.current;
    };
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
          const rows = rowsRef.current;
          if (!own(el)) return;
          rows.ready = rows.wanted;
          setDuration(el.duration);
          setLoadingKey(null);
          const request = rows.pending;
          rows.pending = null;
          if (request && request.at !== 0) el.currentTime = request.at;
          if (request?.play) startPlayback();
        }}
        onError={(e) => {
          const key = rowsRef.current.wanted;
          if (own(e.currentTarget) && key !== null) markUnplayable(key);
        }}
      />
    );
  }, [audioRef, rowsRef, setPlaying, setTime, setDuration, setLoadingKey, markUnplayable, startPlayback]);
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
