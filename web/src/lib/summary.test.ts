import { describe, expect, it } from 'vitest';
import { summarizeRun } from './summary';
import { defaultAction, type Action } from './tools';

const denoise = defaultAction('denoise');
const enhance = defaultAction('enhance');
const cut = defaultAction('cut');
const split: Action = { kind: 'split', points: [1, 2, 3] };
const mp3: Action = { kind: 'convert', format: 'mp3', bitrate: '192k' };
const saved = (name: string, n = 1) => ({ name, outputs: Array.from({ length: n }, (_, i) => `/out/${name}-${i + 1}`) });

describe('summarizeRun', () => {
  it('reports a partial success with its failures as a warning', () => {
    expect(summarizeRun(enhance, 3, [saved('a.wav'), saved('c.wav')], ['b.wav'], false)).toEqual({
      ok: false,
      text: 'Enhanced 2 of 3 files. 1 failed, see the list.',
      reveal: '/out/a.wav-1',
    });
  });

  it('names a single saved file in curly quotes as a success', () => {
    expect(summarizeRun(denoise, 1, [saved('a.wav')], [], false)).toEqual({
      ok: true,
      text: 'Removed the noise from \u201ca.wav\u201d.',
      reveal: '/out/a.wav-1',
    });
  });

  it.each<[Action, number, ReturnType<typeof saved>[], string]>([
    [split, 1, [saved('a.wav', 4)], 'Split \u201ca.wav\u201d into 4 parts.'],
    [split, 1, [saved('a.wav', 1)], 'Split \u201ca.wav\u201d into 1 part.'],
    [cut, 2, [saved('a.wav'), saved('b.wav')], 'Cut 2 files and saved the clips.'],
    [cut, 1, [saved('a.wav')], 'Cut \u201ca.wav\u201d and saved the clip.'],
    [mp3, 2, [saved('a.wav'), saved('b.wav')], 'Converted 2 files to mp3.'],
  ])('%j over %i files reads right', (action, taken, files, text) => {
    expect(summarizeRun(action, taken, files, [], false)?.text).toBe(text);
  });

  it('says when a stop came before anything was saved, and nothing without a stop', () => {
    expect(summarizeRun(denoise, 3, [], [], true)).toEqual({ ok: false, text: 'Stopped before anything was saved.', reveal: null });
    expect(summarizeRun(denoise, 1, [], [], false)).toBeNull();
  });

  it('prefixes a stopped run that saved something', () => {
    expect(summarizeRun(mp3, 3, [saved('a.wav')], [], true)).toMatchObject({
      ok: false,
      text: 'Stopped. Converted 1 of 3 files to mp3.',
    });
  });

  it('uses the verb when everything failed', () => {
    expect(summarizeRun(mp3, 1, [], ['a.wav'], false)?.text).toBe(
      'Couldn\u2019t convert \u201ca.wav\u201d. See the error in the list.',
    );
    expect(summarizeRun(mp3, 3, [], ['a.wav', 'b.wav', 'c.wav'], false)?.text).toBe(
      'Couldn\u2019t convert any of the 3 files. See the list for why.',
    );
    // One failure, then a stop: no "Stopped." and no count of failures.
    expect(summarizeRun(enhance, 3, [], ['a.wav'], true)?.text).toBe(
      'Couldn\u2019t enhance any of the 3 files. See the list for why.',
    );
    expect(summarizeRun(denoise, 2, [], ['a.wav', 'b.wav'], false)?.text).toBe(
      'Couldn\u2019t remove the noise from any of the 2 files. See the list for why.',
    );
  });
});
