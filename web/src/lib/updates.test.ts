import { describe, expect, it } from 'vitest';
import { checkForUpdates, registerUpdateChecker, releaseNotesUrl } from './updates';

describe('releaseNotesUrl', () => {
  it.each([
    ['2.0.10', 'https://velquarion.app/docs/releases/2-0-10/'],
    ['1.2.0', 'https://velquarion.app/docs/releases/1-2-0/'],
    ['2.0', 'https://velquarion.app/docs/releases/latest/'],
    ['1.2.0-beta.1', 'https://velquarion.app/docs/releases/latest/'],
    ['v1.2.0', 'https://velquarion.app/docs/releases/latest/'],
    ['1.2.0\n', 'https://velquarion.app/docs/releases/latest/'],
    ['', 'https://velquarion.app/docs/releases/latest/'],
  ])('%j gives %s', (version, url) => {
    expect(releaseNotesUrl(version)).toBe(url);
  });
});

describe('checkForUpdates', () => {
  it('answers "error" while no banner is mounted, and asks the banner once one is', async () => {
    await expect(checkForUpdates()).resolves.toBe('error');
    const off = registerUpdateChecker(() => Promise.resolve('current'));
    await expect(checkForUpdates()).resolves.toBe('current');
    off();
    await expect(checkForUpdates()).resolves.toBe('error');
  });
});
