import { formatTime } from '../lib/text';
import type { EditorPlayback } from '../player/useEditorPlayback';
import { Icon } from './Icon';

const UNPLAYABLE = 'This format cannot be played here';

/** The editor's play button and its time: playhead and length, both with one decimal. */
export function PlayGroup({ playback, duration }: { playback: EditorPlayback; duration: number }) {
  const { playing, playable, canPlay, playhead, toggle } = playback;
  return (
    <div className="playgroup">
      <button
        type="button"
        className="circular"
        aria-label={playing ? 'Pause' : 'Play'}
        title={playable ? undefined : UNPLAYABLE}
        disabled={!canPlay}
        onClick={toggle}
      >
        <Icon name={playing ? 'pause' : 'play'} />
      </button>
      <span className="time">
        {formatTime(playhead)} / {formatTime(duration)}
      </span>
    </div>
  );
}
