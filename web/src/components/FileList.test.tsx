import { act, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it } from 'vitest';
import type { FileEntry } from '../lib/queue';
import { FileList } from './FileList';

const entry = (id: string): FileEntry => ({ id, path: `/music/${id}.wav`, name: `${id}.wav`, status: 'waiting' });

function Harness({ ids, selectable }: { ids: string[]; selectable: boolean }) {
  const [entries, setEntries] = useState(ids.map(entry));
  return (
    <>
      <FileList
        entries={entries}
        selectable={selectable}
        selectedId={null}
        busy={false}
        onSelect={() => undefined}
        onStop={() => undefined}
        onRemove={(id) => setEntries((q) => q.filter((e) => e.id !== id))}
        onShow={() => undefined}
      />
    </>
  );
}

const rowOf = (id: string) => document.querySelector<HTMLElement>(`[data-id="${id}"]`)!;
const removeButton = (id: string) => rowOf(id).querySelector<HTMLButtonElement>('button[aria-label="Remove"]')!;

// Enter on a focused button activates it: a click with the focus on that button.
function removeWithKeyboard(id: string) {
  act(() => removeButton(id).focus());
  fireEvent.click(removeButton(id));
}

describe('FileList keeps the keyboard focus when a row is removed', () => {
  it.each([
    ['the middle row', ['a', 'b', 'c'], 'b', 'c'],
    ['the last row', ['a', 'b', 'c'], 'c', 'b'],
    ['the only row', ['a'], 'a', null],
  ])('removing %s moves it to the next row, else the previous, else the list', (_, ids, removed, next) => {
    for (const selectable of [true, false]) {
      const { unmount } = render(<Harness ids={ids} selectable={selectable} />);
      removeWithKeyboard(removed);
      expect(rowOf(removed)).toBeNull();
      const want = next === null ? screen.getByRole(selectable ? 'listbox' : 'list', { name: 'Files' }) : selectable ? rowOf(next) : removeButton(next);
      expect(document.activeElement).toBe(want);
      unmount();
    }
  });

  it('leaves the focus alone when it was elsewhere', () => {
    render(<Harness ids={['a', 'b']} selectable />);
    act(() => rowOf('a').focus());
    fireEvent.click(removeButton('b'));
    expect(document.activeElement).toBe(rowOf('a'));
  });
});
