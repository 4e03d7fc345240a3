// The run's rules as plain data changes: which files a run takes and what it sends for each,
// how an entry's status moves as its job starts, reports progress and ends, and what each file
// leaves in the run's tally and the activity log. useRunQueue drives these against the back end;
// the entry changes reach the queue only through lib/queueReducer's actions.

import { rejectionText, runTargets, type ActivityEntry, type FileEntry, type JobProgress } from './queue';
import type { SavedFile } from './summary';
import { fillDate, folderOf } from './text';
import type { SaveTo } from './storage';
import type { Action } from './tools';

/** The answer a stopped job rejects with. */
export const STOPPED = 'Stopped';

export interface RunFile {
  id: string;
  path: string;
  name: string;
}

/** What a run was started with; later changes on the page do not reach it. */
export interface Run {
  id: string;
  action: Action;
  saveTo: SaveTo;
  pattern: string;
  files: RunFile[];
  saved: SavedFile[];
  failed: string[];
}

export interface RunInputs {
  queue: readonly FileEntry[];
  action: Action;
  saveTo: SaveTo;
  pattern: string;
  selectedId: string | null;
}

export type JobOutcome = { kind: 'done'; outputs: string[] } | { kind: 'stopped' } | { kind: 'failed'; error: string };

/** The run a press starts, or null when it would take no file. */
export function planRun(inputs: RunInputs, now: number): Run | null {
  const files = runTargets(inputs.queue, inputs.action.kind, inputs.selectedId).map(({ id, path, name }) => ({ id, path, name }));
  if (files.length === 0) return null;
  return { id: String(now), action: inputs.action, saveTo: inputs.saveTo, pattern: inputs.pattern, files, saved: [], failed: [] };
}

/** The arguments of run_job for one file of the run. */
export function jobArgs(run: Run, file: RunFile) {
  return {
    id: file.id,
    input: file.path,
    outputDir: run.saveTo.kind === 'folder' ? run.saveTo.path : folderOf(file.path),
    namePattern: fillDate(run.pattern),
    action: run.action,
  };
}

/** A job's rejection: a stop sends the file back to waiting, anything else is its failure. */
export function rejectedOutcome(reason: unknown): JobOutcome {
  const error = rejectionText(reason);
  return error === STOPPED ? { kind: 'stopped' } : { kind: 'failed', error };
}

const NO_STEP = { step: undefined, percent: undefined } as const;

export function jobStarted(e: FileEntry): FileEntry {
  return { ...e, status: 'running', step: 'Starting', percent: undefined, error: undefined };
}

export function jobProgressed(e: FileEntry, p: JobProgress): FileEntry {
  return { ...e, step: p.step, percent: p.percent ?? undefined };
}

export function jobEnded(e: FileEntry, outcome: JobOutcome): FileEntry {
  switch (outcome.kind) {
    case 'done':
      return { ...e, ...NO_STEP, status: 'done', outputs: outcome.outputs };
    case 'stopped':
      return { ...e, ...NO_STEP, status: 'waiting' };
    case 'failed':
      return { ...e, ...NO_STEP, status: 'error', error: outcome.error };
  }
}

/** Finished entries back to waiting, ready for another run; the others stay as they are. */
export function entryReset(e: FileEntry): FileEntry {
  if (e.status !== 'done' && e.status !== 'error') return e;
  return { ...e, ...NO_STEP, status: 'waiting', outputs: undefined, error: undefined };
}

/** The queue with one entry changed; the same queue when the entry is gone. */
export function changeEntry(queue: FileEntry[], id: string, change: (e: FileEntry) => FileEntry): FileEntry[] {
  const i = queue.findIndex((e) => e.id === id);
  if (i < 0) return queue;
  const next = queue.slice();
  next[i] = change(queue[i]);
  return next;
}

/** The run with a file's outcome counted, and the activity log's line for it (none for a stop). */
export function recordOutcome(run: Run, file: RunFile, outcome: JobOutcome, at: number): [Run, ActivityEntry | null] {
  if (outcome.kind === 'stopped') return [run, null];
  const base = { id: `${run.id}-${file.id}`, runId: run.id, at, action: run.action, input: file.name };
  if (outcome.kind === 'done') {
    const saved = [...run.saved, { name: file.name, outputs: outcome.outputs }];
    return [{ ...run, saved }, { ...base, status: 'done', outputs: outcome.outputs }];
  }
  return [{ ...run, failed: [...run.failed, file.name] }, { ...base, status: 'error', outputs: [], error: outcome.error }];
}

