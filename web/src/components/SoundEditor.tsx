import type { Action } from '../lib/tools';
import type { Analysis, FileEntry } from '../lib/queue';

export interface SoundEditorProps {
  file: FileEntry | null;
  analysis: Analysis | null;
  loading: boolean;
  error: string | null;
  action: Action;
  onChange: (action: Action) => void;
  disabled: boolean;
}

/**
 * The cut and split editor. This holds the waiting states shown before a file's sound
 * picture is ready; the picture and its controls mount in the `editor` article.
 */
export function SoundEditor({ file, analysis, error, action }: SoundEditorProps) {
  const label = action.kind === 'split' ? 'Split' : 'Cut';
  let body;
  if (!file) body = <article className="subtitle">Add a file and click it in the list to edit it.</article>;
  else if (error !== null) body = <article className="status-error">Could not read this file: {error}</article>;
  else if (!analysis)
    body = (
      <article className="subtitle" aria-busy="true">
        Reading {file.name}
        {'\u2026'}
      </article>
    );
  else body = <article className="editor" />;
  return (
    <>
      <p className="section-label">{label}</p>
      {body}
    </>
  );
}
