import { useEffect, useRef, useState } from 'react';
import { MIN_SPLIT_COUNT, type Range } from '../lib/editor';
import { pictureDuration } from '../lib/picture';
import type { Analysis, FileEntry } from '../lib/queue';
import type { Action } from '../lib/tools';
import { useEditorPlayback } from '../player/useEditorPlayback';
import { bringIntoView } from './bringIntoView';
import { CutEditor } from './CutEditor';
import { SplitEditor } from './SplitEditor';

export interface SoundEditorProps {
  file: FileEntry | null;
  analysis: Analysis | null;
  loading: boolean;
  error: string | null;
  action: Action;
  onChange: (action: Action) => void;
  disabled: boolean;
  /** Bumped whenever the user picks a file to edit: the editor then comes into view. */
  reveal?: number;
}

const NO_POINTS: readonly number[] = [];

/**
 * The cut or split editor of the selected file, or what stands in for it while there is no file
 * or its picture is being read. What must outlive the editor itself lives here: the player (its
 * URL is fetched while the picture is read, and it carries on across a switch between cut and
 * split) and the split-evenly count, which stays as typed from one file to the next.
 */
export function SoundEditor({ file, analysis, error, action, onChange, disabled, reveal = 0 }: SoundEditorProps) {
  const duration = analysis ? pictureDuration(analysis.duration) : 0;
  // The range a cut keeps: the whole file until its end is first set.
  const range: Range = action.kind === 'cut' ? { start: action.start, end: action.end ?? duration } : { start: 0, end: duration };
  const cut = action.kind === 'split' ? null : range;
  const playback = useEditorPlayback(file, duration, cut);
  const [count, setCount] = useState(String(MIN_SPLIT_COUNT));

  // A file picked in the list brings the editor into view: at once, and again once its
  // picture has been read (which makes the editor taller). Mounting it scrolls nothing.
  const labelRef = useRef<HTMLParagraphElement>(null);
  const revealed = useRef(reveal);
  const view = !file ? 'none' : error !== null ? 'error' : !analysis ? 'loading' : 'ready';
  useEffect(() => {
    if (revealed.current === reveal) return;
    if (view !== 'loading') revealed.current = reveal;
    const first = labelRef.current;
    bringIntoView([first, first?.nextElementSibling ?? null]);
  }, [reveal, view]);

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
  else
    body = (
      <article className="editor">
        {playback.element}
        {cut ? (
          <CutEditor analysis={analysis} duration={duration} range={cut} playback={playback} onChange={onChange} disabled={disabled} />
        ) : (
          <SplitEditor
            analysis={analysis}
            duration={duration}
            points={action.kind === 'split' ? action.points : NO_POINTS}
            playback={playback}
            count={count}
            onCount={setCount}
            onChange={onChange}
            disabled={disabled}
          />
        )}
      </article>
    );
  return (
    <>
      <p className="section-label" ref={labelRef}>
        {cut ? 'Cut' : 'Split'}
      </p>
      {body}
    </>
  );
}
