// The analyses the editor draws: asked for when the cut or split editor shows a file the page has
// no record of, each file id at most once for the page's life (a failure is not retried).

import { useEffect, useRef, useState } from 'react';
import { backEnd } from './commands';
import { rejectionText, type AnalysisRecord, type FileEntry } from './lib/queue';
import { isEditorTool, type ToolKind } from './lib/tools';

/** The record of the selected file, or none before it is asked for. */
export function useAnalysis(kind: ToolKind, selected: FileEntry | null): AnalysisRecord | undefined {
  const [analyses, setAnalyses] = useState<Record<string, AnalysisRecord>>({});
  const requested = useRef(new Set<string>());
  const id = selected?.id;
  const path = selected?.path;

  useEffect(() => {
    if (!isEditorTool(kind) || id === undefined || path === undefined) return;
    if (requested.current.has(id)) return;
    requested.current.add(id);
    setAnalyses((a) => ({ ...a, [id]: { status: 'loading' } }));
    backEnd
      .analyzeAudio(path)
      .then((data) => setAnalyses((a) => ({ ...a, [id]: { status: 'ok', data } })))
      .catch((err: unknown) => setAnalyses((a) => ({ ...a, [id]: { status: 'error', message: rejectionText(err) } })));
  }, [kind, id, path]);

  return id !== undefined ? analyses[id] : undefined;
}
