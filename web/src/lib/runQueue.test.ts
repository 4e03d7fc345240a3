import { describe, expect, it } from 'vitest';
import type { FileEntry } from './queue';
import {
  changeEntry,
  entryReset,
  jobArgs,
  jobEnded,
  jobProgressed,
  jobStarted,
  planRun,
  recordOutcome,
  rejectedOutcome,
  type JobOutcome,
  type RunInputs,
} from './runQueue';

const entry = (id: string, status: FileEntry['status'], more: Partial<FileEntry> = {}): FileEntry => ({
  id,
  path: `/m/${id}.wav`,
  name: `${id}.wav`,
  status,
  ...more,
});

describe('an entry through its job', () => {
  const running = entry('a', 'running', { step: 'Removing noise', percent: 40 });
  it.each<[string, FileEntry, FileEntry]>([
    ['a start clears the last failure', jobStarted(entry('a', 'error', { error: 'x', percent: 3 })), entry('a', 'running', { step: 'Starting', percent: undefined, error: undefined })],
    ['progress with a percent', jobProgressed(running, { id: 'a', step: 'Writing', percent: 90 }), { ...running, step: 'Writing', percent: 90 }],
    ['progress without a percent', jobProgressed(running, { id: 'a', step: 'Writing', percent: null }), { ...running, step: 'Writing', percent: undefined }],
    ['done keeps the outputs', jobEnded(running, { kind: 'done', outputs: ['/m/a-clean.wav'] }), entry('a', 'done', { step: undefined, percent: undefined, outputs: ['/m/a-clean.wav'] })],
    ['a stop goes back to waiting', jobEnded(running, { kind: 'stopped' }), entry('a', 'waiting', { step: undefined, percent: undefined })],
    ['a failure keeps its text', jobEnded(running, { kind: 'failed', error: 'ffmpeg failed' }), entry('a', 'error', { step: undefined, percent: undefined, error: 'ffmpeg failed' })],
    ['a reset clears a result', entryReset(entry('a', 'done', { outputs: ['/o'] })), entry('a', 'waiting', { step: undefined, percent: undefined, outputs: undefined, error: undefined })],
    ['a reset clears a failure', entryReset(entry('a', 'error', { error: 'x' })), entry('a', 'waiting', { step: undefined, percent: undefined, outputs: undefined, error: undefined })],
  ])('%s', (_, got, expected) => {
    expect(got).toEqual(expected);
  });

  it('a reset leaves waiting and running entries as they are', () => {
    for (const e of [entry('a', 'waiting'), running]) expect(entryReset(e)).toBe(e);
  });
});

describe('rejectedOutcome', () => {
  it.each<[unknown, JobOutcome]>([
    ['Stopped', { kind: 'stopped' }],
    ['Stopped.', { kind: 'failed', error: 'Stopped.' }],
    ['ffmpeg was not found', { kind: 'failed', error: 'ffmpeg was not found' }],
    [new Error('Stopped'), { kind: 'stopped' }],
    [42, { kind: 'failed', error: '42' }],
  ])('%j', (reason, outcome) => {
    expect(rejectedOutcome(reason)).toEqual(outcome);
  });
});

describe('changeEntry', () => {
  it('replaces only that entry and keeps the others as they were', () => {
    const queue = [entry('a', 'waiting'), entry('b', 'waiting')];
    const next = changeEntry(queue, 'b', jobStarted);
    expect(next).not.toBe(queue);
    expect(next[0]).toBe(queue[0]);
    expect(next[1].status).toBe('running');
    expect(queue[1].status).toBe('waiting');
  });

  it('gives the same queue back when the entry is gone', () => {
    const queue = [entry('a', 'waiting')];
    expect(changeEntry(queue, 'gone', jobStarted)).toBe(queue);
  });
});

describe('planning a run and its jobs', () => {
  const queue = [entry('a', 'done'), entry('b', 'error'), entry('c', 'waiting')];
  const inputs: RunInputs = {
    queue,
    action: { kind: 'denoise', strength: 100 },
    saveTo: { kind: 'source' },
    pattern: '{name}-{tool}',
    selectedId: 'c',
  };

  it.each<[string, Partial<RunInputs>, string[] | null]>([
    ['every file not done', {}, ['b', 'c']],
    ['the selected file alone for cut', { action: { kind: 'cut', start: 0, end: 1 } }, ['c']],
    ['a finished file when it is the one selected for split', { action: { kind: 'split', points: [1] }, selectedId: 'a' }, ['a']],
    ['nothing when all are done', { queue: [entry('a', 'done')] }, null],
    ['nothing for cut without a file', { queue: [], action: { kind: 'cut', start: 0, end: 1 } }, null],
  ])('takes %s', (_, change, ids) => {
    const run = planRun({ ...inputs, ...change }, 1700000000000);
    expect(run && run.files.map((f) => f.id)).toEqual(ids);
  });

  it('keeps what it started with and names the run by the time', () => {
    const run = planRun(inputs, 1700000000000)!;
    expect(run).toMatchObject({ id: '1700000000000', action: inputs.action, saveTo: inputs.saveTo, saved: [], failed: [] });
    expect(run.files[0]).toEqual({ id: 'b', path: '/m/b.wav', name: 'b.wav' });
  });

  it.each<[string, Partial<RunInputs>, string, string]>([
    ['beside the input', {}, '/m/song.wav', '/m'],
    ['into the root for a file there', {}, '/song.wav', '/'],
    ['into the chosen folder', { saveTo: { kind: 'folder', path: '/out' } }, '/m/song.wav', '/out'],
  ])('saves %s', (_, change, path, outputDir) => {
    const run = planRun({ ...inputs, ...change }, 0)!;
    expect(jobArgs(run, { id: 'x', path, name: 'song.wav' })).toEqual({
      id: 'x',
      input: path,
      outputDir,
      namePattern: '{name}-{tool}',
      action: inputs.action,
    });
  });

  it('fills the date into the pattern when the job is sent', () => {
    const run = planRun({ ...inputs, pattern: '{date}_{name}' }, 0)!;
    expect(jobArgs(run, run.files[0]).namePattern).toMatch(/^\d{4}-\d{2}-\d{2}_\{name\}$/);
  });
});

describe('recordOutcome', () => {
  it('tallies saved and failed files in order and writes a log line for each but a stop', () => {
    let run = planRun(
      {
        queue: [entry('a', 'waiting'), entry('b', 'waiting'), entry('c', 'waiting')],
        action: { kind: 'convert', format: 'mp3', bitrate: '192k' },
        saveTo: { kind: 'source' },
        pattern: '{name}',
        selectedId: null,
      },
      5,
    )!;
    const outcomes: JobOutcome[] = [
      { kind: 'done', outputs: ['/m/a.mp3'] },
      { kind: 'stopped' },
      { kind: 'failed', error: 'Not an audio file' },
    ];
    const lines = run.files.map((file, i) => {
      const [next, line] = recordOutcome(run, file, outcomes[i], 100 + i);
      run = next;
      return line;
    });
    expect(run.saved).toEqual([{ name: 'a.wav', outputs: ['/m/a.mp3'] }]);
    expect(run.failed).toEqual(['c.wav']);
    expect(lines).toEqual([
      { id: '5-a', runId: '5', at: 100, action: run.action, input: 'a.wav', status: 'done', outputs: ['/m/a.mp3'] },
      null,
      { id: '5-c', runId: '5', at: 102, action: run.action, input: 'c.wav', status: 'error', outputs: [], error: 'Not an audio file' },
    ]);
  });
});
