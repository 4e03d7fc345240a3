import { describe, expect, it } from 'vitest';
import type { FileEntry } from './queue';
import { jobEndedAction, queueReducer, type QueueAction } from './queueReducer';
import type { JobOutcome } from './runQueue';

const entry = (id: string, status: FileEntry['status'], more: Partial<FileEntry> = {}): FileEntry => ({
  id,
  path: `/m/${id}.wav`,
  name: `${id}.wav`,
  status,
  ...more,
});

// a waits, b is being worked on, c is done, d failed.
const queue: FileEntry[] = [
  entry('a', 'waiting'),
  entry('b', 'running', { step: 'Removing noise', percent: 40 }),
  entry('c', 'done', { outputs: ['/m/c-clean.wav'] }),
  entry('d', 'error', { error: 'ffmpeg failed' }),
];
const [a, b, c, d] = queue;
const cleared = { step: undefined, percent: undefined };
const waitingAgain = (e: FileEntry): FileEntry => ({ ...e, ...cleared, status: 'waiting', outputs: undefined, error: undefined });

describe('queueReducer', () => {
  it.each<[string, QueueAction, FileEntry[]]>([
    ['added: new paths at the end, in order', { type: 'added', entries: [entry('e', 'waiting'), entry('f', 'waiting')] }, [a, b, c, d, entry('e', 'waiting'), entry('f', 'waiting')]],
    ['added: a path already listed is left out', { type: 'added', entries: [{ ...entry('x', 'waiting'), path: a.path }, entry('e', 'waiting')] }, [a, b, c, d, entry('e', 'waiting')]],
    ['added: a path twice in one batch is taken once', { type: 'added', entries: [entry('e', 'waiting'), { ...entry('x', 'waiting'), path: '/m/e.wav' }] }, [a, b, c, d, entry('e', 'waiting')]],
    ['removed', { type: 'removed', id: 'b' }, [a, c, d]],
    ['cleared', { type: 'cleared' }, []],
    ['reset: finished entries wait again, the others stay', { type: 'reset' }, [a, b, waitingAgain(c), waitingAgain(d)]],
    ['started clears the last failure', { type: 'started', id: 'd' }, [a, b, c, { ...d, status: 'running', step: 'Starting', percent: undefined, error: undefined }]],
    ['progressed with a percent', { type: 'progressed', id: 'b', step: 'Writing', percent: 90 }, [a, { ...b, step: 'Writing', percent: 90 }, c, d]],
    ['progressed without a percent', { type: 'progressed', id: 'b', step: 'Writing', percent: null }, [a, { ...b, step: 'Writing', percent: undefined }, c, d]],
    ['saved keeps the outputs', { type: 'saved', id: 'b', outputs: ['/m/b-clean.wav'] }, [a, { ...b, ...cleared, status: 'done', outputs: ['/m/b-clean.wav'] }, c, d]],
    ['failed keeps its text', { type: 'failed', id: 'b', error: 'No space left' }, [a, { ...b, ...cleared, status: 'error', error: 'No space left' }, c, d]],
    ['stopped goes back to waiting', { type: 'stopped', id: 'b' }, [a, { ...b, ...cleared, status: 'waiting' }, c, d]],
  ])('%s', (_, action, expected) => {
    const before = structuredClone(queue);
    const next = queueReducer(queue, action);
    expect(next).toEqual(expected);
    expect(queue).toEqual(before); // the old queue is never written
  });

  it.each<QueueAction>([
    { type: 'removed', id: 'gone' },
    { type: 'started', id: 'gone' },
    { type: 'progressed', id: 'gone', step: 'Writing', percent: 5 },
    { type: 'saved', id: 'gone', outputs: ['/o'] },
    { type: 'failed', id: 'gone', error: 'x' },
    { type: 'stopped', id: 'gone' },
    { type: 'added', entries: [] },
    { type: 'added', entries: [{ ...entry('x', 'waiting'), path: c.path }] },
  ])('$type that changes nothing gives the same queue back (%j)', (action) => {
    expect(queueReducer(queue, action)).toBe(queue);
  });

  it('gives the same queue back for a reset with nothing finished and a clear of an empty list', () => {
    const unfinished = [a, b];
    expect(queueReducer(unfinished, { type: 'reset' })).toBe(unfinished);
    const empty: FileEntry[] = [];
    expect(queueReducer(empty, { type: 'cleared' })).toBe(empty);
  });

  it('keeps the entries an action is not about', () => {
    const next = queueReducer(queue, { type: 'saved', id: 'b', outputs: ['/o'] });
    expect(next[0]).toBe(a);
    expect(next[2]).toBe(c);
    expect(next[3]).toBe(d);
  });
});

describe('jobEndedAction', () => {
  it.each<[JobOutcome, QueueAction]>([
    [{ kind: 'done', outputs: ['/o'] }, { type: 'saved', id: 'b', outputs: ['/o'] }],
    [{ kind: 'stopped' }, { type: 'stopped', id: 'b' }],
    [{ kind: 'failed', error: 'x' }, { type: 'failed', id: 'b', error: 'x' }],
  ])('%j', (outcome, action) => {
    expect(jobEndedAction('b', outcome)).toEqual(action);
  });
});
