import { describe, expect, it } from 'vitest';
import { UrlCache, audioMimeType } from './playback';

describe('audioMimeType', () => {
  it.each([
    ['/m/take.wav', 'audio/wav'],
    ['/m/Song.MP3', 'audio/mpeg'],
    ['/m/book.m4b', 'audio/mp4'],
    ['/m/voice.opus', 'audio/ogg'],
    ['/m/loop.AIFC', 'audio/aiff'],
    ['/m/clip.caf', 'audio/x-caf'],
    ['/m/video.webm', ''],
    ['/m/noextension', ''],
    ['/m.d/noextension', ''],
    ['/m/odd.constructor', ''],
  ])('%s → "%s"', (path, type) => {
    expect(audioMimeType(path)).toBe(type);
  });
});

describe('UrlCache', () => {
  it('evicts the least recently used, counting a read as a use and a re-store as no new entry', () => {
    const evicted: string[] = [];
    const cache = new UrlCache((url) => evicted.push(url), 2);
    cache.set('/a', 'u:a');
    cache.set('/b', 'u:b');
    expect(cache.get('/a')).toBe('u:a'); // now /b is the oldest
    cache.set('/a', 'u:a'); // stored again: still two entries
    expect(evicted).toEqual([]);
    cache.set('/c', 'u:c');
    expect(evicted).toEqual(['u:b']);
    expect(cache.get('/b')).toBeUndefined();
    cache.set('/d', 'u:d');
    expect(evicted).toEqual(['u:b', 'u:a']);
  });

  it('evicts every URL when cleared, and keeps none after', () => {
    const evicted: string[] = [];
    const cache = new UrlCache((url) => evicted.push(url));
    cache.set('/a', 'u:a');
    cache.set('/b', 'u:b');
    cache.clear();
    expect(evicted).toEqual(['u:a', 'u:b']);
    expect(cache.get('/a')).toBeUndefined();
  });
});
