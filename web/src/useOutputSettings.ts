// Where results go and how they are named: the three stored settings of the output bar, and the
// folder dialog that adds to the recent folders.

import { useCallback, useEffect, useState } from 'react';
import { backEnd } from './commands';
import {
  DEFAULT_NAME_PATTERN,
  DEFAULT_SAVE_TO,
  addRecentDir,
  isNamePattern,
  isRecentDirs,
  isSaveTo,
  readSetting,
  writeSetting,
  type SaveTo,
} from './lib/storage';

/** A setting read once from storage and written back after every change (and at start). */
function useStoredSetting<T>(name: string, fallback: T, accept: (v: unknown) => v is T) {
  const [value, setValue] = useState<T>(() => readSetting(name, fallback, accept));
  useEffect(() => writeSetting(name, value), [name, value]);
  return [value, setValue] as const;
}

export interface OutputSettings {
  saveTo: SaveTo;
  setSaveTo: (saveTo: SaveTo) => void;
  recentDirs: string[];
  pattern: string;
  setPattern: (pattern: string) => void;
  /** Opens the folder dialog; a chosen folder becomes the target and tops the recent ones. */
  pickFolder: () => void;
}

export function useOutputSettings(): OutputSettings {
  const [saveTo, setSaveTo] = useStoredSetting<SaveTo>('saveTo', DEFAULT_SAVE_TO, isSaveTo);
  const [recentDirs, setRecentDirs] = useStoredSetting<string[]>('recentDirs', [], isRecentDirs);
  const [pattern, setPattern] = useStoredSetting<string>('namePattern', DEFAULT_NAME_PATTERN, isNamePattern);

  const pickFolder = useCallback(() => {
    const start = saveTo.kind === 'folder' ? saveTo.path : undefined;
    backEnd
      .openFolder(start)
      .then((path) => {
        if (typeof path !== 'string' || path === '') return;
        setSaveTo({ kind: 'folder', path });
        setRecentDirs((r) => addRecentDir(r, path));
      })
      // The setting stays as it was, which the folder choice still shows; the user may try again.
      .catch((err: unknown) => console.warn('Could not open the folder dialog:', err));
  }, [saveTo, setSaveTo, setRecentDirs]);

  return { saveTo, setSaveTo, recentDirs, pattern, setPattern, pickFolder };
}
