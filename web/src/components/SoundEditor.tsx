import { useCallback, useEffect, useRef, useState, type FormEvent, type KeyboardEvent } from 'react';
import {
  addPoint,
  canSplitAt,
  cutRange,
  joinWithNext,
  maxSplitCount,
  moveEnd,
  moveStart,
  roundPoints,
  roundTime,
  splitEvenly,
  withEnd,
  withStart,
  MIN_CUT_LENGTH,
  MIN_SPLIT_COUNT,
  type Range,
} from '../lib/editor';
import { playbackUrl } from '../player/playbackUrl';
import { partBounds, pictureDuration } from '../lib/picture';
import type { Analysis, FileEntry } from '../lib/queue';
import { formatTime } from '../lib/text';
import type { Action } from '../lib/tools';
import { bringIntoView } from './bringIntoView';
import { Icon } from './Icon';
import { SoundPicture } from './SoundPicture';
import { TimeField } from './TimeField';

export interface SoundEditorProps {
  file: FileEntry | null;
  analysis: Analysis | null;
  loading: boolean;
  error: string | null;
  action: Action;
  onChange: (action: Action) => void;
  disabled: boolean;
  /** Bumped whenever the user picks a file to edit: the editor then comes into view. */
  reveal?: number;
}

const NO_POINTS: readonly number[] = [];

const HINTS = {
  split: 'Click the picture to move the playhead, then press Split here or S. Drag a round handle to move a split. Space plays.',
  cut: 'Drag the handles on the picture. Click anywhere to move the playhead.',
} as const;

const UNPLAYABLE = 'This format cannot be played here';

function isAbort(err: unknown): boolean {
  return typeof err === 'object' && err !== null && (err as { name?: unknown }).name === 'AbortError';
}

/** The cut and split editor for the selected file: sound picture, player, fields and parts. */
export function SoundEditor({ file, analysis, error, action, onChange, disabled, reveal = 0 }: SoundEditorProps) {
  const mode = action.kind === 'split' ? 'split' : 'cut';
  const duration = analysis ? pictureDuration(analysis.duration) : 0;
  const range: Range =
    action.kind === 'cut' ? { start: action.start, end: action.end ?? duration } : { start: 0, end: duration };
  const points = action.kind === 'split' ? action.points : NO_POINTS;
  const parts = partBounds(points, duration);
  // Only counts whose parts are long enough to write are offered; a file too short for two
  // such parts cannot be split evenly at all.
  const maxCount = maxSplitCount(duration);
  const canSplitEvenly = maxCount >= MIN_SPLIT_COUNT;

  // Playback belongs to the selected entry: another entry starts it afresh.
  const fileId = file?.id ?? null;
  const filePath = file?.path;
  const [entry, setEntry] = useState(fileId);
  const [playhead, setPlayhead] = useState(0);
  const [playing, setPlaying] = useState(false);
  const [playable, setPlayable] = useState(true);
  const [url, setUrl] = useState<string | null>(null);
  const [countText, setCountText] = useState(String(MIN_SPLIT_COUNT));
  if (entry !== fileId) {
    setEntry(fileId);
    setPlayhead(0);
    setPlaying(false);
    setPlayable(true);
    setUrl(null);
  }
  const stopAt = useRef<number | null>(null);
  // Bumped on every entry change so a late answer about the old file changes nothing.
  const session = useRef(0);
  const audioRef = useRef<HTMLAudioElement | null>(null);
  const attachAudio = useCallback((el: HTMLAudioElement | null) => {
    if (el === null && audioRef.current) {
      // A detached element would go on playing.
      audioRef.current.pause();
      setPlaying(false);
    }
    audioRef.current = el;
  }, []);

  useEffect(() => {
    const current = ++session.current;
    stopAt.current = null;
    audioRef.current?.pause();
    if (fileId === null || filePath === undefined) return;
    void playbackUrl(filePath).then((u) => {
      if (session.current === current) setUrl(u);
    });
  }, [fileId, filePath]);

  // While playing the playhead follows the element at the display's frame rate and playback
  // stops at the cut's end or at the end of the part being played.
  const rangeEnd = range.end;
  useEffect(() => {
    if (!playing) return;
    let frame = requestAnimationFrame(function tick() {
      const audio = audioRef.current;
      if (!audio) return;
      const t = audio.currentTime;
      setPlayhead(t);
      const stop = mode === 'cut' ? rangeEnd : stopAt.current;
      if (stop !== null && t >= stop) {
        audio.pause();
        setPlaying(false);
        stopAt.current = null;
        return;
      }
      frame = requestAnimationFrame(tick);
    });
    return () => cancelAnimationFrame(frame);
  }, [playing, mode, rangeEnd]);

  const canPlay = url !== null && playable;

  const seek = (t: number) => {
    setPlayhead(t);
    if (audioRef.current) audioRef.current.currentTime = t;
  };

  const startPlayback = (audio: HTMLAudioElement) => {
    const current = session.current;
    Promise.resolve(audio.play()).then(
      () => {
        if (session.current === current) setPlaying(true);
      },
      (err: unknown) => {
        // A pause or a new source interrupting the start is not a refusal.
        if (session.current !== current || isAbort(err)) return;
        setPlayable(false);
        setPlaying(false);
      },
    );
  };

  const togglePlay = () => {
    const audio = audioRef.current;
    if (!audio || !canPlay) return;
    if (playing) {
      audio.pause();
      setPlaying(false);
      return;
    }
    stopAt.current = null;
    if (mode === 'cut' && (playhead < range.start || playhead >= range.end)) seek(range.start);
    startPlayback(audio);
  };

  const playPart = (k: number) => {
    const audio = audioRef.current;
    if (!audio || !canPlay) return;
    const [from, to] = parts[k - 1];
    stopAt.current = to;
    seek(from);
    startPlayback(audio);
  };

  const writeRange = (r: Range) => {
    const { start, end } = cutRange(r.start, r.end, duration);
    onChange({ kind: 'cut', start, end });
  };
  const writePoints = (p: readonly number[]) => onChange({ kind: 'split', points: roundPoints(p) });
  const splitAt = (t: number) => {
    if (disabled || mode !== 'split' || !canSplitAt(t, points, duration)) return;
    writePoints(addPoint(points, t));
  };

  const onKeyDown = (e: KeyboardEvent<HTMLCanvasElement>) => {
    const step = e.shiftKey ? 0.1 : 1;
    switch (e.key) {
      case ' ':
        togglePlay();
        break;
      case 'ArrowLeft':
        seek(Math.max(0, playhead - step));
        break;
      case 'ArrowRight':
        seek(Math.min(duration, playhead + step));
        break;
      case 's':
      case 'S':
        if (mode !== 'split') return;
        splitAt(playhead);
        break;
      default:
        return;
    }
    e.preventDefault();
  };

  const onSplitEvenly = (e: FormEvent<HTMLFormElement>) => {
    e.preventDefault();
    if (disabled) return;
    const even = splitEvenly(Number(countText), duration);
    if (even !== null) writePoints(even);
  };

  // A file picked in the list brings the editor into view: at once, and again once its
  // picture has been read (which makes the editor taller). Mounting it scrolls nothing.
  const labelRef = useRef<HTMLParagraphElement>(null);
  const revealed = useRef(reveal);
  const view = !file ? 'none' : error !== null ? 'error' : !analysis ? 'loading' : 'ready';
  useEffect(() => {
    if (revealed.current === reveal) return;
    if (view !== 'loading') revealed.current = reveal;
    const first = labelRef.current;
    bringIntoView([first, first?.nextElementSibling ?? null]);
  }, [reveal, view]);

  const label = mode === 'split' ? 'Split' : 'Cut';
  let body;
  if (!file) body = <article className="subtitle">Add a file and click it in the list to edit it.</article>;
  else if (error !== null) body = <article className="status-error">Could not read this file: {error}</article>;
  else if (!analysis)
    body = (
      <article className="subtitle" aria-busy="true">
        Reading {file.name}
        {'\u2026'}
      </article>
    );
  else
    body = (
      <article className="editor">
        <audio
          ref={attachAudio}
          src={url ?? undefined}
          preload="metadata"
          onEnded={() => setPlaying(false)}
          onPause={() => setPlaying(false)}
          onError={() => {
            if (url !== null) {
              setPlayable(false);
              setPlaying(false);
            }
          }}
        />
        <SoundPicture
          analysis={analysis}
          mode={mode}
          range={range}
          markers={points}
          playhead={playhead}
          onRange={writeRange}
          onMarkers={writePoints}
          onSeek={seek}
          onSplit={splitAt}
          canSplit={canSplitAt(playhead, points, duration)}
          disabled={disabled}
          onKeyDown={onKeyDown}
        />
        <div className="editor-bar">
          <div className="playgroup">
            <button
              type="button"
              className="circular"
              aria-label={playing ? 'Pause' : 'Play'}
              title={playable ? undefined : UNPLAYABLE}
              disabled={!canPlay}
              onClick={togglePlay}
            >
              <Icon name={playing ? 'pause' : 'play'} />
            </button>
            <span className="time">
              {formatTime(playhead)} / {formatTime(duration)}
            </span>
          </div>
          {mode === 'cut' ? (
            <>
              <TimeField
                label="Start"
                value={roundTime(range.start)}
                min={0}
                max={roundTime(range.end - MIN_CUT_LENGTH)}
                step={0.1}
                disabled={disabled}
                onCommit={(v) => writeRange(withStart(range, v, duration))}
              />
              <TimeField
                label="End"
                value={roundTime(range.end)}
                min={roundTime(range.start + MIN_CUT_LENGTH)}
                max={duration}
                step={0.1}
                disabled={disabled}
                onCommit={(v) => writeRange(withEnd(range, v, duration))}
              />
              <div role="group" className="cut-here">
                <button type="button" disabled={disabled} onClick={() => writeRange(moveStart(range, playhead))}>
                  Start here
                </button>
                <button type="button" disabled={disabled} onClick={() => writeRange(moveEnd(range, playhead))}>
                  End here
                </button>
              </div>
            </>
          ) : (
            <form className="split-evenly" onSubmit={onSplitEvenly}>
              <label htmlFor="split-count">Split evenly into</label>
              <input
                id="split-count"
                type="number"
                min={MIN_SPLIT_COUNT}
                max={canSplitEvenly ? maxCount : MIN_SPLIT_COUNT}
                value={countText}
                disabled={disabled || !canSplitEvenly}
                onChange={(e) => setCountText(e.target.value)}
              />
              <span>parts</span>
              <button type="submit" disabled={disabled || !canSplitEvenly}>
                Split
              </button>
            </form>
          )}
        </div>
        {mode === 'split' && (
          <ol className="parts" aria-label="Parts">
            {parts.map(([from, to], i) => (
              <li key={i}>
                <button
                  type="button"
                  className="flat circular"
                  aria-label={`Play part ${i + 1}`}
                  title={`Play part ${i + 1}`}
                  disabled={!canPlay}
                  onClick={() => playPart(i + 1)}
                >
                  <Icon name="play" />
                </button>
                <span className="part-name">Part {i + 1}</span>
                <span className="part-time">
                  {formatTime(from)} – {formatTime(to)}
                </span>
                <span className="part-length">{formatTime(to - from)}</span>
                {i < parts.length - 1 && (
                  <button
                    type="button"
                    className="flat"
                    disabled={disabled}
                    onClick={() => writePoints(joinWithNext(points, i + 1))}
                  >
                    Join with next
                  </button>
                )}
              </li>
            ))}
          </ol>
        )}
        <small className="hint">{HINTS[mode]}</small>
      </article>
    );
  return (
    <>
      <p className="section-label" ref={labelRef}>
        {label}
      </p>
      {body}
    </>
  );
}
