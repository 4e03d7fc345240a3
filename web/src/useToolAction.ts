// The current tool and its settings: the Action the next run sends. It starts from the tool's
// defaults whenever another tool is chosen, and for cut and split whenever another file is
// selected.

import { useCallback, useState } from 'react';
import { defaultAction, type Action, type ToolKind } from './lib/tools';

export interface ToolAction {
  action: Action;
  setAction: (action: Action) => void;
  chooseTool: (kind: ToolKind) => void;
}

export function useToolAction(selectedId: string | null): ToolAction {
  const [action, setAction] = useState<Action>(() => defaultAction('denoise'));

  // Adjusted during render, so that the editor never sees the old range with the new file.
  const [lastSelected, setLastSelected] = useState<string | null>(selectedId);
  if (lastSelected !== selectedId) {
    setLastSelected(selectedId);
    if (action.kind === 'cut' || action.kind === 'split') setAction(defaultAction(action.kind));
  }

  const chooseTool = useCallback((kind: ToolKind) => {
    setAction((a) => (a.kind === kind ? a : defaultAction(kind)));
  }, []);

  return { action, setAction, chooseTool };
}
