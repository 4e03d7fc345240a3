// Rules of the activity log's sheet: grouping by run, titles and count texts.

import type { ActivityEntry } from './queue';
import type { Action } from './tools';

export interface ActivityGroup {
  runId: string;
  /** When the run's newest entry ended (ms since the epoch). */
  at: number;
  /** Newest first. */
  entries: ActivityEntry[];
}

export function activityTitle(action: Action): string {
  switch (action.kind) {
    case 'denoise':
      return 'Removed noise';
    case 'enhance':
      return 'Enhanced';
    case 'cut':
      return 'Cut';
    case 'split':
      return 'Split';
    case 'convert':
      return `Converted to ${action.format}`;
  }
}

/** Runs newest first, each run's entries newest first. */
export function groupActivity(log: readonly ActivityEntry[]): ActivityGroup[] {
  const groups: ActivityGroup[] = [];
  const byRun = new Map<string, ActivityGroup>();
  for (let i = log.length - 1; i >= 0; i--) {
    const entry = log[i];
    let group = byRun.get(entry.runId);
    if (!group) {
      group = { runId: entry.runId, at: entry.at, entries: [] };
      byRun.set(entry.runId, group);
      groups.push(group);
    }
    group.entries.push(entry);
  }
  return groups;
}

function files(n: number): string {
  return `${n} file${n === 1 ? '' : 's'}`;
}

function failedCount(entries: readonly ActivityEntry[]): number {
  return entries.filter((e) => e.status === 'error').length;
}

/** The sheet's subtitle. */
export function activitySubtitle(log: readonly ActivityEntry[]): string {
  if (log.length === 0) return 'Since you opened the app';
  const failed = failedCount(log);
  return `${files(log.length)} since you opened the app${failed > 0 ? ` · ${failed} failed` : ''}`;
}

/** A run's subtitle: its time of day, its file count and its failures. */
export function groupSubtitle(group: ActivityGroup): string {
  const time = new Date(group.at).toLocaleTimeString(undefined, { hour: 'numeric', minute: '2-digit' });
  const failed = failedCount(group.entries);
  return `${time} · ${files(group.entries.length)}${failed > 0 ? ` · ${failed} failed` : ''}`;
}

/** Every output path of the log, each once, in the order met. */
export function outputPaths(log: readonly ActivityEntry[]): string[] {
  return [...new Set(log.flatMap((e) => e.outputs))];
}
