import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { Action } from '../lib/tools';
import { SettingsPanel } from './SettingsPanel';

describe('SettingsPanel', () => {
  it('sends the strength as a whole number', () => {
    const onChange = vi.fn();
    render(<SettingsPanel action={{ kind: 'denoise', strength: 100 }} onChange={onChange} disabled={false} />);
    fireEvent.change(screen.getByLabelText('Strength'), { target: { value: '35' } });
    expect(onChange).toHaveBeenCalledWith({ kind: 'denoise', strength: 35 });
    expect(JSON.stringify(onChange.mock.calls[0][0])).toBe('{"kind":"denoise","strength":35}');
  });

  it('hides Quality for formats without a bitrate but keeps the bitrate in the action', () => {
    const onChange = vi.fn();
    const action: Action = { kind: 'convert', format: 'wav', bitrate: '256k' };
    render(<SettingsPanel action={action} onChange={onChange} disabled={false} />);
    expect(screen.queryByLabelText('Quality')).toBeNull();
    fireEvent.change(screen.getByLabelText('Format'), { target: { value: 'mp3' } });
    expect(onChange).toHaveBeenCalledWith({ kind: 'convert', format: 'mp3', bitrate: '256k' });
  });

  it('disables every control during a run', () => {
    render(<SettingsPanel action={{ kind: 'enhance', target_lufs: -16 }} onChange={() => undefined} disabled />);
    const select = screen.getByLabelText('Target loudness') as HTMLSelectElement;
    expect(select.disabled).toBe(true);
    expect([...select.options].map((o) => o.textContent)).toEqual([
      '-14 LUFS, music streaming',
      '-16 LUFS, podcast',
      '-19 LUFS, audiobook',
      '-23 LUFS, broadcast',
    ]);
  });
});
