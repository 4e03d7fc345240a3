import { memo, useEffect } from 'react';
import type { FileEntry } from '../lib/queue';
import { countFiles } from '../lib/text';
import { usePlayer } from '../player/usePlayer';
import { FileRow } from './FileRow';

interface FileListProps {
  entries: readonly FileEntry[];
  selectable: boolean;
  selectedId: string | null;
  busy: boolean;
  onSelect: (id: string) => void;
  onStop: (id: string) => void;
  onRemove: (id: string) => void;
  onShow: (path: string) => void;
}

export const FileList = memo(function FileList({ entries, selectable, selectedId, busy, onSelect, onStop, onRemove, onShow }: FileListProps) {
  const player = usePlayer();
  const { activeKey, stop } = player;
  // The file being played left the queue: nothing may go on playing under no row.
  useEffect(() => {
    if (activeKey !== null && !entries.some((e) => e.id === activeKey)) stop();
  }, [entries, activeKey, stop]);
  return (
    <section className="file-list">
      <div className="list-header">
        <span className="list-title">{countFiles(entries.length)}</span>
        {selectable && <span className="list-hint">Click a file to edit it</span>}
      </div>
      {player.element}
      <div
        className="boxed-list"
        role={selectable ? 'listbox' : 'list'}
        aria-label="Files"
      >
        {entries.map((e) => (
          <FileRow
            key={e.id}
            entry={e}
            selectable={selectable}
            selected={e.id === selectedId}
            busy={busy}
            onSelect={onSelect}
            onStop={onStop}
            onRemove={onRemove}
            onShow={onShow}
            player={player}
          />
        ))}
      </div>
    </section>
  );
});
