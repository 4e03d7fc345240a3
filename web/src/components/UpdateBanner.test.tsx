import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// A stand-in for the shell's updater: every check and install waits until the test settles it;
// an install's progress goes to the handler the page listens with on the install's channel.
const bridge = vi.hoisted(() => {
  type Settle<T> = { resolve: (v: T) => void; reject: (e: unknown) => void };
  const state = {
    checks: [] as Settle<unknown>[],
    installs: [] as (Settle<void> & { onEvent: (e: unknown) => void; version?: string })[],
    restartFails: null as string | null,
    channels: new Map<string, (payload: unknown) => void>(),
  };
  const shell = {
    checkUpdate: vi.fn(() => new Promise((resolve, reject) => state.checks.push({ resolve, reject }))),
    downloadAndInstall: vi.fn(
      ({ channel, version }: { channel: string; version?: string }) =>
        new Promise<void>((resolve, reject) =>
          state.installs.push({ resolve, reject, onEvent: (e) => state.channels.get(channel)?.(e), version }),
        ),
    ),
    restart: vi.fn(() => (state.restartFails ? Promise.reject(state.restartFails) : Promise.resolve(null))),
    openUrl: vi.fn(() => Promise.resolve(null)),
    version: vi.fn(() => Promise.resolve('1.1.0')),
  };
  const commands: Record<string, (args: never) => Promise<unknown>> = {
    'plugin:updater|check': shell.checkUpdate,
    'plugin:updater|download_and_install': shell.downloadAndInstall,
    'plugin:process|restart': shell.restart,
    'plugin:opener|open_url': shell.openUrl,
    'plugin:app|version': shell.version,
  };
  const invoke = (cmd: string, args: never) => commands[cmd]?.(args) ?? Promise.reject(`Command ${cmd} not found`);
  const listen = (event: string, handler: (payload: unknown) => void) => {
    state.channels.set(event, handler);
    return Promise.resolve(() => state.channels.delete(event));
  };
  return { state, shell, invoke, listen };
});

vi.mock('../shellInterface', () => ({ inShell: true, invoke: bridge.invoke, listen: bridge.listen }));

import { UpdateBanner } from './UpdateBanner';
import { UpdateRow } from './UpdateRow';

const { state, shell } = bridge;
const record = (version: string) => ({ version, currentVersion: '1.1.0', date: null, body: null, rawJson: {} });

async function advance(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}
async function settle(fn: () => void) {
  await act(async () => {
    fn();
    await vi.advanceTimersByTimeAsync(0);
  });
}
const row = () => screen.getAllByRole('button').find((b) => b.classList.contains('row'))!;
const progress = () => document.querySelector('progress');

function renderBoth() {
  render(
    <>
      <UpdateBanner />
      <UpdateRow />
    </>,
  );
}

describe('UpdateBanner', () => {
  let warn: ReturnType<typeof vi.spyOn>;
  beforeEach(() => {
    vi.useFakeTimers();
    state.checks = [];
    state.installs = [];
    state.restartFails = null;
    vi.clearAllMocks();
    warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  });
  afterEach(() => {
    vi.useRealTimers();
    warn.mockRestore();
  });

  it('checks by itself 4 seconds after it first renders and shows what it found', async () => {
    renderBoth();
    await advance(3999);
    expect(shell.checkUpdate).not.toHaveBeenCalled();
    await advance(1);
    expect(shell.checkUpdate).toHaveBeenCalledTimes(1);
    await settle(() => state.checks[0].resolve(record('1.2.0')));
    expect(screen.getByRole('status')).toHaveProperty('className', 'banner');
    expect(screen.getByText('Version 1.2.0 is ready').tagName).toBe('STRONG');
    const notes = screen.getByText("What's new in 1.2.0");
    expect(notes.getAttribute('href')).toBe('https://velquarion.app/docs/releases/1-2-0/');
    fireEvent.click(notes);
    expect(shell.openUrl).toHaveBeenCalledWith({ url: 'https://velquarion.app/docs/releases/1-2-0/' });
    await advance(60_000);
    expect(shell.checkUpdate).toHaveBeenCalledTimes(1); // once per page load
  });

  it('lets a manual check in the first 4 seconds replace the automatic one', async () => {
    renderBoth();
    await advance(2000);
    await settle(() => fireEvent.click(row()));
    expect(row().textContent).toContain('Checking...');
    expect(shell.checkUpdate).toHaveBeenCalledTimes(1);
    await settle(() => state.checks[0].resolve(null));
    expect(row().textContent).toContain('You are up to date');
    await advance(10_000);
    expect(shell.checkUpdate).toHaveBeenCalledTimes(1);
  });

  it('answers a manual check during the automatic one with that check, whose kind decides', async () => {
    renderBoth();
    await advance(4000);
    await settle(() => fireEvent.click(row()));
    expect(shell.checkUpdate).toHaveBeenCalledTimes(1);
    await settle(() => state.checks[0].reject('Could not reach the update server'));
    expect(row().textContent).toContain('Could not check for updates');
    // The automatic kind writes the warning, although the row asked too.
    expect(warn).toHaveBeenCalledWith('Update check failed:', 'Could not reach the update server');

    // A failed manual check stays off the console.
    warn.mockClear();
    await settle(() => fireEvent.click(row()));
    await settle(() => state.checks[1].reject('offline'));
    expect(row().textContent).toContain('Could not check for updates');
    expect(warn).not.toHaveBeenCalled();
  });

  it('puts the update off with "Later" until a manual check finds it again; a manual check finding nothing removes it', async () => {
    renderBoth();
    await advance(4000);
    await settle(() => state.checks[0].resolve(record('1.2.0')));
    fireEvent.click(screen.getByText('Later'));
    expect(screen.queryByRole('status')).toBeNull();

    await settle(() => fireEvent.click(row()));
    await settle(() => state.checks[1].resolve(record('1.2.0')));
    expect(screen.getByText('Version 1.2.0 is ready')).toBeTruthy();
    expect(row().textContent).toContain('Check for updates');

    await settle(() => fireEvent.click(row()));
    await settle(() => state.checks[2].resolve(null));
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('shows an indeterminate bar while the length is unknown, then a full bar with "Installing...", then restarts', async () => {
    renderBoth();
    await advance(4000);
    await settle(() => state.checks[0].resolve(record('1.2.0')));
    fireEvent.click(screen.getByText('Install and restart'));
    await settle(() => undefined);
    expect(shell.downloadAndInstall).toHaveBeenCalledTimes(1);
    const install = state.installs[0];
    expect(install.version).toBe('1.2.0');
    expect(screen.queryByText('Install and restart')).toBeNull();
    expect(screen.queryByText('Later')).toBeNull();

    await settle(() => install.onEvent({ event: 'Started', data: { contentLength: null } }));
    await settle(() => install.onEvent({ event: 'Progress', data: { chunkLength: 4096 } }));
    expect(screen.getByText('Downloading...')).toBeTruthy();
    expect(progress()!.hasAttribute('value')).toBe(false);

    await settle(() => install.onEvent({ event: 'Finished' }));
    expect(screen.getByText('Installing...')).toBeTruthy();
    expect([progress()!.getAttribute('value'), progress()!.getAttribute('max')]).toEqual(['1', '1']);

    expect(shell.restart).not.toHaveBeenCalled();
    await settle(() => install.resolve());
    expect(shell.restart).toHaveBeenCalledTimes(1);
  });

  it('measures a download of known length, never past its end', async () => {
    renderBoth();
    await advance(4000);
    await settle(() => state.checks[0].resolve(record('1.2.0')));
    fireEvent.click(screen.getByText('Install and restart'));
    await settle(() => undefined);
    const install = state.installs[0];
    await settle(() => install.onEvent({ event: 'Started', data: { contentLength: 1000 } }));
    await settle(() => install.onEvent({ event: 'Progress', data: { chunkLength: 250 } }));
    expect([progress()!.getAttribute('value'), progress()!.getAttribute('max')]).toEqual(['250', '1000']);
    await settle(() => install.onEvent({ event: 'Progress', data: { chunkLength: 5000 } }));
    expect(progress()!.getAttribute('value')).toBe('1000');
  });

  it('shows a failed installation with the website link and brings the buttons back', async () => {
    renderBoth();
    await advance(4000);
    await settle(() => state.checks[0].resolve(record('1.2.0')));
    fireEvent.click(screen.getByText('Install and restart'));
    await settle(() => undefined);
    await settle(() => state.installs[0].reject("The update's signature does not match the downloaded package"));

    const error = screen.getByText("The update's signature does not match the downloaded package");
    expect(error.className).toBe('status-error');
    expect(error.parentElement!.textContent).toBe(
      "The update's signature does not match the downloaded package Download it from the website",
    );
    fireEvent.click(screen.getByText('Download it from the website'));
    expect(shell.openUrl).toHaveBeenCalledWith({ url: 'https://velquarion.app/' });
    expect(screen.getByText('Install and restart')).toBeTruthy();
    expect(screen.getByText('Later')).toBeTruthy();

    // Trying again clears the error; a failing restart counts as a failure too.
    state.restartFails = 'Cannot find the program to restart';
    fireEvent.click(screen.getByText('Install and restart'));
    await settle(() => undefined);
    expect(screen.queryByText('Download it from the website')).toBeNull();
    await settle(() => state.installs[1].resolve());
    expect(screen.getByText('Cannot find the program to restart')).toBeTruthy();
    expect(screen.getByText('Install and restart')).toBeTruthy();
  });

  it('points a package-managed installation to the website up front, with no install action', async () => {
    renderBoth();
    await advance(4000);
    await settle(() => state.checks[0].resolve({ ...record('1.2.0'), packageManaged: true }));
    expect(screen.getByRole('status').textContent).toContain('Version 1.2.0 is available');
    expect(screen.queryByText('Install and restart')).toBeNull();
    const link = screen.getByText('Download it from the website');
    expect(link.getAttribute('href')).toBe('https://velquarion.app/');
    fireEvent.click(link);
    expect(shell.openUrl).toHaveBeenCalledWith({ url: 'https://velquarion.app/' });
    expect(screen.getByText("What's new in 1.2.0")).toBeTruthy();
    expect(shell.downloadAndInstall).not.toHaveBeenCalled();
    fireEvent.click(screen.getByText('Later'));
    expect(screen.queryByRole('status')).toBeNull();
  });
});
