import { cutRange, moveEnd, moveStart, roundTime, withEnd, withStart, MIN_CUT_LENGTH, type Range } from '../lib/editor';
import type { Analysis } from '../lib/queue';
import type { Action } from '../lib/tools';
import type { EditorPlayback } from '../player/useEditorPlayback';
import { PlayGroup } from './PlayGroup';
import { SoundPicture } from './SoundPicture';
import { TimeField } from './TimeField';

export interface CutEditorProps {
  analysis: Analysis;
  duration: number;
  /** The range the cut keeps, its end filled in with the duration when the action has none. */
  range: Range;
  playback: EditorPlayback;
  /** Replaces the whole action. */
  onChange: (action: Action) => void;
  /** A run is under way: the fields and buttons rest, the picture still edits. */
  disabled: boolean;
}

const NO_POINTS: readonly number[] = [];
const ignore = () => undefined;

/** The cut tool's editor: the range on the picture, its two fields and the buttons that set an end at the playhead. */
export function CutEditor({ analysis, duration, range, playback, onChange, disabled }: CutEditorProps) {
  const { playhead } = playback;
  const writeRange = (r: Range) => {
    const { start, end } = cutRange(r.start, r.end, duration);
    onChange({ kind: 'cut', start, end });
  };
  return (
    <>
      <SoundPicture
        analysis={analysis}
        mode="cut"
        range={range}
        markers={NO_POINTS}
        playhead={playhead}
        onRange={writeRange}
        // A cut has no points: the picture takes none under cut.
        onMarkers={ignore}
        onSeek={playback.seek}
        onSplit={ignore}
        canSplit={false}
        disabled={disabled}
        onKeyDown={playback.onKeyDown}
      />
      <div className="editor-bar">
        <PlayGroup playback={playback} duration={duration} />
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
      </div>
      <small className="hint">Drag the handles on the picture. Click anywhere to move the playhead.</small>
    </>
  );
}
