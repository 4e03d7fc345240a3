import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { advance, installMediaStub, loadMetadata, media } from './mediaStub.test-support';

// URLs arrive when the test releases them, so the switch-while-fetching rules can be shown.
const urls = vi.hoisted(() => {
  const waiting = new Map<string, (url: string) => void>();
  return {
    waiting,
    playbackUrl: (path: string) => new Promise<string>((resolve) => waiting.set(path, resolve)),
  };
});
vi.mock('./playbackUrl', () => ({ playbackUrl: urls.playbackUrl }));

import { FileList } from '../components/FileList';
import { RowPlayer } from '../components/RowPlayer';
import type { FileEntry } from '../lib/queue';
import { usePlayer } from './usePlayer';

const ROWS = [
  { id: 'a', path: '/m/a.wav' },
  { id: 'b', path: '/m/b.mp3' },
  { id: 'c', path: '/m/c.flac' },
];

const rowClicks = vi.fn();

function List({ rows = ROWS }: { rows?: typeof ROWS }) {
  const player = usePlayer();
  return (
    <div>
      {player.element}
      {rows.map((r) => (
        <div key={r.id} data-testid={r.id} role="presentation" onClick={rowClicks} onKeyDown={rowClicks}>
          <RowPlayer player={player} id={r.id} path={r.path} />
        </div>
      ))}
    </div>
  );
}

const audio = () => document.querySelector('audio')!;
const row = (id: string) => within(screen.getByTestId(id));
const button = (id: string) => row(id).getByRole('button');
const slider = (id: string) => row(id).getByRole('slider', { name: 'Seek' }) as HTMLInputElement;
const timeText = (id: string) => screen.getByTestId(id).querySelector('.player-time')!.textContent;
const iconOf = (id: string) => (button(id).querySelector('svg.spin') ? 'spinner' : button(id).getAttribute('aria-label'));

async function giveUrl(path: string, url = `blob:${path}`) {
  await act(async () => {
    urls.waiting.get(path)!(url);
    urls.waiting.delete(path);
  });
}

async function press(id: string) {
  await act(async () => {
    fireEvent.click(button(id));
  });
}

/** Press Play on a row and let it load and start. */
async function playRow(id: string, path: string, duration = 60) {
  await press(id);
  await giveUrl(path);
  await act(async () => loadMetadata(audio(), duration));
}

beforeEach(() => {
  installMediaStub();
  urls.waiting.clear();
  rowClicks.mockClear();
});
afterEach(() => {
  cleanup(); // Unmount while the media stub is still in place.
  vi.restoreAllMocks();
});

describe('usePlayer with row players', () => {
  it('loads a row with a spinner, then plays it from 0 and shows its time', async () => {
    render(<List />);
    expect(audio().getAttribute('preload')).toBe('metadata');
    expect(timeText('a')).toBe('0:00');
    expect(slider('a').disabled).toBe(true);

    await press('a');
    expect(iconOf('a')).toBe('spinner');
    expect(audio().getAttribute('src')).toBeNull();

    await giveUrl('/m/a.wav');
    expect(audio().getAttribute('src')).toBe('blob:/m/a.wav');
    expect(media.play).not.toHaveBeenCalled();

    await act(async () => loadMetadata(audio(), 45.6));
    expect(media.play).toHaveBeenCalledTimes(1);
    expect(media.seeks).toEqual([]);
    expect(button('a').getAttribute('aria-label')).toBe('Pause');
    expect(button('a').title).toBe('Pause');

    await act(async () => advance(audio(), 12.3));
    expect(timeText('a')).toBe('0:12 / 0:45');
    expect(slider('a').disabled).toBe(false);
    expect(slider('a').max).toBe('45.6');
    expect(slider('a').value).toBe('12.3');
    // The other rows stay idle.
    expect(timeText('b')).toBe('0:00');
    expect(slider('b').disabled).toBe(true);

    await press('a');
    expect(media.pause).toHaveBeenCalled();
    expect(button('a').getAttribute('aria-label')).toBe('Play');
    await press('a');
    expect(button('a').getAttribute('aria-label')).toBe('Pause');
    expect(rowClicks).not.toHaveBeenCalled();
  });

  it('switching rows pauses the current one and plays the new one from 0', async () => {
    render(<List />);
    await playRow('a', '/m/a.wav');
    await act(async () => advance(audio(), 20));

    await press('b');
    expect(button('a').getAttribute('aria-label')).toBe('Play');
    expect(timeText('a')).toBe('0:00');
    expect(iconOf('b')).toBe('spinner');

    await giveUrl('/m/b.mp3');
    await act(async () => loadMetadata(audio(), 30));
    expect(audio().getAttribute('src')).toBe('blob:/m/b.mp3');
    expect(button('b').getAttribute('aria-label')).toBe('Pause');
    expect(timeText('b')).toBe('0:00 / 0:30');
  });

  it('a later switch wins over a URL that arrives late', async () => {
    render(<List />);
    await playRow('c', '/m/c.flac');
    await press('a');
    await press('b');
    // The earlier file's header arriving now says nothing about b.
    await act(async () => loadMetadata(audio(), 99));
    expect(iconOf('b')).toBe('spinner');
    await giveUrl('/m/b.mp3');
    await giveUrl('/m/a.wav');
    expect(audio().getAttribute('src')).toBe('blob:/m/b.mp3');
    await act(async () => loadMetadata(audio(), 10));
    expect(button('b').getAttribute('aria-label')).toBe('Pause');
    expect(iconOf('a')).toBe('Play');
  });

  it('a second press while loading cancels the play; a third asks for it again', async () => {
    render(<List />);
    await press('a');
    await press('a');
    await giveUrl('/m/a.wav');
    await act(async () => loadMetadata(audio(), 10));
    expect(media.play).not.toHaveBeenCalled();
    expect(button('a').getAttribute('aria-label')).toBe('Play');
    expect(timeText('a')).toBe('0:00 / 0:10');

    render(<List rows={[{ id: 'z', path: '/m/z.wav' }]} />);
    const z = within(screen.getByTestId('z')).getByRole('button');
    const el = document.querySelectorAll('audio')[1];
    await act(async () => fireEvent.click(z));
    await act(async () => fireEvent.click(z));
    await act(async () => fireEvent.click(z));
    await giveUrl('/m/z.wav');
    await act(async () => loadMetadata(el, 10));
    expect(media.play).toHaveBeenCalledTimes(1);
  });

  it('seeks: a drag moves only the shown time until release; a key change seeks at once', async () => {
    render(<List />);
    await playRow('a', '/m/a.wav', 100);
    await act(async () => advance(audio(), 5));
    media.seeks = [];

    const s = slider('a');
    fireEvent.pointerDown(s);
    fireEvent.change(s, { target: { value: '40' } });
    fireEvent.change(s, { target: { value: '61.5' } });
    expect(media.seeks).toEqual([]);
    expect(timeText('a')).toBe('1:01 / 1:40');
    // Playback moving on does not yank the held thumb.
    await act(async () => advance(audio(), 6));
    expect(slider('a').value).toBe('61.5');

    await act(async () => {
      fireEvent.pointerUp(document.body);
    });
    expect(media.seeks).toEqual([61.5]);
    expect(rowClicks).not.toHaveBeenCalled();

    await act(async () => {
      fireEvent.change(slider('a'), { target: { value: '70' } });
    });
    expect(media.seeks).toEqual([61.5, 70]);
    // Seeking does not start or stop playback.
    expect(button('a').getAttribute('aria-label')).toBe('Pause');
  });

  it('a seek on a row not yet loaded loads it there without playing', async () => {
    render(<List />);
    await playRow('a', '/m/a.wav');
    // Only the active row's slider moves, so this is a keyboard-style seek on another row.
    await act(async () => {
      fireEvent.change(slider('b'), { target: { value: '0.5' } });
    });
    await giveUrl('/m/b.mp3');
    await act(async () => loadMetadata(audio(), 30));
    expect(media.seeks.at(-1)).toBe(0.5);
    expect(button('b').getAttribute('aria-label')).toBe('Play');
  });

  it('a refused play marks only that row unplayable; an aborted or disallowed one does not', async () => {
    render(<List />);
    media.refuse = 'AbortError';
    await playRow('a', '/m/a.wav');
    expect(button('a').hasAttribute('disabled')).toBe(false);
    media.refuse = 'NotAllowedError';
    await playRow('c', '/m/c.flac');
    expect(button('c').hasAttribute('disabled')).toBe(false);
    expect(button('c').getAttribute('aria-label')).toBe('Play');

    media.refuse = 'NotSupportedError';
    await playRow('b', '/m/b.mp3');
    expect(button('b').hasAttribute('disabled')).toBe(true);
    expect(button('b').title).toBe("This format can't be played here");
    expect(slider('b').disabled).toBe(true);

    media.refuse = null;
    await playRow('c', '/m/c.flac');
    expect(button('c').getAttribute('aria-label')).toBe('Pause');
    expect(button('b').hasAttribute('disabled')).toBe(true);
  });

  it('an element error while loading stops the spinner and marks the row', async () => {
    render(<List />);
    await press('c');
    await giveUrl('/m/c.flac');
    await act(async () => {
      audio().dispatchEvent(new Event('error'));
    });
    expect(iconOf('c')).toBe('Play');
    expect(button('c').hasAttribute('disabled')).toBe(true);
    expect(button('c').title).toBe("This format can't be played here");
  });

  it('an endless stream leaves the slider off and the time at 0:00', async () => {
    render(<List />);
    await playRow('a', '/m/a.wav', Infinity);
    await act(async () => advance(audio(), 8));
    expect(button('a').getAttribute('aria-label')).toBe('Pause');
    expect(slider('a').disabled).toBe(true);
    expect(timeText('a')).toBe('0:00');
  });

  it('key presses inside the player do not reach the row', () => {
    render(<List />);
    fireEvent.keyDown(button('a'), { key: 'Enter' });
    fireEvent.click(slider('a'));
    expect(rowClicks).not.toHaveBeenCalled();
  });
});

describe('the queue list', () => {
  const entry = (id: string): FileEntry => ({ id, path: `/m/${id}.wav`, name: `${id}.wav`, status: 'waiting' });
  const list = (entries: FileEntry[]) => (
    <FileList
      entries={entries}
      selectable
      selectedId={null}
      busy={false}
      onSelect={rowClicks}
      onStop={() => undefined}
      onRemove={() => undefined}
      onShow={() => undefined}
    />
  );
  const queueRow = (name: string) => within(screen.getByRole('option', { name: new RegExp(name) }));

  it('holds one element for all rows and stops when the playing entry leaves', async () => {
    const { rerender } = render(list([entry('a'), entry('b')]));
    expect(document.querySelectorAll('audio')).toHaveLength(1);
    await act(async () => fireEvent.click(queueRow('a.wav').getByRole('button', { name: 'Play' })));
    await giveUrl('/m/a.wav');
    await act(async () => loadMetadata(audio(), 10));
    expect(queueRow('a.wav').getByRole('button', { name: 'Pause' })).toBeTruthy();
    // Pressing the player never selects the row.
    expect(rowClicks).not.toHaveBeenCalled();

    rerender(list([entry('b')]));
    await act(async () => undefined);
    expect(media.pause).toHaveBeenCalled();
    expect(audio().getAttribute('src')).toBeNull();
    expect(queueRow('b.wav').getByRole('button', { name: 'Play' })).toBeTruthy();
  });
});
