import { memo } from 'react';
import type { FileEntry } from '../lib/queue';
import { countFiles } from '../lib/text';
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
  return (
    <section className="file-list">
      <div className="list-header">
        <span className="list-title">{countFiles(entries.length)}</span>
        {selectable && <span className="list-hint">Click a file to edit it</span>}
      </div>
      {/* The shared list player's audio element goes here, once, before the list. */}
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
          />
        ))}
      </div>
    </section>
  );
});
