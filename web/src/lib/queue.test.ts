import { describe, expect, it } from 'vitest';
import {
  effectiveSelection,
  entrySubtitle,
  newPaths,
  runButtonEnabled,
  runButtonLabel,
  runTargets,
  statusParts,
  type FileEntry,
} from './queue';
import { defaultAction } from './tools';

const entry = (id: string, status: FileEntry['status'] = 'waiting', extra: Partial<FileEntry> = {}): FileEntry => ({
  id,
  path: `/m/${id}.wav`,
  name: `${id}.wav`,
  status,
  ...extra,
});

describe('run button', () => {
  it('labels by tool and count', () => {
    expect(runButtonLabel('denoise', 3)).toBe('Remove noise 3 files');
    expect(runButtonLabel('cut', 1)).toBe('Cut 1 file');
    expect(runButtonLabel('split', 0)).toBe('Pick a file');
  });

  const present = { deep_filter: true, ffmpeg: '/usr/bin/ffmpeg' };
  it.each([
    ['ready', { count: 1, busy: false, tools: present, action: defaultAction('denoise') }, true],
    ['tools not yet known', { count: 1, busy: false, tools: null, action: defaultAction('denoise') }, true],
    ['no files', { count: 0, busy: false, tools: present, action: defaultAction('denoise') }, false],
    ['busy', { count: 1, busy: true, tools: present, action: defaultAction('denoise') }, false],
    ['no converter', { count: 1, busy: false, tools: { deep_filter: true, ffmpeg: null }, action: defaultAction('enhance') }, false],
    ['no noise remover, denoise', { count: 1, busy: false, tools: { deep_filter: false, ffmpeg: 'f' }, action: defaultAction('denoise') }, false],
    ['no noise remover, enhance', { count: 1, busy: false, tools: { deep_filter: false, ffmpeg: 'f' }, action: defaultAction('enhance') }, true],
    ['split without points', { count: 1, busy: false, tools: present, action: defaultAction('split') }, false],
    ['split with points', { count: 1, busy: false, tools: present, action: { kind: 'split' as const, points: [2] } }, true],
  ])('%s → %s', (_name, opts, enabled) => {
    expect(runButtonEnabled(opts)).toBe(enabled);
  });
});

describe('runTargets', () => {
  const q = [entry('a', 'done'), entry('b', 'error'), entry('c'), entry('d', 'done')];
  it('takes every entry not done for the queue tools', () => {
    expect(runTargets(q, 'enhance', 'a').map((e) => e.id)).toEqual(['b', 'c']);
  });
  it('takes the selected entry alone for cut and split, done or not', () => {
    expect(runTargets(q, 'cut', 'a').map((e) => e.id)).toEqual(['a']);
    expect(runTargets(q, 'split', null)).toEqual([]);
  });
});

describe('statusParts', () => {
  it('counts the running file from the done entries, never past the total, without the hint', () => {
    expect(statusParts({ busy: true, total: 5, done: 2, hint: 'h' })).toEqual({ status: 'Working on file 3 of 5', hint: '' });
    expect(statusParts({ busy: true, total: 2, done: 2, hint: 'h' })).toEqual({ status: 'Working on file 2 of 2', hint: '' });
  });
  it('shows the hint, after the count when files wait', () => {
    expect(statusParts({ busy: false, total: 0, done: 0, hint: 'Hint.' })).toEqual({ status: '', hint: 'Hint.' });
    expect(statusParts({ busy: false, total: 1, done: 0, hint: 'Hint.' })).toEqual({ status: '1 file', hint: 'Hint.' });
    expect(statusParts({ busy: false, total: 4, done: 0, hint: 'Hint.' })).toEqual({ status: '4 files', hint: 'Hint.' });
  });
});

describe('entrySubtitle', () => {
  it.each<[FileEntry, string]>([
    [entry('a', 'running', { step: 'Cutting' }), 'Cutting\u2026'],
    [entry('a', 'running', { step: 'Cutting', percent: 42 }), 'Cutting\u2026 42%'],
    [entry('a', 'error', { error: 'Input file does not exist' }), 'Failed: Input file does not exist'],
    [entry('a', 'done', { outputs: ['/o/a-part1.wav', '/o/a-part2.wav'] }), 'Saved 2 files'],
    [entry('a', 'done', { outputs: ['/o/a-clean.wav'] }), 'Saved as a-clean.wav'],
    [entry('a', 'done', { outputs: [] }), 'Done'],
    [entry('a'), 'Waiting'],
  ])('%j reads %s', (e, text) => {
    expect(entrySubtitle(e)).toBe(text);
  });
});

describe('queue helpers', () => {
  it('drops paths already queued and repeats within the batch', () => {
    expect(newPaths([entry('a')], ['/m/a.wav', '/m/b.wav', '/m/b.wav', '/m/A.wav'])).toEqual(['/m/b.wav', '/m/A.wav']);
  });
  it('moves a missing selection to the first entry, none for an empty queue', () => {
    expect(effectiveSelection([], 'x')).toBeNull();
    expect(effectiveSelection([entry('a'), entry('b')], 'x')).toBe('a');
    expect(effectiveSelection([entry('a'), entry('b')], 'b')).toBe('b');
  });
});
