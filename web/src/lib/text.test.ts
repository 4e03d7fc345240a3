import { describe, expect, it } from 'vitest';
import { fileName, fillDate, folderOf, formatTime, isInvisible, prefixWithin, utf8Length } from './text';

describe('formatTime', () => {
  it.each([
    [3.5, '0:03.5'],
    [130, '2:10.0'],
    [59.96, '1:00.0'],
    [3725, '62:05.0'],
    [0.04, '0:00.0'],
    [-2, '0:00.0'],
    [NaN, '0:00.0'],
  ])('%s s with one decimal is %s', (s, text) => {
    expect(formatTime(s)).toBe(text);
  });

  it.each([
    [59.9, '0:59'],
    [130.7, '2:10'],
    [3599.99, '59:59'],
    [-1, '0:00'],
  ])('%s s without decimals is %s (cut, never rounded up)', (s, text) => {
    expect(formatTime(s, 0)).toBe(text);
  });
});

describe('paths', () => {
  it('takes the name after the last slash or backslash', () => {
    expect(fileName('/home/u/a.wav')).toBe('a.wav');
    expect(fileName('C:\\x\\b.mp3')).toBe('b.mp3');
    expect(fileName('plain.wav')).toBe('plain.wav');
  });

  it.each([
    ['/home/u/a/x.wav', '/home/u/a'],
    ['/home/u/a\\b/x.wav', '/home/u/a\\b'],
    ['/x.wav', '/'],
    ['x.wav', '/'],
  ])('folderOf(%s) is %s', (path, folder) => {
    expect(folderOf(path)).toBe(folder);
  });
});

describe('fillDate', () => {
  it('puts the local date into every {date} and leaves the rest', () => {
    const day = new Date(2026, 8, 29, 23, 59);
    expect(fillDate('{date}-{name}-{date}', day)).toBe('2026-09-29-{name}-2026-09-29');
    expect(fillDate('  ', day)).toBe('  ');
    expect(fillDate('{Date}', day)).toBe('{Date}');
  });

  it('pads month and day', () => {
    expect(fillDate('{date}', new Date(2027, 0, 5))).toBe('2027-01-05');
  });
});

describe('prefixWithin', () => {
  // The same cuts as the back end's text helpers.
  it.each([
    ['abc', 3, 'abc'],
    ['abc', 2, 'ab'],
    ['\u00e9\u00e9', 3, '\u00e9'],
    ['xe\u0301', 3, 'x'],
    ['ab\u200dc', 5, 'a'],
    ['ab\u200dc', 2, 'a'],
    ['e\u0301\u0301\u0301', 5, 'e\u0301\u0301'],
    ['\u{1f3b5}', 3, ''],
  ])('%j within %i bytes is %j', (text, max, expected) => {
    expect(prefixWithin(text, max)).toBe(expected);
  });

  it('measures UTF-8 bytes', () => {
    expect(utf8Length('a\u00e9\u20ac\u{1f3b5}')).toBe(10);
  });
});

describe('isInvisible', () => {
  it('takes spaces and default-ignorable characters for nothing', () => {
    expect(isInvisible('')).toBe(true);
    expect(isInvisible(' \u00a0\u200b\ufeff\u200f\u00ad\u0085')).toBe(true);
    expect(isInvisible('\u200bx')).toBe(false);
    expect(isInvisible('\u0001')).toBe(false);
  });
});
