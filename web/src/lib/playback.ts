// Turning a path into a URL the page's audio elements can play. Where the shell serves local
// files over loopback, the web view streams the file itself from there: nothing is copied into
// the page, so a long file neither stalls the page nor competes with its analysis, and seeking
// reads only the ranges it needs. Without that server the file's bytes come through read_audio
// into an object URL kept in one small cache shared by every player; when read_audio refuses
// (too big, not audio, unreadable) the local-file URL is used all the same.

import { backEnd, convertFileSrc } from '../commands';

/** How many object URLs the page keeps; each may hold up to 300 MiB of bytes. */
export const PLAYBACK_CACHE_SIZE = 4;

/** The type given to a file's bytes, by lower-case extension. */
export const AUDIO_MIME_TYPES: Readonly<Record<string, string>> = {
  wav: 'audio/wav',
  mp3: 'audio/mpeg',
  m4a: 'audio/mp4',
  m4b: 'audio/mp4',
  m4r: 'audio/mp4',
  aac: 'audio/aac',
  flac: 'audio/flac',
  ogg: 'audio/ogg',
  oga: 'audio/ogg',
  opus: 'audio/ogg',
  aiff: 'audio/aiff',
  aif: 'audio/aiff',
  aifc: 'audio/aiff',
  caf: 'audio/x-caf',
};

/** The blob type for a path: the text after its last "." (the whole path without one). */
export function audioMimeType(path: string): string {
  const ext = path.slice(path.lastIndexOf('.') + 1).toLowerCase();
  return Object.hasOwn(AUDIO_MIME_TYPES, ext) ? AUDIO_MIME_TYPES[ext] : '';
}

/** The shell's streaming address for a path; none when it has no loopback server to read from. */
export function streamingUrl(path: string): string | null {
  const url = convertFileSrc(path);
  return /^https?:\/\//i.test(url) ? url : null;
}

// Path → object URL, least recently used first (a Map keeps insertion order).
const cache = new Map<string, string>();

/** A playable URL for a path. Never fails. */
export async function playbackUrl(path: string): Promise<string> {
  const streamed = streamingUrl(path);
  if (streamed !== null) return streamed;
  const cached = cache.get(path);
  if (cached !== undefined) {
    cache.delete(path);
    cache.set(path, cached);
    return cached;
  }
  let bytes: ArrayBuffer;
  try {
    bytes = await backEnd.readAudio(path);
  } catch {
    // Not cached: the next request asks read_audio again.
    return convertFileSrc(path);
  }
  // Two requests for one path may both have fetched it; keep the first URL, drop ours.
  const raced = cache.get(path);
  if (raced !== undefined) {
    cache.delete(path);
    cache.set(path, raced);
    return raced;
  }
  const url = URL.createObjectURL(new Blob([bytes], { type: audioMimeType(path) }));
  cache.set(path, url);
  while (cache.size > PLAYBACK_CACHE_SIZE) {
    const [oldest, oldUrl] = cache.entries().next().value as [string, string];
    cache.delete(oldest);
    URL.revokeObjectURL(oldUrl);
  }
  return url;
}

/** Empties the cache, revoking every URL. For tests. */
export function clearPlaybackCache(): void {
  for (const url of cache.values()) URL.revokeObjectURL(url);
  cache.clear();
}
