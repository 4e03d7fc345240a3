import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { ContentHeader } from './ContentHeader';

function header(over: Partial<Parameters<typeof ContentHeader>[0]> = {}) {
  const props = {
    title: 'Enhance',
    subtitle: { status: '2 files', hint: 'Evens out volume and drops low rumble.' },
    busy: false,
    queueEmpty: false,
    canReset: false,
    anyWaiting: true,
    runLabel: 'Enhance 2 files',
    runLabelWidest: 'Enhance 888 files',
    runEnabled: true,
    onAdd: vi.fn(),
    onReset: vi.fn(),
    onClear: vi.fn(),
    onRun: vi.fn(),
    onStop: vi.fn(),
    onStopAfter: vi.fn(),
    ...over,
  };
  return { props, ...render(<ContentHeader {...props} />) };
}

const end = () => [...document.querySelector('.headerbar .end')!.children];

describe('ContentHeader', () => {
  it('keeps the place of "Reset files" while it is absent, so "Clear list" never takes it', () => {
    const { props, rerender } = header({ canReset: true });
    expect(end().map((e) => e.getAttribute('aria-label') ?? e.className)).toEqual(['Add files', 'Reset files', 'Clear list', 'run-place']);
    rerender(<ContentHeader {...props} canReset={false} />);
    expect(screen.queryByRole('button', { name: 'Reset files' })).toBeNull();
    expect(end()[1].className).toBe('button-place');
    expect(end()[2].getAttribute('aria-label')).toBe('Clear list');
    rerender(<ContentHeader {...props} canReset busy />);
    expect(end()[1].className).toBe('button-place');
  });

  it('sizes the run button\'s place by the widest label and the stop buttons, unseen', () => {
    header();
    const sizers = [...document.querySelectorAll('.run-sizer')];
    expect(sizers.map((s) => s.textContent)).toEqual(['Enhance 888 files', 'Stop after this fileStop']);
    for (const s of sizers) expect(s.getAttribute('aria-hidden')).toBe('true');
    expect(screen.getAllByRole('button').map((b) => b.textContent || b.getAttribute('aria-label'))).toEqual([
      'Add files',
      'Clear list',
      'Enhance 2 files',
    ]);
  });

  it('does not let the second press of a double click on the run button stop the run', () => {
    const { props } = header({ busy: true });
    const stop = screen.getByRole('button', { name: 'Stop' });
    fireEvent.click(stop, { detail: 2 });
    expect(props.onStop).not.toHaveBeenCalled();
    fireEvent.click(stop, { detail: 1 });
    expect(props.onStop).toHaveBeenCalledTimes(1);
    fireEvent.click(stop, { detail: 0 }); // the keyboard
    expect(props.onStop).toHaveBeenCalledTimes(2);
  });
});
