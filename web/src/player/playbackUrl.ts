// Turning a path into a URL the page's audio elements can play. Where the shell serves local
// files over loopback, the web view streams the file itself from there: nothing is copied into
// the page, so a long file neither stalls the page nor competes with its analysis, and seeking
// reads only the ranges it needs. Without that server the file's bytes come through read_audio
// into an object URL kept in one small cache shared by every player; when read_audio refuses
// (too big, not audio, unreadable) the local-file URL is used all the same.

import { backEnd, convertFileSrc } from '../commands';
import { UrlCache, audioMimeType, isStreamingUrl } from '../lib/playback';

const cache = new UrlCache((url) => URL.revokeObjectURL(url));

/** The shell's streaming address for a path; none when it has no loopback server to read from. */
export function streamingUrl(path: string): string | null {
  const url = convertFileSrc(path);
  return isStreamingUrl(url) ? url : null;
}

/** A playable URL for a path. Never fails. */
export async function playbackUrl(path: string): Promise<string> {
  const streamed = streamingUrl(path);
  if (streamed !== null) return streamed;
  const cached = cache.get(path);
  if (cached !== undefined) return cached;
  let bytes: ArrayBuffer;
  try {
    bytes = await backEnd.readAudio(path);
  } catch {
    // The refusal is the user's to see only if the web view cannot play the file either: the
    // element then reports it. Not cached, so the next request asks read_audio again.
    return convertFileSrc(path);
  }
  // Two requests for one path may both have fetched it; keep the first URL, drop ours.
  const raced = cache.get(path);
  if (raced !== undefined) return raced;
  const url = URL.createObjectURL(new Blob([bytes], { type: audioMimeType(path) }));
  cache.set(path, url);
  return url;
}

/** Empties the cache, revoking every URL. For tests. */
export function clearPlaybackCache(): void {
  cache.clear();
}
