import { act, render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import App from './App';

// The real shell interface: no shell here, so every call fails and the page must still work.
describe('outside the shell', () => {
  it('renders, counts both programs as missing and disables the update row', async () => {
    render(<App />);
    await act(async () => {
      await new Promise((r) => setTimeout(r, 0));
    });
    expect(screen.getByText('Drop audio files here')).toBeTruthy();
    expect(screen.getByText(/ffmpeg is missing from the app/)).toBeTruthy();
    expect(screen.getByText(/The noise removal tool is missing/)).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Check for updates' }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole('button', { name: 'Pick a file' }) as HTMLButtonElement).disabled).toBe(true);
    expect(document.documentElement.getAttribute('data-theme')).not.toBeNull();
    expect(JSON.parse(localStorage.getItem('velquarion.appearance')!)).toMatchObject({ scheme: 'system', accent: 'blue' });
  });
});
