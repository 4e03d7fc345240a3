// The selected file: the one the cut and split editor shows, and the sample of the output bar's
// preview. A non-empty queue always has one (the first entry unless the user picked another).

import { useCallback, useMemo, useState } from 'react';
import { effectiveSelection, type FileEntry } from './lib/queue';

export interface Selection {
  selectedId: string | null;
  selected: FileEntry | null;
  /** Picks a file to edit; the editor comes into view each time. */
  selectForEditing: (id: string) => void;
  /** Counts the picks, so the editor knows when to come into view. */
  editorReveal: number;
}

export function useSelection(queue: readonly FileEntry[]): Selection {
  const [chosenId, setChosenId] = useState<string | null>(null);
  const selectedId = effectiveSelection(queue, chosenId);
  const selected = useMemo(() => queue.find((e) => e.id === selectedId) ?? null, [queue, selectedId]);

  const [editorReveal, setEditorReveal] = useState(0);
  const selectForEditing = useCallback((id: string) => {
    setChosenId(id);
    setEditorReveal((n) => n + 1);
  }, []);

  return { selectedId, selected, selectForEditing, editorReveal };
}
