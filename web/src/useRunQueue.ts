// The run loop: one file at a time through run_job, the stop buttons, the progress events, the
// activity log and the banner the run ends with. The rules themselves are in lib/runQueue; the
// queue is changed only by dispatching lib/queueReducer's actions.

import { useCallback, useEffect, useLayoutEffect, useRef, useState, type Dispatch } from 'react';
import { backEnd } from './commands';
import type { ActivityEntry } from './lib/queue';
import { jobEndedAction, type QueueAction } from './lib/queueReducer';
import {
  jobArgs,
  planRun,
  recordOutcome,
  rejectedOutcome,
  type JobOutcome,
  type RunInputs,
} from './lib/runQueue';
import { BANNER_MS, summarizeRun, type ResultBanner } from './lib/summary';
import { useBackEndEvent } from './useBackEndEvent';

export interface RunQueue {
  busy: boolean;
  log: ActivityEntry[];
  banner: ResultBanner | null;
  dismissBanner: () => void;
  start: () => void;
  /** Stops the running file and starts no other. */
  stopNow: () => void;
  /** Lets the running file finish and starts no other. */
  stopAfter: () => void;
  /** Stops one file; the run goes on with the next. */
  stopFile: (id: string) => void;
}

function stopJob(id: string): void {
  // Not awaited and not shown: stop_job answers even for a job that has already ended, and the
  // file's own run_job answer says how it ended either way.
  backEnd.stopJob(id).catch((err: unknown) => console.warn('Could not stop the job:', err));
}

export function useRunQueue(inputs: RunInputs, dispatch: Dispatch<QueueAction>): RunQueue {
  const [busy, setBusy] = useState(false);
  const [log, setLog] = useState<ActivityEntry[]>([]);
  const [banner, setBanner] = useState<ResultBanner | null>(null);

  // A press reads the page as last rendered; the loop itself keeps what it started with.
  const latest = useRef(inputs);
  useLayoutEffect(() => {
    latest.current = inputs;
  });
  // Read by the loop between files and by the stop buttons; not shown, so not state.
  const control = useRef({ running: false, stopRequested: false, job: null as string | null });

  useBackEndEvent('job-progress', (p) =>
    dispatch({ type: 'progressed', id: p.id, step: p.step, percent: p.percent }),
  );

  const runLoop = useCallback(async () => {
    const c = control.current;
    if (c.running) return;
    let run = planRun(latest.current, Date.now());
    if (run === null) return;
    c.running = true;
    c.stopRequested = false;
    setBusy(true);
    setBanner(null);

    for (const file of run.files) {
      if (c.stopRequested) break;
      c.job = file.id;
      dispatch({ type: 'started', id: file.id });
      let outcome: JobOutcome;
      try {
        outcome = { kind: 'done', outputs: await backEnd.runJob(jobArgs(run, file)) };
      } catch (err) {
        outcome = rejectedOutcome(err);
      }
      dispatch(jobEndedAction(file.id, outcome));
      const [counted, line] = recordOutcome(run, file, outcome, Date.now());
      run = counted;
      if (line) setLog((l) => [...l, line]);
    }

    c.job = null;
    c.running = false;
    setBusy(false);
    setBanner(summarizeRun(run.action, run.files.length, run.saved, run.failed, c.stopRequested));
  }, [dispatch]);

  const start = useCallback(() => void runLoop(), [runLoop]);

  const stopNow = useCallback(() => {
    control.current.stopRequested = true;
    const id = control.current.job;
    if (id !== null) stopJob(id);
  }, []);
  const stopAfter = useCallback(() => {
    control.current.stopRequested = true;
  }, []);
  const stopFile = useCallback((id: string) => stopJob(id), []);

  // The result banner leaves by itself after a while.
  useEffect(() => {
    if (!banner) return;
    const timer = setTimeout(() => setBanner((b) => (b === banner ? null : b)), banner.ok ? BANNER_MS.ok : BANNER_MS.warning);
    return () => clearTimeout(timer);
  }, [banner]);
  const dismissBanner = useCallback(() => setBanner(null), []);

  return { busy, log, banner, dismissBanner, start, stopNow, stopAfter, stopFile };
}
