import { memo, useCallback, useEffect, useRef, useState, type CSSProperties, type SyntheticEvent } from 'react';
import { formatTime } from '../lib/text';
import { samePlayerView, type Player } from '../player/usePlayer';
import { Icon } from './Icon';

export interface RowPlayerProps {
  player: Player;
  /** The row's key within its list. */
  id: string;
  path: string;
}

const UNPLAYABLE = "This format can't be played here";

const keepInside = (event: SyntheticEvent) => event.stopPropagation();

/** Play button, seek slider and time of one row, driven by the list's shared player. */
export const RowPlayer = memo(
  function RowPlayer({ player, id, path }: RowPlayerProps) {
    const active = player.activeKey === id;
    const loading = player.loadingKey === id;
    const playingHere = active && player.playing;
    const unplayable = player.unplayable.has(id);
    const length = active && Number.isFinite(player.duration) ? player.duration : 0;

    // While the slider is pressed, its moves only change the shown time; the seek happens
    // once, on release, so dragging does not make the element seek at every step.
    const [held, setHeld] = useState<number | null>(null);
    const heldRef = useRef<number | null>(null);
    const unhook = useRef<(() => void) | null>(null);
    const { seek, toggle } = player;

    const release = useCallback(() => {
      unhook.current?.();
      unhook.current = null;
      const at = heldRef.current;
      if (at === null) return;
      heldRef.current = null;
      setHeld(null);
      seek(id, path, at);
    }, [seek, id, path]);

    useEffect(() => () => unhook.current?.(), []);

    const shown = held ?? (active ? player.time : 0);
    const max = length > 0 ? length : 1;
    const value = Math.min(shown, max);
    const label = playingHere ? 'Pause' : 'Play';

    return (
      <div className="row-player" role="presentation" onClick={keepInside} onKeyDown={keepInside}>
        <button
          type="button"
          className="flat circular"
          aria-label={label}
          title={unplayable ? UNPLAYABLE : label}
          disabled={unplayable}
          onClick={() => toggle(id, path)}
        >
          <Icon name={loading ? 'spinner' : playingHere ? 'pause' : 'play'} />
        </button>
        <input
          type="range"
          aria-label="Seek"
          min={0}
          max={max}
          step={0.1}
          value={value}
          disabled={unplayable || length === 0}
          style={{ '--fill': `${(value / max) * 100}%` } as CSSProperties}
          onPointerDown={(event) => {
            heldRef.current = Number(event.currentTarget.value);
            setHeld(heldRef.current);
            // The press may end outside the slider, so its end is watched on the document.
            unhook.current?.();
            const end = () => release();
            document.addEventListener('pointerup', end);
            document.addEventListener('pointercancel', end);
            unhook.current = () => {
              document.removeEventListener('pointerup', end);
              document.removeEventListener('pointercancel', end);
            };
          }}
          onChange={(event) => {
            const at = Number(event.currentTarget.value);
            if (heldRef.current !== null) {
              heldRef.current = at;
              setHeld(at);
            } else {
              seek(id, path, at);
            }
          }}
        />
        <span className="player-time">
          {active && length > 0 ? `${formatTime(shown, 0)} / ${formatTime(length, 0)}` : '0:00'}
        </span>
      </div>
    );
  },
  (prev, next) => prev.id === next.id && prev.path === next.path && samePlayerView(prev.player, next.player, next.id),
);
