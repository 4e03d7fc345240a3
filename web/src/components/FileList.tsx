import { memo, useCallback, useEffect, useLayoutEffect, useRef } from 'react';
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

// Where the focus goes when no row is left; entry ids are never empty.
const LIST = '';

function rowElement(list: HTMLElement | null, id: string): HTMLElement | undefined {
  return list ? [...list.querySelectorAll<HTMLElement>('[data-id]')].find((el) => el.dataset.id === id) : undefined;
}

export const FileList = memo(function FileList({ entries, selectable, selectedId, busy, onSelect, onStop, onRemove, onShow }: FileListProps) {
  const player = usePlayer();
  const { activeKey, stop } = player;
  // The file being played left the queue: nothing may go on playing under no row.
  useEffect(() => {
    if (activeKey !== null && !entries.some((e) => e.id === activeKey)) stop();
  }, [entries, activeKey, stop]);

  // A removed row takes the keyboard focus with it; it goes on to the next row, else the
  // previous one, else the list, so a keyboard user keeps their place.
  const listRef = useRef<HTMLDivElement>(null);
  const entriesRef = useRef(entries);
  entriesRef.current = entries;
  const refocus = useRef<string | null>(null);
  const remove = useCallback(
    (id: string) => {
      const list = entriesRef.current;
      const row = rowElement(listRef.current, id);
      if (row && row.contains(document.activeElement)) {
        const i = list.findIndex((e) => e.id === id);
        refocus.current = (list[i + 1] ?? list[i - 1])?.id ?? LIST;
      }
      onRemove(id);
    },
    [onRemove],
  );
  useLayoutEffect(() => {
    const target = refocus.current;
    if (target === null) return;
    refocus.current = null;
    const row = target === LIST ? undefined : rowElement(listRef.current, target);
    const focusable = row?.tabIndex === 0 ? row : row?.querySelector<HTMLElement>('button[aria-label="Remove"]');
    (focusable ?? listRef.current)?.focus();
  }, [entries]);
  // The last row gone, the page shows the large drop zone instead of the list: its button
  // takes the focus.
  useLayoutEffect(
    () => () => {
      if (refocus.current !== LIST) return;
      requestAnimationFrame(() => {
        if (document.activeElement === document.body || document.activeElement === null)
          document.querySelector<HTMLElement>('.page button')?.focus();
      });
    },
    [],
  );

  return (
    <section className="file-list">
      <div className="list-header">
        <span className="list-title">{countFiles(entries.length)}</span>
        {selectable && <span className="list-hint">Click a file to edit it</span>}
      </div>
      {player.element}
      <div
        ref={listRef}
        className="boxed-list"
        tabIndex={-1}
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
            onRemove={remove}
            onShow={onShow}
            player={player}
          />
        ))}
      </div>
    </section>
  );
});
