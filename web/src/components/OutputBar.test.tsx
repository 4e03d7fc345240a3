import { fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import type { SaveTo } from '../lib/storage';
import { defaultAction } from '../lib/tools';
import { OutputBar, folderOptions } from './OutputBar';

function Harness(props: { saveTo?: SaveTo; recent?: string[]; onPickFolder?: () => void; onSaveTo?: (s: SaveTo) => void }) {
  const [pattern, setPattern] = useState('{name}-{tool}');
  return (
    <OutputBar
      saveTo={props.saveTo ?? { kind: 'source' }}
      recentDirs={props.recent ?? []}
      pattern={pattern}
      action={defaultAction('denoise')}
      sample={null}
      doneCount={0}
      fileCount={0}
      busy={false}
      logCount={0}
      onSaveTo={props.onSaveTo ?? (() => undefined)}
      onPickFolder={props.onPickFolder ?? (() => undefined)}
      onReveal={() => undefined}
      onPattern={setPattern}
      onOpenLog={() => undefined}
    />
  );
}

describe('folder choice', () => {
  it('puts the chosen folder before the recent ones only when it is not among them', () => {
    expect(folderOptions({ kind: 'folder', path: '/x' }, ['/a', '/b'])).toEqual(['/x', '/a', '/b']);
    expect(folderOptions({ kind: 'folder', path: '/b' }, ['/a', '/b'])).toEqual(['/a', '/b']);
    expect(folderOptions({ kind: 'source' }, [])).toEqual([]);
  });

  it('shows folders by their last component and opens the dialog for "Choose Destination…"', () => {
    const onPickFolder = vi.fn();
    const onSaveTo = vi.fn();
    render(<Harness saveTo={{ kind: 'folder', path: '/home/u/Out' }} recent={['/home/u/Music']} onPickFolder={onPickFolder} onSaveTo={onSaveTo} />);
    const select = screen.getByLabelText('Save to') as HTMLSelectElement;
    expect([...select.options].map((o) => [o.value, o.textContent])).toEqual([
      ['source', 'Next to Original Files'],
      ['dir:/home/u/Out', 'Out'],
      ['dir:/home/u/Music', 'Music'],
      ['other', 'Choose Destination\u2026'],
    ]);
    expect(select.title).toBe('/home/u/Out');
    fireEvent.change(select, { target: { value: 'other' } });
    expect(onPickFolder).toHaveBeenCalledTimes(1);
    expect(select.value).toBe('dir:/home/u/Out');
    fireEvent.change(select, { target: { value: 'dir:/home/u/Music' } });
    expect(onSaveTo).toHaveBeenCalledWith({ kind: 'folder', path: '/home/u/Music' });
  });

  it('disables reveal next to the originals with an empty queue', () => {
    render(<Harness />);
    expect((screen.getByRole('button', { name: 'Show in file manager' }) as HTMLButtonElement).disabled).toBe(true);
  });
});

describe('name tokens', () => {
  it('inserts a token at the selection and updates the preview; Escape closes', () => {
    render(<Harness />);
    const field = screen.getByLabelText('Name') as HTMLInputElement;
    field.setSelectionRange(6, 7); // the "-"
    fireEvent.click(screen.getByRole('button', { name: 'Name tokens' }));
    const dialog = screen.getByRole('dialog', { name: 'File name' });
    fireEvent.click(screen.getByRole('button', { name: 'Date' }));
    expect(field.value).toBe('{name}{date}{tool}');
    expect(screen.getByRole('dialog', { name: 'File name' })).toBe(dialog);
    fireEvent.click(screen.getByRole('button', { name: 'Reset' }));
    expect(field.value).toBe('{name}-{tool}');
    expect(document.querySelector('.outputbar > .preview')!.textContent).toBe('recording-clean.wav');
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('closes on a press outside its anchor', () => {
    render(<Harness />);
    fireEvent.click(screen.getByRole('button', { name: 'Name tokens' }));
    fireEvent.mouseDown(screen.getByLabelText('Save to'));
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});
