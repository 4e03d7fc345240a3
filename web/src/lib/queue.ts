// File entries of the queue and the rules that read the queue.

import { countFiles, fileName } from './text';
import { isEditorTool, toolOf, type Action, type ToolKind } from './tools';

export type FileStatus = 'waiting' | 'running' | 'done' | 'error';

export interface FileEntry {
  id: string;
  path: string;
  name: string;
  status: FileStatus;
  step?: string;
  percent?: number;
  outputs?: string[];
  error?: string;
}

export interface Analysis {
  duration: number;
  steps: number;
  bins: number;
  step_seconds: number;
  spectrogram: string;
  peaks: number[];
}

export type AnalysisRecord =
  | { status: 'loading' }
  | { status: 'ok'; data: Analysis }
  | { status: 'error'; message: string };

export interface ActivityEntry {
  id: string;
  runId: string;
  at: number;
  action: Action;
  input: string;
  status: 'done' | 'error';
  outputs: string[];
  error?: string;
}

export interface ToolStatus {
  deep_filter: boolean;
  ffmpeg: string | null;
}

export interface JobProgress {
  id: string;
  step: string;
  percent: number | null;
}

export const STATUS_WORDS: Record<FileStatus, string> = {
  waiting: 'Waiting',
  running: 'Working',
  done: 'Done',
  error: 'Failed',
};

export const STATUS_ICONS = {
  waiting: 'noise',
  running: 'spinner',
  done: 'check',
  error: 'warning',
} as const;

function newId(): string {
  if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  // Version-4 layout from Math.random where the secure generator is missing.
  return 'xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx'.replace(/[xy]/g, (c) => {
    const r = Math.floor(Math.random() * 16);
    return (c === 'x' ? r : (r & 3) | 8).toString(16);
  });
}

export function newEntry(path: string): FileEntry {
  return { id: newId(), path, name: fileName(path), status: 'waiting' };
}

/** Paths not yet in the queue (exact text), each once, in order. */
export function newPaths(queue: readonly FileEntry[], paths: readonly string[]): string[] {
  const known = new Set(queue.map((e) => e.path));
  const out: string[] = [];
  for (const p of paths) {
    if (known.has(p)) continue;
    known.add(p);
    out.push(p);
  }
  return out;
}

/** The entry shown as selected: the chosen one while it exists, else the first. */
export function effectiveSelection(queue: readonly FileEntry[], selectedId: string | null): string | null {
  if (queue.length === 0) return null;
  if (selectedId !== null && queue.some((e) => e.id === selectedId)) return selectedId;
  return queue[0].id;
}

/** The files a run would take: the selected one for cut and split, else every one not done. */
export function runTargets(queue: readonly FileEntry[], kind: ToolKind, selectedId: string | null): FileEntry[] {
  if (isEditorTool(kind)) {
    const sel = queue.find((e) => e.id === selectedId);
    return sel ? [sel] : [];
  }
  return queue.filter((e) => e.status !== 'done');
}

export function runButtonLabel(kind: ToolKind, count: number): string {
  return count === 0 ? 'Pick a file' : `${toolOf(kind).label} ${countFiles(count)}`;
}

export function runButtonEnabled(opts: { count: number; busy: boolean; tools: ToolStatus | null; action: Action }): boolean {
  const { count, busy, tools, action } = opts;
  if (count === 0 || busy) return false;
  if (tools && tools.ffmpeg === null) return false;
  if (tools && !tools.deep_filter && action.kind === 'denoise') return false;
  if (action.kind === 'split' && action.points.length === 0) return false;
  return true;
}

/**
 * The header bar's second line, in two parts: the status, which is always shown whole, and the
 * tool's description, which gives way when the bar is narrow. Shown joined by a middle dot.
 */
export function statusParts(opts: { busy: boolean; total: number; done: number; hint: string }): { status: string; hint: string } {
  const { busy, total, done, hint } = opts;
  if (busy) return { status: `Working on file ${Math.min(done + 1, total)} of ${total}`, hint: '' };
  if (total === 0) return { status: '', hint };
  return { status: countFiles(total), hint };
}

/** How many entries are done, failed and waiting (running ones are in none of the three). */
export function statusCounts(queue: readonly FileEntry[]): { done: number; failed: number; waiting: number } {
  let done = 0;
  let failed = 0;
  let waiting = 0;
  for (const e of queue) {
    if (e.status === 'done') done++;
    else if (e.status === 'error') failed++;
    else if (e.status === 'waiting') waiting++;
  }
  return { done, failed, waiting };
}

/** The row's second line. */
export function entrySubtitle(e: FileEntry): string {
  if (e.status === 'running' && e.step !== undefined) {
    return e.percent === undefined ? `${e.step}\u2026` : `${e.step}\u2026 ${e.percent}%`;
  }
  if (e.status === 'error' && e.error !== undefined) return `Failed: ${e.error}`;
  if (e.status === 'done' && e.outputs && e.outputs.length > 1) return `Saved ${e.outputs.length} files`;
  if (e.status === 'done' && e.outputs && e.outputs.length === 1) return `Saved as ${fileName(e.outputs[0])}`;
  return STATUS_WORDS[e.status];
}

/** A rejection as text: the text itself, else its text form. */
export function rejectionText(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  return String(reason);
}
