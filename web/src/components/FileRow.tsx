import { memo, type KeyboardEvent } from 'react';
import { STATUS_ICONS, entrySubtitle, type FileEntry } from '../lib/queue';
import { samePlayerView, type Player } from '../player/usePlayer';
import { Icon } from './Icon';
import { RowPlayer } from './RowPlayer';

export interface FileRowProps {
  entry: FileEntry;
  selectable: boolean;
  selected: boolean;
  busy: boolean;
  onSelect: (id: string) => void;
  onStop: (id: string) => void;
  onRemove: (id: string) => void;
  onShow: (path: string) => void;
  /** The list's shared player. */
  player: Player;
}

// The player changes at every time update; a row redraws only when that changes what it shows.
function sameRowProps(prev: FileRowProps, next: FileRowProps): boolean {
  for (const key of Object.keys(next) as (keyof FileRowProps)[]) {
    if (key !== 'player' && prev[key] !== next[key]) return false;
  }
  return samePlayerView(prev.player, next.player, next.entry.id);
}

// Rows are memoised: a progress event re-renders only the row whose entry changed.
export const FileRow = memo(function FileRow({ entry, selectable, selected, busy, onSelect, onStop, onRemove, onShow, player }: FileRowProps) {
  const subtitle = entrySubtitle(entry);
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.target !== event.currentTarget) return;
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      onSelect(entry.id);
    }
  };
  const selectProps = selectable
    ? {
        role: 'option',
        'aria-selected': selected,
        tabIndex: 0,
        onClick: () => onSelect(entry.id),
        onKeyDown,
      }
    : { role: 'listitem' };
  const classes = ['row-item', selectable ? 'activatable' : '', selectable && selected ? 'selected' : ''].filter(Boolean).join(' ');
  return (
    <div className={classes} data-id={entry.id} {...selectProps}>
      <span className={`row-icon ${entry.status}`}>
        <Icon name={STATUS_ICONS[entry.status]} />
      </span>
      <div className="row-text">
        <span className="row-title" title={entry.path}>
          {entry.name}
        </span>
        <span
          className={entry.status === 'error' ? 'row-subtitle status-error' : 'row-subtitle'}
          title={entry.status === 'error' ? subtitle : undefined}
        >
          {subtitle}
        </span>
        {entry.status === 'running' && (
          <progress className="row-progress" max={100} value={entry.percent} aria-label={`Progress of ${entry.name}`} />
        )}
      </div>
      <RowPlayer player={player} id={entry.id} path={entry.path} />
      <div className="row-actions" role="presentation" onClick={(event) => event.stopPropagation()} onKeyDown={(event) => event.stopPropagation()}>
        {entry.status === 'done' && entry.outputs && entry.outputs.length > 0 && (
          <button type="button" className="flat" onClick={() => onShow(entry.outputs![0])}>
            <Icon name="open" />
            Show
          </button>
        )}
        {entry.status === 'running' && (
          <button
            type="button"
            className="flat circular"
            aria-label="Stop this file"
            title="Stop this file"
            onClick={() => onStop(entry.id)}
          >
            <Icon name="stop" />
          </button>
        )}
        {!busy && (
          <button type="button" className="flat circular" aria-label="Remove" onClick={() => onRemove(entry.id)}>
            <Icon name="close" />
          </button>
        )}
      </div>
    </div>
  );
}, sameRowProps);
