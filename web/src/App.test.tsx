import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// A stand-in for the shell: commands answer from the table below, run_job waits until the
// test settles it, and event handlers are kept so the test can fire them.
const bridge = vi.hoisted(() => {
  type Pending = { args: Record<string, unknown>; resolve: (v: unknown) => void; reject: (e: unknown) => void };
  const state = {
    handlers: new Map<string, (payload: unknown) => void>(),
    jobs: [] as Pending[],
    calls: [] as { cmd: string; args: Record<string, unknown> }[],
    tools: { deep_filter: true, ffmpeg: '/usr/bin/ffmpeg' } as unknown,
    /** What the next folder dialog answers. */
    folder: null as string | null,
    /** Commands that fail with "<command> failed". */
    failing: new Set<string>(),
  };
  const invoke = (cmd: string, args: Record<string, unknown> = {}) => {
    state.calls.push({ cmd, args });
    if (state.failing.has(cmd)) return Promise.reject(`${cmd} failed`);
    switch (cmd) {
      case 'check_tools':
        return Promise.resolve(state.tools);
      case 'is_audio_file':
        return Promise.resolve(/\.(wav|mp3)$/i.test(String(args.path)));
      case 'stop_job':
        return Promise.resolve(null);
      case 'analyze_audio':
        return new Promise(() => undefined);
      case 'run_job':
        return new Promise((resolve, reject) => state.jobs.push({ args, resolve, reject }));
      case 'plugin:dialog|open':
        return Promise.resolve(args.directory ? state.folder : null);
      case 'plugin:app|version':
        return Promise.resolve('1.1.0');
      case 'plugin:window|set_theme':
      case 'plugin:updater|check':
        return Promise.resolve(null);
      default:
        return Promise.reject(`Command ${cmd} not found`);
    }
  };
  return { state, invoke };
});

vi.mock('./shellInterface', () => ({
  inShell: true,
  invoke: bridge.invoke,
  listen: (event: string, handler: (payload: unknown) => void) => {
    bridge.state.handlers.set(event, handler);
    return Promise.resolve(() => bridge.state.handlers.delete(event));
  },
  convertFileSrc: (p: string) => `file://${p}`,
}));

// Counts row renders: each row computes its subtitle once per render.
vi.mock('./lib/queue', async (importOriginal) => {
  const real = await importOriginal<typeof import('./lib/queue')>();
  return { ...real, entrySubtitle: vi.fn(real.entrySubtitle) };
});

import App from './App';
import { entrySubtitle } from './lib/queue';

const { state } = bridge;
const flush = () => act(async () => {
  await new Promise((r) => setTimeout(r, 0));
});

async function start(paths: string[]) {
  render(<App />);
  await flush();
  await act(async () => {
    state.handlers.get('drag-drop')!({ paths, position: { x: 0, y: 0 } });
  });
  await flush();
}

function rows() {
  return within(screen.getByRole('list', { name: 'Files' })).getAllByRole('listitem');
}

function subtitles() {
  return rows().map((r) => r.querySelector('.row-subtitle')!.textContent);
}

async function settle(i: number, outcome: { ok: string[] } | { fail: unknown }) {
  await act(async () => {
    const job = state.jobs[i];
    if ('ok' in outcome) job.resolve(outcome.ok);
    else job.reject(outcome.fail);
  });
  await flush();
}

const runCalls = () => state.calls.filter((c) => c.cmd === 'run_job');
const stopCalls = () => state.calls.filter((c) => c.cmd === 'stop_job').map((c) => c.args.id);
const bannerText = () => document.querySelector('.banner-text')?.textContent ?? null;

beforeEach(() => {
  state.handlers.clear();
  state.jobs = [];
  state.calls = [];
  state.tools = { deep_filter: true, ffmpeg: '/usr/bin/ffmpeg' };
  state.folder = null;
  state.failing.clear();
  localStorage.clear();
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('adding files', () => {
  it('keeps audio paths once, in order, and drops the rest silently', async () => {
    await start(['/m/a.wav', '/m/notes.txt', '/m/b.MP3']);
    await act(async () => {
      state.handlers.get('drag-drop')!({ paths: ['/m/a.wav', '/m/c.wav'], position: { x: 0, y: 0 } });
    });
    await flush();
    expect(rows().map((r) => r.querySelector('.row-title')!.textContent)).toEqual(['a.wav', 'b.MP3', 'c.wav']);
    expect(document.querySelector('.list-title')!.textContent).toBe('3 files');
    expect(document.querySelector('.status-line')!.textContent).toBe('3 files \u00b7 Cleans up fans, hum, traffic and room noise.');
  });
});

describe('the run', () => {
  it('sends each file in turn with the exact arguments and sums the run up', async () => {
    await start(['/m/a.wav', '/m/b.wav', '/x.wav']);
    fireEvent.click(screen.getByRole('button', { name: 'Enhance' }));
    fireEvent.click(screen.getByRole('button', { name: 'Enhance 3 files' }));
    await flush();

    expect(runCalls()).toHaveLength(1);
    const first = runCalls()[0].args;
    expect(Object.keys(first)).toEqual(['id', 'input', 'outputDir', 'namePattern', 'action']);
    expect(first).toMatchObject({
      input: '/m/a.wav',
      outputDir: '/m',
      namePattern: '{name}-{tool}',
      action: { kind: 'enhance', target_lufs: -16 },
    });
    expect(screen.getByText('Working on file 1 of 3')).toBeTruthy();
    expect(subtitles()[0]).toBe('Starting\u2026');

    await act(async () => {
      state.handlers.get('job-progress')!({ id: first.id, step: 'Enhancing', percent: 40 });
      state.handlers.get('job-progress')!({ id: 'not-queued', step: 'Other', percent: 1 });
    });
    expect(subtitles()[0]).toBe('Enhancing\u2026 40%');

    await settle(0, { ok: ['/m/a-enhanced.wav'] });
    expect(subtitles()[0]).toBe('Saved as a-enhanced.wav');
    expect(screen.getByText('Working on file 2 of 3')).toBeTruthy();

    await settle(1, { fail: 'ffmpeg failed: broken' });
    expect(subtitles()[1]).toBe('Failed: ffmpeg failed: broken');

    // A file in the root folder is saved into "/", not into a folder named after itself.
    expect(runCalls()[2].args.outputDir).toBe('/');
    await settle(2, { ok: ['/x-enhanced.wav'] });

    expect(bannerText()).toBe('Enhanced 2 of 3 files. 1 failed, see the list.');
    expect(screen.getByRole('button', { name: 'Activity (3)' })).toBeTruthy();
    expect(screen.getByText('2 of 3 saved')).toBeTruthy();
    // Only the failed file is left for the next run.
    expect(screen.getByRole('button', { name: 'Enhance 1 file' })).toBeTruthy();
  });

  it('"Stop" ends the running file and starts no other', async () => {
    await start(['/m/a.wav', '/m/b.wav', '/m/c.wav']);
    fireEvent.click(screen.getByRole('button', { name: 'Remove noise 3 files' }));
    await flush();
    const id = runCalls()[0].args.id;
    fireEvent.click(screen.getByRole('button', { name: 'Stop' }));
    expect(stopCalls()).toEqual([id]);

    await settle(0, { fail: 'Stopped' });
    expect(runCalls()).toHaveLength(1);
    expect(subtitles()).toEqual(['Waiting', 'Waiting', 'Waiting']);
    expect(bannerText()).toBe('Stopped before anything was saved.');
    expect(screen.getByRole('button', { name: 'Activity' })).toBeTruthy();
  });

  it('"Stop after this file" lets the running file finish', async () => {
    await start(['/m/a.wav', '/m/b.wav', '/m/c.wav']);
    fireEvent.click(screen.getByRole('button', { name: 'Convert' }));
    fireEvent.click(screen.getByRole('button', { name: 'Convert 3 files' }));
    await flush();
    fireEvent.click(screen.getByRole('button', { name: 'Stop after this file' }));
    expect(stopCalls()).toEqual([]);

    await settle(0, { ok: ['/m/a.mp3'] });
    expect(runCalls()).toHaveLength(1);
    expect(bannerText()).toBe('Stopped. Converted 1 of 3 files to mp3.');
    expect(runCalls()[0].args.action).toEqual({ kind: 'convert', format: 'mp3', bitrate: '192k' });
  });

  it('a row\u2019s stop sends that file back to waiting and the run goes on', async () => {
    await start(['/m/a.wav', '/m/b.wav']);
    fireEvent.click(screen.getByRole('button', { name: 'Remove noise 2 files' }));
    await flush();
    fireEvent.click(screen.getByRole('button', { name: 'Stop this file' }));
    expect(stopCalls()).toEqual([runCalls()[0].args.id]);
    await settle(0, { fail: 'Stopped' });
    expect(runCalls()).toHaveLength(2);
    await settle(1, { ok: ['/m/b-clean.wav'] });
    expect(subtitles()).toEqual(['Waiting', 'Saved as b-clean.wav']);
    expect(bannerText()).toBe('Removed the noise from 1 of 2 files.');
  });

  it('a row stop on the only file leaves no banner', async () => {
    await start(['/m/a.wav']);
    fireEvent.click(screen.getByRole('button', { name: 'Remove noise 1 file' }));
    await flush();
    fireEvent.click(screen.getByRole('button', { name: 'Stop this file' }));
    await settle(0, { fail: 'Stopped' });
    expect(bannerText()).toBeNull();
    expect(subtitles()).toEqual(['Waiting']);
  });

  it('a success banner leaves after 5 s', async () => {
    await start(['/m/a.wav']);
    fireEvent.click(screen.getByRole('button', { name: 'Remove noise 1 file' }));
    await flush();
    vi.useFakeTimers();
    await act(async () => {
      state.jobs[0].resolve(['/m/a-clean.wav']);
    });
    expect(bannerText()).toBe('Removed the noise from \u201ca.wav\u201d.');
    expect(document.querySelector('.banner-ok')).toBeTruthy();
    await act(async () => {
      vi.advanceTimersByTime(4900);
    });
    expect(bannerText()).not.toBeNull();
    await act(async () => {
      vi.advanceTimersByTime(200);
    });
    expect(bannerText()).toBeNull();
  });

  it('fills {date} in the pattern it sends and keeps blanks as typed', async () => {
    await start(['/m/a.wav']);
    fireEvent.change(screen.getByLabelText('Name'), { target: { value: '{date}-{name}' } });
    fireEvent.click(screen.getByRole('button', { name: 'Remove noise 1 file' }));
    await flush();
    expect(runCalls()[0].args.namePattern).toMatch(/^\d{4}-\d{2}-\d{2}-\{name\}$/);
    await settle(0, { ok: ['/m/x.wav'] });
    fireEvent.click(screen.getByRole('button', { name: 'Reset files' }));
    fireEvent.change(screen.getByLabelText('Name'), { target: { value: '  ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Remove noise 1 file' }));
    await flush();
    expect(runCalls()[1].args.namePattern).toBe('  ');
  });
});

describe('tool check', () => {
  it('blocks only Remove noise when the noise remover is missing', async () => {
    state.tools = { deep_filter: false, ffmpeg: '/usr/bin/ffmpeg' };
    await start(['/m/a.wav']);
    expect((screen.getByRole('button', { name: 'Remove noise 1 file' }) as HTMLButtonElement).disabled).toBe(true);
    expect(document.querySelector('.banners')!.textContent).toContain('The noise removal tool is missing. Run scripts/fetch-sidecars.sh and restart.');
    fireEvent.click(screen.getByRole('button', { name: 'Enhance' }));
    expect((screen.getByRole('button', { name: 'Enhance 1 file' }) as HTMLButtonElement).disabled).toBe(false);
    expect(document.querySelector('.banners')!.textContent).toBe('');
  });
});

describe('stored settings at start', () => {
  it('writes back accepted values unchanged and replaces rejected ones by defaults', async () => {
    localStorage.setItem('velquarion.saveTo', '{"kind":"source","note":"kept"}');
    localStorage.setItem('velquarion.recentDirs', '["/a", 3]');
    localStorage.setItem('velquarion.namePattern', '42');
    render(<App />);
    await flush();
    expect(localStorage.getItem('velquarion.saveTo')).toBe('{"kind":"source","note":"kept"}');
    expect(localStorage.getItem('velquarion.recentDirs')).toBe('[]');
    expect(localStorage.getItem('velquarion.namePattern')).toBe('"{name}-{tool}"');
    expect((screen.getByLabelText('Name') as HTMLInputElement).value).toBe('{name}-{tool}');
  });

  it('a folder from the dialog becomes the target and tops the recent list', async () => {
    localStorage.setItem('velquarion.recentDirs', '["/1","/2","/3","/4","/5","/6","/7","/8"]');
    state.folder = '/3';
    await start(['/m/a.wav']);
    fireEvent.change(screen.getByLabelText('Save to'), { target: { value: 'other' } });
    await flush();
    expect(JSON.parse(localStorage.getItem('velquarion.saveTo')!)).toEqual({ kind: 'folder', path: '/3' });
    expect(JSON.parse(localStorage.getItem('velquarion.recentDirs')!)).toEqual(['/3', '/1', '/2', '/4', '/5']);
    fireEvent.click(screen.getByRole('button', { name: 'Remove noise 1 file' }));
    await flush();
    expect(runCalls()[0].args.outputDir).toBe('/3');
  });
});

describe('cut and split', () => {
  it('selects by click or keyboard, reads each file once, and runs the selected file', async () => {
    await start(['/m/a.wav', '/m/b.wav']);
    fireEvent.click(screen.getByRole('button', { name: 'Cut' }));
    await flush();
    const opts = () => within(screen.getByRole('listbox', { name: 'Files' })).getAllByRole('option');
    const options = opts();
    expect(options.map((o) => o.getAttribute('aria-selected'))).toEqual(['true', 'false']);
    expect(screen.getByText('Click a file to edit it')).toBeTruthy();
    expect(screen.getByText('Reading a.wav\u2026')).toBeTruthy();

    fireEvent.keyDown(options[1], { key: 'Enter' });
    await flush();
    expect(opts().map((o) => o.getAttribute('aria-selected'))).toEqual(['false', 'true']);
    fireEvent.click(opts()[0]);
    await flush();
    const analysed = state.calls.filter((c) => c.cmd === 'analyze_audio').map((c) => c.args.path);
    expect(analysed).toEqual(['/m/a.wav', '/m/b.wav']);

    fireEvent.click(screen.getByRole('button', { name: 'Cut 1 file' }));
    await flush();
    expect(runCalls()[0].args).toMatchObject({ input: '/m/a.wav', action: { kind: 'cut', start: 0 } });
    expect('end' in (runCalls()[0].args.action as object)).toBe(false);
    await settle(0, { ok: ['/m/a-cut.wav'] });
    // A done file stays selectable and is run again.
    expect(screen.getByRole('button', { name: 'Cut 1 file' })).toBeTruthy();
  });

  it('keeps the split run button off until there are points', async () => {
    await start(['/m/a.wav']);
    fireEvent.click(screen.getByRole('button', { name: 'Split' }));
    expect((screen.getByRole('button', { name: 'Split 1 file' }) as HTMLButtonElement).disabled).toBe(true);
  });
});

describe('a long queue', () => {
  it('re-renders only the row a progress event is for', async () => {
    const paths = Array.from({ length: 500 }, (_, i) => `/m/f${i}.wav`);
    await start(paths);
    expect(rows()).toHaveLength(500);
    fireEvent.click(screen.getByRole('button', { name: 'Remove noise 500 files' }));
    await flush();
    const id = runCalls()[0].args.id;
    vi.mocked(entrySubtitle).mockClear();
    await act(async () => {
      state.handlers.get('job-progress')!({ id, step: 'Removing noise', percent: 7 });
    });
    expect(vi.mocked(entrySubtitle)).toHaveBeenCalledTimes(1);
    expect(subtitles()[0]).toBe('Removing noise\u2026 7%');
    // Five hundred rows, each with its player, take jsdom a while to build and query.
  }, 30_000);
});

describe('failures the page does not show', () => {
  // Each leaves the page exactly as it was, and a warning for whoever reads the console.
  const cases: { what: string; command: string; warning: string; first?: () => Promise<void>; press: () => void }[] = [
    {
      what: 'showing the output in the file manager',
      command: 'plugin:opener|reveal_item_in_dir',
      warning: 'Could not show it in the file manager:',
      press: () => fireEvent.click(screen.getByRole('button', { name: 'Show in file manager' })),
    },
    {
      what: 'the folder dialog',
      command: 'plugin:dialog|open',
      warning: 'Could not open the folder dialog:',
      press: () => fireEvent.change(screen.getByLabelText('Save to'), { target: { value: 'other' } }),
    },
    {
      what: 'the file dialog',
      command: 'plugin:dialog|open',
      warning: 'Could not open the file dialog:',
      press: () => fireEvent.click(screen.getByRole('button', { name: 'Add files' })),
    },
    {
      what: 'the audio check of dropped files',
      command: 'is_audio_file',
      warning: 'Could not check the added files:',
      press: () => state.handlers.get('drag-drop')!({ paths: ['/m/b.wav'], position: { x: 0, y: 0 } }),
    },
    {
      what: 'stopping a file',
      command: 'stop_job',
      warning: 'Could not stop the job:',
      first: async () => {
        fireEvent.click(screen.getByRole('button', { name: 'Remove noise 1 file' }));
        await flush();
      },
      press: () => fireEvent.click(screen.getByRole('button', { name: 'Stop this file' })),
    },
  ];

  it.each(cases)('$what', async ({ command, warning, first, press }) => {
    await start(['/m/a.wav']);
    await first?.();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const before = document.body.innerHTML;
    state.failing.add(command);
    await act(async () => press());
    await flush();
    expect(warn).toHaveBeenCalledWith(warning, `${command} failed`);
    expect(document.body.innerHTML).toBe(before);
    expect(JSON.parse(localStorage.getItem('velquarion.saveTo')!)).toEqual({ kind: 'source' });
  });
});
