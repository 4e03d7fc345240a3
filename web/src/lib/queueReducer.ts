// Every change to the page's file queue, as a record of what happened, and the one function that
// applies it. The page dispatches these and nothing else writes the queue, so an entry's status
// can only move the ways listed here.

import { newPaths, type FileEntry } from './queue';
import { changeEntry, entryReset, jobEnded, jobProgressed, jobStarted, type JobOutcome } from './runQueue';

export type QueueAction =
  /** Files picked or dropped; those already in the queue (or twice in the batch) are left out. */
  | { type: 'added'; entries: readonly FileEntry[] }
  | { type: 'removed'; id: string }
  | { type: 'cleared' }
  /** Finished entries go back to waiting for another run. */
  | { type: 'reset' }
  | { type: 'started'; id: string }
  | { type: 'progressed'; id: string; step: string; percent: number | null }
  | { type: 'saved'; id: string; outputs: string[] }
  | { type: 'failed'; id: string; error: string }
  /** The job was stopped: the file waits again. */
  | { type: 'stopped'; id: string };

/** The action that records how a file's job ended. */
export function jobEndedAction(id: string, outcome: JobOutcome): QueueAction {
  switch (outcome.kind) {
    case 'done':
      return { type: 'saved', id, outputs: outcome.outputs };
    case 'stopped':
      return { type: 'stopped', id };
    case 'failed':
      return { type: 'failed', id, error: outcome.error };
  }
}

function added(queue: FileEntry[], entries: readonly FileEntry[]): FileEntry[] {
  const fresh = new Set(newPaths(queue, entries.map((e) => e.path)));
  // delete() is true only the first time, so a path twice in the batch is taken once.
  const taken = entries.filter((e) => fresh.delete(e.path));
  return taken.length === 0 ? queue : [...queue, ...taken];
}

/** The queue after one action; the same queue (not a copy) when the action changes nothing. */
export function queueReducer(queue: FileEntry[], action: QueueAction): FileEntry[] {
  switch (action.type) {
    case 'added':
      return added(queue, action.entries);
    case 'removed':
      return queue.some((e) => e.id === action.id) ? queue.filter((e) => e.id !== action.id) : queue;
    case 'cleared':
      return queue.length === 0 ? queue : [];
    case 'reset': {
      const next = queue.map(entryReset);
      return next.every((e, i) => e === queue[i]) ? queue : next;
    }
    case 'started':
      return changeEntry(queue, action.id, jobStarted);
    case 'progressed':
      return changeEntry(queue, action.id, (e) => jobProgressed(e, action));
    case 'saved':
      return changeEntry(queue, action.id, (e) => jobEnded(e, { kind: 'done', outputs: action.outputs }));
    case 'failed':
      return changeEntry(queue, action.id, (e) => jobEnded(e, { kind: 'failed', error: action.error }));
    case 'stopped':
      return changeEntry(queue, action.id, (e) => jobEnded(e, { kind: 'stopped' }));
  }
}
