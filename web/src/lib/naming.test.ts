import { describe, expect, it } from 'vitest';
import { extensionOf, insertToken, previewName } from './naming';
import type { ToolKind } from './tools';

const day = new Date(2026, 8, 29);

describe('previewName', () => {
  it.each<[string, string, ToolKind, string, string]>([
    ['{name}-{tool}', 'recording.wav', 'denoise', 'wav', 'recording-clean.wav'],
    ['{name}-{tool}', 'Talk.MP3', 'enhance', 'mp3', 'Talk-enhanced.mp3'],
    ['{name}-{tool}', 'Talk.MP3', 'convert', 'flac', 'Talk.flac'],
    ['x', 'recording.wav', 'split', 'wav', 'x-1.wav'],
    ['{name}', 'song.ogg', 'split', 'ogg', 'song-1.ogg'],
    ['{name}-{tool}', 'song.ogg', 'split', 'ogg', 'song-part1.ogg'],
    ['{name}_{n}', 'song.wav', 'cut', 'wav', 'song_1.wav'],
    ['{tool}', 'song.wav', 'convert', 'mp3', 'song.mp3'],
    ['a/b:c', 'song.wav', 'cut', 'wav', 'a-b-c.wav'],
    ['a\\b\tc', 'song.wav', 'cut', 'wav', 'a-b-c.wav'],
    ['', 'song.wav', 'cut', 'wav', 'song-cut.wav'],
    ['   ', 'song.wav', 'cut', 'wav', 'song-cut.wav'],
    ['{name}-{tool}-{n}', 'song.wav', 'convert', 'wav', 'song-1.wav'],
    ['{name}.{tool}-x', 'song.wav', 'convert', 'wav', 'song.x.wav'],
    ['{date}-{name}', 'song.wav', 'cut', 'wav', '2026-09-29-song.wav'],
    ['{tool} ', 'song.wav', 'convert', 'wav', 'song.wav'],
    [' {name} ', 'song.wav', 'cut', 'wav', ' song .wav'],
    ['{name}-{tool}', '.hidden', 'cut', 'wav', '.hidden-cut.wav'],
  ])('pattern %j on %s with %s previews %s', (pattern, sample, kind, ext, expected) => {
    expect(previewName(pattern, sample, kind, ext, day)).toBe(expected);
  });

  it('keeps a pattern only of a no-break space after tokens as the stem', () => {
    expect(previewName('{tool}\u00a0', 'song.wav', 'convert', 'wav', day)).toBe('song.wav');
  });
});

describe('extensionOf', () => {
  it.each([
    ['Talk.MP3', 'mp3'],
    ['a.b.flac', 'flac'],
    ['.wav', 'wav'],
    ['noext', 'wav'],
  ])('%s gives %s', (name, ext) => {
    expect(extensionOf(name)).toBe(ext);
  });
});

describe('insertToken', () => {
  it('replaces the selection and puts the caret after the token', () => {
    expect(insertToken('{name}-x', '{date}', 7, 8)).toEqual({ text: '{name}-{date}', caret: 13 });
    expect(insertToken('ab', '{n}', 1, 1)).toEqual({ text: 'a{n}b', caret: 4 });
  });

  it('appends at the end without a field', () => {
    expect(insertToken('ab', '{n}', null, null)).toEqual({ text: 'ab{n}', caret: 5 });
  });
});
