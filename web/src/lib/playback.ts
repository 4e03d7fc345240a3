// The pure rules behind the page's playable URLs: the type given to a file's bytes, which
// addresses the web view streams by itself, and the small cache of object URLs shared by every
// player. The part that asks the back end is player/playbackUrl.ts.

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

/** Whether a local-file address is the shell's loopback server, which streams the file itself. */
export function isStreamingUrl(url: string): boolean {
  return /^https?:\/\//i.test(url);
}

/**
 * Path → object URL, least recently used first, holding at most `size` URLs. A URL pushed out
 * is handed to `evicted` (which revokes it, so that its bytes can be freed).
 */
export class UrlCache {
  // A Map keeps insertion order: the first entry is the least recently used.
  private readonly urls = new Map<string, string>();

  constructor(
    private readonly evicted: (url: string) => void,
    private readonly size = PLAYBACK_CACHE_SIZE,
  ) {}

  /** The URL kept for a path, made the most recently used; none when it is not kept. */
  get(path: string): string | undefined {
    const url = this.urls.get(path);
    if (url !== undefined) {
      this.urls.delete(path);
      this.urls.set(path, url);
    }
    return url;
  }

  /** Keeps a path's URL as the most recently used, evicting the oldest beyond the size. */
  set(path: string, url: string): void {
    this.urls.delete(path);
    this.urls.set(path, url);
    while (this.urls.size > this.size) {
      const [oldest, oldUrl] = this.urls.entries().next().value as [string, string];
      this.urls.delete(oldest);
      this.evicted(oldUrl);
    }
  }

  /** Evicts every URL. */
  clear(): void {
    for (const url of this.urls.values()) this.evicted(url);
    this.urls.clear();
  }
}
