import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  DEFAULT_NAME_PATTERN,
  addRecentDir,
  isNamePattern,
  isRecentDirs,
  isSaveTo,
  readSetting,
  writeSetting,
} from './storage';

afterEach(() => {
  localStorage.clear();
  vi.restoreAllMocks();
});

const store = (name: string, text: string) => localStorage.setItem(`velquarion.${name}`, text);

describe('readSetting acceptance', () => {
  it.each([
    ['{"kind":"source"}', { kind: 'source' }],
    ['{"kind":"source","extra":1}', { kind: 'source', extra: 1 }],
    ['{"kind":"folder","path":"/music"}', { kind: 'folder', path: '/music' }],
    ['{"kind":"folder","path":""}', { kind: 'source' }],
    ['{"kind":"folder"}', { kind: 'source' }],
    ['"source"', { kind: 'source' }],
    ['null', { kind: 'source' }],
    ['not json', { kind: 'source' }],
  ])('saveTo %s reads as %j', (text, value) => {
    store('saveTo', text);
    expect(readSetting('saveTo', { kind: 'source' }, isSaveTo)).toEqual(value);
  });

  it('takes recent folders only when every element is a text, keeping any length', () => {
    const eight = Array.from({ length: 8 }, (_, i) => `/d${i}`);
    store('recentDirs', JSON.stringify(eight));
    expect(readSetting('recentDirs', [], isRecentDirs)).toEqual(eight);
    store('recentDirs', '["/a", 3]');
    expect(readSetting('recentDirs', [], isRecentDirs)).toEqual([]);
    store('recentDirs', '{}');
    expect(readSetting('recentDirs', [], isRecentDirs)).toEqual([]);
  });

  it('takes any text as the name pattern, the empty one included', () => {
    store('namePattern', '""');
    expect(readSetting('namePattern', DEFAULT_NAME_PATTERN, isNamePattern)).toBe('');
    store('namePattern', '42');
    expect(readSetting('namePattern', DEFAULT_NAME_PATTERN, isNamePattern)).toBe(DEFAULT_NAME_PATTERN);
  });

  it('gives the fallback when nothing is stored', () => {
    expect(readSetting('namePattern', 'fallback', isNamePattern)).toBe('fallback');
  });
});

describe('storage failures', () => {
  it('never throws when storage cannot be read or written', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('disabled');
    });
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('full');
    });
    expect(readSetting('saveTo', { kind: 'source' }, isSaveTo)).toEqual({ kind: 'source' });
    expect(() => writeSetting('saveTo', { kind: 'source' })).not.toThrow();
  });

  it('writes the JSON text under the prefixed key', () => {
    writeSetting('saveTo', { kind: 'folder', path: '/x' });
    expect(localStorage.getItem('velquarion.saveTo')).toBe('{"kind":"folder","path":"/x"}');
  });
});

describe('addRecentDir', () => {
  it('moves a folder already in the list to the top', () => {
    expect(addRecentDir(['/a', '/b', '/c'], '/c')).toEqual(['/c', '/a', '/b']);
  });

  it('keeps the five newest after six different folders', () => {
    let list: string[] = [];
    for (const d of ['/1', '/2', '/3', '/4', '/5', '/6']) list = addRecentDir(list, d);
    expect(list).toEqual(['/6', '/5', '/4', '/3', '/2']);
  });

  it('cuts a longer stored list to five only when a folder is added', () => {
    const eight = Array.from({ length: 8 }, (_, i) => `/d${i}`);
    expect(addRecentDir(eight, '/new')).toEqual(['/new', '/d0', '/d1', '/d2', '/d3']);
  });
});
