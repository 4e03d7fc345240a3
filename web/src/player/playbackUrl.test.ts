import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const bridge = vi.hoisted(() => ({
  refuse: new Set<string>(),
  invoke: vi.fn(),
  // The start of the shell's local-file address: its loopback server, or a file: URL without one.
  base: 'file://',
}));

vi.mock('../shellInterface', () => ({
  invoke: bridge.invoke,
  convertFileSrc: (path: string) => `${bridge.base}${path.split('/').map(encodeURIComponent).join('/')}`,
}));

import { clearPlaybackCache, playbackUrl, streamingUrl } from './playbackUrl';

const SERVER = 'http://127.0.0.1:41234/t0ken';

let made: { url: string; blob: Blob }[];
let revoked: string[];

beforeEach(() => {
  made = [];
  revoked = [];
  bridge.refuse.clear();
  bridge.base = 'file://';
  bridge.invoke.mockReset();
  bridge.invoke.mockImplementation((cmd: string, args: { path: string }) => {
    expect(cmd).toBe('read_audio');
    if (bridge.refuse.has(args.path)) return Promise.reject('Too big to load at once');
    return Promise.resolve(new TextEncoder().encode(`bytes of ${args.path}`).buffer);
  });
  let n = 0;
  URL.createObjectURL = vi.fn((blob: Blob) => {
    const url = `blob:test/${++n}`;
    made.push({ url, blob });
    return url;
  });
  URL.revokeObjectURL = vi.fn((url: string) => {
    revoked.push(url);
  });
});

afterEach(() => {
  clearPlaybackCache();
});

describe('playbackUrl with the shell\'s loopback server', () => {
  beforeEach(() => {
    bridge.base = SERVER;
  });

  it('streams every file from its local-file address without reading it into the page', async () => {
    bridge.refuse.add('/big/long take.flac');
    expect(await playbackUrl('/music/Song.MP3')).toBe(`${SERVER}/music/Song.MP3`);
    expect(await playbackUrl('/big/long take.flac')).toBe(`${SERVER}/big/long%20take.flac`);
    expect(await playbackUrl('/music/Song.MP3')).toBe(`${SERVER}/music/Song.MP3`);
    expect(bridge.invoke).not.toHaveBeenCalled();
    expect(made).toEqual([]);
  });
});

describe('streamingUrl', () => {
  it.each([
    ['http://127.0.0.1:41234/t0ken', '/m/a b.wav', 'http://127.0.0.1:41234/t0ken/m/a%20b.wav'],
    ['HTTP://127.0.0.1:9/x', '/m.ogg', 'HTTP://127.0.0.1:9/x/m.ogg'],
    ['file://', '/m/a.wav', null],
    ['asset://localhost', '/m/a.wav', null],
  ])('with %s, %s → %s', (base, path, url) => {
    bridge.base = base;
    expect(streamingUrl(path)).toBe(url);
  });
});

describe('playbackUrl without the loopback server', () => {
  it('turns the read bytes into a typed object URL and keeps it', async () => {
    const url = await playbackUrl('/music/Song.MP3');
    expect(url).toBe('blob:test/1');
    expect(bridge.invoke).toHaveBeenCalledWith('read_audio', { path: '/music/Song.MP3' });
    expect(made[0].blob.type).toBe('audio/mpeg');
    expect(made[0].blob.size).toBe('bytes of /music/Song.MP3'.length);

    expect(await playbackUrl('/music/Song.MP3')).toBe(url);
    expect(bridge.invoke).toHaveBeenCalledTimes(1);
  });

  it('keeps four URLs, revoking the least recently used', async () => {
    const first = await playbackUrl('/a/1.wav');
    const second = await playbackUrl('/a/2.wav');
    await playbackUrl('/a/3.wav');
    await playbackUrl('/a/4.wav');
    expect(revoked).toEqual([]);

    await playbackUrl('/a/5.wav');
    expect(revoked).toEqual([first]);

    // Playing the second again reuses its URL and makes it the most recent, so the third goes next.
    expect(await playbackUrl('/a/2.wav')).toBe(second);
    await playbackUrl('/a/6.wav');
    expect(revoked).toEqual([first, 'blob:test/3']);
    expect(bridge.invoke).toHaveBeenCalledTimes(6);
  });

  it('falls back to the local-file URL when read_audio refuses, without keeping it', async () => {
    bridge.refuse.add('/big/long take.flac');
    const url = await playbackUrl('/big/long take.flac');
    expect(url).toBe('file:///big/long%20take.flac');
    expect(made).toEqual([]);

    // Asked again the next time: the file may have become readable.
    bridge.refuse.clear();
    expect(await playbackUrl('/big/long take.flac')).toBe('blob:test/1');
    expect(bridge.invoke).toHaveBeenCalledTimes(2);
  });

  it('makes one URL when two requests for a path overlap', async () => {
    const [a, b] = await Promise.all([playbackUrl('/x.ogg'), playbackUrl('/x.ogg')]);
    expect(a).toBe(b);
    expect(made).toHaveLength(1);
  });
});
