import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installMediaStub, loadMetadata, media } from '../player/mediaStub.test-support';

const bridge = vi.hoisted(() => ({
  exists: vi.fn(),
  reveal: vi.fn<(path: unknown) => Promise<null>>(() => Promise.resolve(null)),
}));

vi.mock('../shellInterface', () => ({
  invoke: (cmd: string, args: Record<string, unknown>) => {
    if (cmd === 'files_exist') return bridge.exists(args.paths);
    if (cmd === 'plugin:opener|reveal_item_in_dir') return bridge.reveal(args.path);
    return Promise.reject(`Command ${cmd} not found`);
  },
}));
vi.mock('../player/playbackUrl', () => ({ playbackUrl: (path: string) => Promise.resolve(`blob:${path}`) }));

import type { ActivityEntry } from '../lib/queue';
import type { Action } from '../lib/tools';
import { ActivitySheet, nameTail } from './ActivitySheet';

const DENOISE: Action = { kind: 'denoise', strength: 100 };
const SPLIT: Action = { kind: 'split', points: [1, 2, 3] };

function saved(runId: string, at: number, input: string, outputs: string[], action: Action = DENOISE): ActivityEntry {
  return { id: `${runId}-${input}`, runId, at, action, input, status: 'done', outputs };
}
function failed(runId: string, at: number, input: string, error: string, action: Action = DENOISE): ActivityEntry {
  return { id: `${runId}-${input}`, runId, at, action, input, status: 'error', outputs: [], error };
}

/** files_exist answers true for every path except the ones named here. */
function existsExcept(...gone: string[]) {
  bridge.exists.mockImplementation((paths: string[]) => Promise.resolve(paths.map((p) => !gone.includes(p))));
}

const flush = () => act(async () => new Promise((r) => setTimeout(r, 0)));
const sheet = () => within(screen.getByRole('dialog', { name: 'Activity' }));
const rowTexts = (list: HTMLElement) =>
  within(list)
    .getAllByRole('listitem')
    .map((r) => [r.querySelector('.row-title')!.textContent, r.querySelector('.row-subtitle')!.textContent]);

beforeEach(() => {
  installMediaStub();
  bridge.exists.mockReset();
  bridge.reveal.mockClear();
  existsExcept();
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('ActivitySheet', () => {
  it('an empty log shows the empty page and checks nothing', async () => {
    render(<ActivitySheet items={[]} onClose={() => undefined} />);
    await flush();
    expect(sheet().getByText('Since you opened the app')).toBeTruthy();
    expect(sheet().getByRole('heading', { name: 'No results yet' })).toBeTruthy();
    expect(
      sheet().getByText(
        'When you clean, enhance, cut, split or convert a file, the new files show up here. Play them to check how they sound, or show them in your file manager. This list clears when you quit.',
      ),
    ).toBeTruthy();
    expect(bridge.exists).not.toHaveBeenCalled();
  });

  it('groups runs newest first with their counts, failures among the saved rows', async () => {
    const run1 = '1000';
    const run2 = '5000';
    const log = [
      saved(run1, 1100, 'one.wav', ['/out/one-clean.wav']),
      failed(run1, 1200, 'two.wav', 'ffmpeg failed: bad header'),
      saved(run1, 1300, 'three.wav', ['/out/three-clean.wav']),
      saved(run2, 5100, 'long.wav', ['/o/long-1.wav', '/o/long-2.wav', '/o/long-3.wav', '/o/long-4.wav'], SPLIT),
    ];
    render(<ActivitySheet items={log} onClose={() => undefined} />);
    await flush();

    expect(sheet().getByText('4 files since you opened the app · 1 failed')).toBeTruthy();
    const groups = document.querySelectorAll('.activity-group');
    expect(groups).toHaveLength(2);
    expect(groups[0].querySelector('.list-title')!.textContent).toBe('Split');
    expect(groups[0].querySelector('.list-subtitle')!.textContent).toMatch(/ · 1 file$/);
    expect(rowTexts(within(groups[0] as HTMLElement).getByRole('list'))).toEqual([
      ['long-1.wav', 'Part 1 of 4 from long.wav'],
      ['long-2.wav', 'Part 2 of 4 from long.wav'],
      ['long-3.wav', 'Part 3 of 4 from long.wav'],
      ['long-4.wav', 'Part 4 of 4 from long.wav'],
    ]);

    expect(groups[1].querySelector('.list-title')!.textContent).toBe('Removed noise');
    const time = new Date(1300).toLocaleTimeString(undefined, { hour: 'numeric', minute: '2-digit' });
    expect(groups[1].querySelector('.list-subtitle')!.textContent).toBe(`${time} · 3 files · 1 failed`);
    const list = within(groups[1] as HTMLElement).getByRole('list');
    expect(rowTexts(list)).toEqual([
      ['three-clean.wav', 'From three.wav'],
      ['two.wav', 'Failed: ffmpeg failed: bad header'],
      ['one-clean.wav', 'From one.wav'],
    ]);
    const failedRow = within(list).getAllByRole('listitem')[1];
    expect(failedRow.querySelector('.row-icon')!.className).toBe('row-icon error');
    expect(failedRow.querySelector('.status-error')!.getAttribute('title')).toBe('ffmpeg failed: bad header');
    expect(within(list).getAllByRole('listitem')[0].querySelector('.row-title')!.getAttribute('title')).toBe('/out/three-clean.wav');

    expect(bridge.exists).toHaveBeenCalledTimes(1);
    expect(bridge.exists).toHaveBeenCalledWith([
      '/out/one-clean.wav',
      '/out/three-clean.wav',
      '/o/long-1.wav',
      '/o/long-2.wav',
      '/o/long-3.wav',
      '/o/long-4.wav',
    ]);
  });

  it.each([
    [{ kind: 'enhance', target_lufs: -16 }, 'Enhanced'],
    [{ kind: 'cut', start: 1 }, 'Cut'],
    [{ kind: 'convert', format: 'flac', bitrate: '192k' }, 'Converted to flac'],
  ] as [Action, string][])('titles a %o run "%s"', async (action, title) => {
    render(<ActivitySheet items={[saved('1', 1, 'a.wav', ['/a-out.wav'], action)]} onClose={() => undefined} />);
    await flush();
    expect(document.querySelector('.list-title')!.textContent).toBe(title);
    expect(sheet().getByText('1 file since you opened the app')).toBeTruthy();
  });

  it('offers a player and Show only for outputs known to exist', async () => {
    let answer!: (v: boolean[]) => void;
    bridge.exists.mockImplementation(() => new Promise((r) => (answer = r)));
    render(<ActivitySheet items={[saved('1', 1, 'a.wav', ['/o/kept.wav', '/o/gone.wav'])]} onClose={() => undefined} />);
    await flush();
    // Not known yet: the usual look, but nothing to play or show.
    expect(sheet().queryByRole('button', { name: 'Play' })).toBeNull();
    expect(sheet().queryByRole('button', { name: 'Show' })).toBeNull();
    expect(document.querySelectorAll('.row-icon.done')).toHaveLength(2);

    await act(async () => answer([true, false]));
    const [kept, gone] = sheet().getAllByRole('listitem');
    expect(gone.querySelector('.row-subtitle')!.textContent).toBe('Moved or deleted since it was saved');
    expect(gone.querySelector('.row-icon')!.className).toBe('row-icon');
    expect(within(gone).queryByRole('button')).toBeNull();

    expect(kept.querySelector('.row-subtitle')!.textContent).toBe('Part 1 of 2 from a.wav');
    fireEvent.click(within(kept).getByRole('button', { name: 'Show' }));
    expect(bridge.reveal).toHaveBeenCalledWith('/o/kept.wav');
    expect(within(kept).getByRole('button', { name: 'Play' })).toBeTruthy();
  });

  it('a refused check changes nothing and only warns', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    bridge.exists.mockImplementation(() => Promise.reject('Command files_exist not found'));
    render(<ActivitySheet items={[saved('1', 1, 'a.wav', ['/o/a.wav'])]} onClose={() => undefined} />);
    await flush();
    expect(warn).toHaveBeenCalled();
    expect(sheet().getByText('From a.wav')).toBeTruthy();
    expect(sheet().queryByRole('button', { name: 'Play' })).toBeNull();
  });

  it('checks again when the log grows while it is open', async () => {
    const first = [saved('1', 1, 'a.wav', ['/o/a.wav'])];
    const { rerender } = render(<ActivitySheet items={first} onClose={() => undefined} />);
    await flush();
    existsExcept('/o/a.wav');
    rerender(<ActivitySheet items={[...first, saved('1', 2, 'b.wav', ['/o/b.wav'])]} onClose={() => undefined} />);
    await flush();
    expect(bridge.exists).toHaveBeenLastCalledWith(['/o/a.wav', '/o/b.wav']);
    expect(sheet().getByText('Moved or deleted since it was saved')).toBeTruthy();
    expect(sheet().getAllByRole('button', { name: 'Play' })).toHaveLength(1);
  });

  it('closes by Close, Escape or a press on the backdrop, not by a press inside', async () => {
    const onClose = vi.fn();
    render(<ActivitySheet items={[]} onClose={onClose} />);
    await flush();
    fireEvent.mouseDown(screen.getByRole('dialog'));
    fireEvent.mouseDown(sheet().getByText('No results yet'));
    expect(onClose).not.toHaveBeenCalled();

    fireEvent.click(sheet().getByRole('button', { name: 'Close' }));
    fireEvent.keyDown(document.body, { key: 'Escape' });
    fireEvent.mouseDown(document.querySelector('.sheet-backdrop')!);
    expect(onClose).toHaveBeenCalledTimes(3);
  });

  it('Escape closes the sheet and stops what it was playing', async () => {
    function Host() {
      const [open, setOpen] = useState(true);
      return open ? <ActivitySheet items={[saved('1', 1, 'a.wav', ['/o/a.wav'])]} onClose={() => setOpen(false)} /> : null;
    }
    render(<Host />);
    await flush();
    const el = document.querySelector('audio')!;
    await act(async () => fireEvent.click(sheet().getByRole('button', { name: 'Play' })));
    await flush();
    await act(async () => loadMetadata(el, 5));
    expect(media.play).toHaveBeenCalledTimes(1);
    expect(sheet().getByRole('button', { name: 'Pause' })).toBeTruthy();

    // Pressed on the row's own button, which keeps its key presses from the row.
    await act(async () => {
      fireEvent.keyDown(sheet().getByRole('button', { name: 'Pause' }), { key: 'Escape' });
    });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(media.pause).toHaveBeenCalled();
    expect(el.getAttribute('src')).toBeNull();
  });

  it('keeps Tab inside while open and gives the focus back to the Activity button on close', async () => {
    function Host() {
      const [open, setOpen] = useState(false);
      return (
        <>
          <button type="button">Before</button>
          <footer className="outputbar">
            <button type="button" className="activity-button" onClick={() => setOpen(true)}>
              Activity
            </button>
          </footer>
          {open && <ActivitySheet items={[saved('1', 1, 'a.wav', ['/o/a.wav'])]} onClose={() => setOpen(false)} />}
        </>
      );
    }
    render(<Host />);
    const opener = screen.getByRole('button', { name: 'Activity' });
    act(() => opener.focus());
    fireEvent.click(opener);
    await flush();
    const close = sheet().getByRole('button', { name: 'Close' });
    const show = sheet().getByRole('button', { name: 'Show' });
    expect(document.activeElement).toBe(close);

    const tab = (shiftKey = false) => fireEvent.keyDown(document.activeElement!, { key: 'Tab', shiftKey });
    expect(tab(true)).toBe(false); // from the first stop back round to the last
    expect(document.activeElement).toBe(show);
    expect(tab()).toBe(false);
    expect(document.activeElement).toBe(close);
    expect(tab()).toBe(true); // between the sheet's own stops the browser moves the focus
    act(() => screen.getByRole('button', { name: 'Before' }).focus());
    tab();
    expect(document.activeElement).toBe(close); // from outside, Tab comes back in

    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it.each([
    ['A very long name for a recording-part12.wav', '-part12.wav'],
    ['interview_with_the_harbour_master_3.flac', '_3.flac'],
    ['onelongwordwithoutanyseparator.wav', 'eparator.wav'],
    ['short-part1.wav', '-part1.wav'],
    ['A long name for a recording-part1-2.wav', '-part1-2.wav'],
    ['part1.wav', ''],
  ])('keeps the end of %j in sight: %j', (name, tail) => {
    expect(nameTail(name)).toBe(tail);
  });
});
