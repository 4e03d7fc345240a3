import type { FormEvent, KeyboardEvent } from 'react';
import {
  addPoint,
  canSplitAt,
  joinWithNext,
  maxSplitCount,
  roundPoints,
  splitEvenly,
  MIN_SPLIT_COUNT,
} from '../lib/editor';
import { partBounds } from '../lib/picture';
import type { Analysis } from '../lib/queue';
import { formatTime } from '../lib/text';
import type { Action } from '../lib/tools';
import type { EditorPlayback } from '../player/useEditorPlayback';
import { Icon } from './Icon';
import { PlayGroup } from './PlayGroup';
import { SoundPicture } from './SoundPicture';

export interface SplitEditorProps {
  analysis: Analysis;
  duration: number;
  /** The split points in their stored order. */
  points: readonly number[];
  playback: EditorPlayback;
  /** The "Split evenly into" field as typed; its owner keeps it from one file to the next. */
  count: string;
  onCount: (count: string) => void;
  /** Replaces the whole action. */
  onChange: (action: Action) => void;
  /** A run is under way: the fields, buttons and S rest, the picture still edits. */
  disabled: boolean;
}

const ignore = () => undefined;

/** The split tool's editor: the points on the picture, the even split and the list of parts. */
export function SplitEditor({ analysis, duration, points, playback, count, onCount, onChange, disabled }: SplitEditorProps) {
  const { playhead } = playback;
  const parts = partBounds(points, duration);
  const writePoints = (p: readonly number[]) => onChange({ kind: 'split', points: roundPoints(p) });
  const splitAt = (t: number) => {
    if (disabled || !canSplitAt(t, points, duration)) return;
    writePoints(addPoint(points, t));
  };
  const onKeyDown = (e: KeyboardEvent<HTMLCanvasElement>) => {
    if (e.key !== 's' && e.key !== 'S') {
      playback.onKeyDown(e);
      return;
    }
    splitAt(playhead);
    e.preventDefault();
  };
  const onSplitEvenly = (n: number) => {
    if (disabled) return;
    const even = splitEvenly(n, duration);
    if (even !== null) writePoints(even);
  };

  return (
    <>
      <SoundPicture
        analysis={analysis}
        mode="split"
        range={{ start: 0, end: duration }}
        markers={points}
        playhead={playhead}
        // A split has no range: the picture gives no handles to drag under split.
        onRange={ignore}
        onMarkers={writePoints}
        onSeek={playback.seek}
        onSplit={splitAt}
        canSplit={canSplitAt(playhead, points, duration)}
        disabled={disabled}
        onKeyDown={onKeyDown}
      />
      <div className="editor-bar">
        <PlayGroup playback={playback} duration={duration} />
        <SplitEvenly count={count} onCount={onCount} maxCount={maxSplitCount(duration)} disabled={disabled} onSplit={onSplitEvenly} />
      </div>
      <PartList
        parts={parts}
        canPlay={playback.canPlay}
        disabled={disabled}
        onPlay={(from, to) => playback.playSpan(from, to)}
        onJoin={(k) => writePoints(joinWithNext(points, k))}
      />
      <small className="hint">
        Click the picture to move the playhead, then press Split here or S. Drag a round handle to move a split. Space plays.
      </small>
    </>
  );
}

interface SplitEvenlyProps {
  count: string;
  onCount: (count: string) => void;
  /** The largest count whose parts are long enough to write; below 2 none is offered. */
  maxCount: number;
  disabled: boolean;
  onSplit: (count: number) => void;
}

/** "Split evenly into N parts": the browser's own field check refuses a count out of range. */
function SplitEvenly({ count, onCount, maxCount, disabled, onSplit }: SplitEvenlyProps) {
  const possible = maxCount >= MIN_SPLIT_COUNT;
  const submit = (e: FormEvent<HTMLFormElement>) => {
    e.preventDefault();
    onSplit(Number(count));
  };
  return (
    <form className="split-evenly" onSubmit={submit}>
      <label htmlFor="split-count">Split evenly into</label>
      <input
        id="split-count"
        type="number"
        min={MIN_SPLIT_COUNT}
        max={possible ? maxCount : MIN_SPLIT_COUNT}
        value={count}
        disabled={disabled || !possible}
        onChange={(e) => onCount(e.target.value)}
      />
      <span>parts</span>
      <button type="submit" disabled={disabled || !possible}>
        Split
      </button>
    </form>
  );
}

interface PartListProps {
  /** Each part's start and end in seconds. */
  parts: readonly (readonly [number, number])[];
  canPlay: boolean;
  disabled: boolean;
  onPlay: (from: number, to: number) => void;
  /** Part k (from 1) and the one after it become one. */
  onJoin: (k: number) => void;
}

/** The parts the split will write, each with its own play button. */
function PartList({ parts, canPlay, disabled, onPlay, onJoin }: PartListProps) {
  return (
    <ol className="parts" aria-label="Parts">
      {parts.map(([from, to], i) => (
        <li key={i}>
          <button
            type="button"
            className="flat circular"
            aria-label={`Play part ${i + 1}`}
            title={`Play part ${i + 1}`}
            disabled={!canPlay}
            onClick={() => onPlay(from, to)}
          >
            <Icon name="play" />
          </button>
          <span className="part-name">Part {i + 1}</span>
          <span className="part-time">
            {formatTime(from)} – {formatTime(to)}
          </span>
          <span className="part-length">{formatTime(to - from)}</span>
          {i < parts.length - 1 && (
            <button type="button" className="flat" disabled={disabled} onClick={() => onJoin(i + 1)}>
              Join with next
            </button>
          )}
        </li>
      ))}
    </ol>
  );
}
