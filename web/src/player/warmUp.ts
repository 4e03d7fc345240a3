// The web view sets up its media engine the first time any audio element gets a source, and
// that takes the page's thread for most of a second. Doing it once while the page is idle after
// start keeps that pause away from the moments a user is working with a file.

/** A valid WAV of a few samples of silence: enough to take the engine through a whole load. */
export function silentWav(): Blob {
  const samples = 16;
  const view = new DataView(new ArrayBuffer(44 + samples * 2));
  const text = (at: number, s: string) => {
    for (let i = 0; i < s.length; i++) view.setUint8(at + i, s.charCodeAt(i));
  };
  text(0, 'RIFF');
  view.setUint32(4, 36 + samples * 2, true);
  text(8, 'WAVEfmt ');
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true); // PCM
  view.setUint16(22, 1, true); // mono
  view.setUint32(24, 8000, true);
  view.setUint32(28, 16000, true);
  view.setUint16(32, 2, true);
  view.setUint16(34, 16, true);
  text(36, 'data');
  view.setUint32(40, samples * 2, true);
  return new Blob([view.buffer], { type: 'audio/wav' });
}

/**
 * Loads the silent clip into a detached element a while after the page's first frame (so that
 * the window shows first), then lets it go.
 */
export function warmUpMedia(delayMs = 1500): void {
  if (typeof window === 'undefined' || typeof Audio === 'undefined') return;
  requestAnimationFrame(() => window.setTimeout(warm, delayMs));
}

function warm(): void {
  const url = URL.createObjectURL(silentWav());
  const el = new Audio();
  el.preload = 'metadata';
  const done = () => {
    el.removeAttribute('src');
    el.load();
    URL.revokeObjectURL(url);
  };
  el.addEventListener('loadedmetadata', done, { once: true });
  el.addEventListener('error', done, { once: true });
  el.src = url;
}
