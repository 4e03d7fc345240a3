// Files come into the queue two ways: the open dialog, and a drop onto the window (whose drag
// also marks the page). Both end in addFiles, which keeps the paths the back end takes as audio.

import { useCallback, useState, type Dispatch } from 'react';
import { backEnd } from './commands';
import { newEntry } from './lib/queue';
import type { QueueAction } from './lib/queueReducer';
import { AUDIO_EXTENSIONS } from './lib/tools';
import { useBackEndEvent } from './useBackEndEvent';

export interface FileIntake {
  /** Files are being dragged over the window. */
  dragging: boolean;
  /** Opens the file dialog and adds what the user picks. */
  openFiles: () => void;
}

function toPathList(picked: string[] | string | null): string[] {
  if (picked === null) return [];
  return Array.isArray(picked) ? picked : [picked];
}

export function useFileIntake(dispatch: Dispatch<QueueAction>): FileIntake {
  const [dragging, setDragging] = useState(false);

  const addFiles = useCallback(
    async (paths: readonly string[]) => {
      let answers: boolean[];
      try {
        answers = await Promise.all(paths.map((path) => backEnd.isAudioFile(path)));
      } catch (err) {
        // Without every answer the batch cannot be told from the files it must not take: all of
        // it stays out, without a word on screen, as files that are not audio do.
        console.warn('Could not check the added files:', err);
        return;
      }
      const kept = paths.filter((_, i) => answers[i] === true);
      if (kept.length === 0) return;
      dispatch({ type: 'added', entries: kept.map(newEntry) });
    },
    [dispatch],
  );

  useBackEndEvent('drag-enter', () => setDragging(true));
  useBackEndEvent('drag-over', () => setDragging(true));
  useBackEndEvent('drag-leave', () => setDragging(false));
  useBackEndEvent('drag-drop', (payload) => {
    setDragging(false);
    void addFiles(payload.paths ?? []);
  });

  const openFiles = useCallback(() => {
    backEnd
      .openFiles([{ name: 'Audio', extensions: [...AUDIO_EXTENSIONS] }])
      .then((picked) => {
        const paths = toPathList(picked);
        if (paths.length > 0) void addFiles(paths);
      })
      // The dialog that could not open leaves the queue as it was; the user may try again.
      .catch((err: unknown) => console.warn('Could not open the file dialog:', err));
  }, [addFiles]);

  return { dragging, openFiles };
}
