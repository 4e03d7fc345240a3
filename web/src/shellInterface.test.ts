import { describe, expect, it } from 'vitest';
import { convertFileSrc, inShell, invoke, listen } from './shellInterface';

describe('the shell interface outside the shell', () => {
  it('knows it is not in the shell and rejects every call', async () => {
    expect(inShell).toBe(false);
    await expect(invoke('dev_start')).rejects.toMatch(/Not running inside/);
    await expect(listen('job-progress', () => undefined)).rejects.toMatch(/Not running inside/);
  });

  it('still forms a file URL for playback', () => {
    expect(convertFileSrc('/tmp/a b.wav')).toBe('file:///tmp/a%20b.wav');
  });
});
