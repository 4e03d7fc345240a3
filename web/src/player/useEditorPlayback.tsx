// The cut and split editor's own player: one audio element for the selected file, a playhead
// that follows playback at the display's frame rate, and the keys that act on playback. It is
// independent of the list players: starting one pauses no other.

import {
  useCallback,
  useEffect,
  useRef,
  useState,
  type Dispatch,
  type KeyboardEvent,
  type ReactElement,
  type RefObject,
  type SetStateAction,
} from 'react';
import type { Range } from '../lib/editor';
import { playbackUrl } from './playbackUrl';

export interface EditorPlayback {
  /** The editor's audio element; render it once, inside the ready editor. */
  element: ReactElement;
  playhead: number;
  playing: boolean;
  /** False once the file failed to play; choosing another file clears it. */
  playable: boolean;
  /** The URL has arrived and the file has not failed. */
  canPlay: boolean;
  /** Moves the playhead; playback under way goes on from there. */
  seek: (t: number) => void;
  /** Plays or pauses. */
  toggle: () => void;
  /** Plays from `from` and stops at `to`, also while something is playing. */
  playSpan: (from: number, to: number) => void;
  /** Space plays or pauses; the arrow keys move the playhead by 1 s, or 0.1 s with Shift. */
  onKeyDown: (e: KeyboardEvent<HTMLElement>) => void;
}

export interface PlayedFile {
  id: string;
  path: string;
}

function isAbort(err: unknown): boolean {
  return typeof err === 'object' && err !== null && (err as { name?: unknown }).name === 'AbortError';
}

/**
 * The player of the file being edited, `duration` seconds long. Under a cut, `cut` is the range
 * kept: Play starts at its start when the playhead lies outside it, and playback always stops
 * at its end. Under a split it is null and only a part played on its own stops by itself.
 */
export function useEditorPlayback(file: PlayedFile | null, duration: number, cut: Range | null): EditorPlayback {
  // Playback belongs to the selected entry: another entry starts it afresh.
  const fileId = file?.id ?? null;
  const [entry, setEntry] = useState(fileId);
  const [playhead, setPlayhead] = useState(0);
  const [playing, setPlaying] = useState(false);
  const [playable, setPlayable] = useState(true);
  if (entry !== fileId) {
    setEntry(fileId);
    setPlayhead(0);
    setPlaying(false);
    setPlayable(true);
  }
  const { element, audioRef, url, session } = useEditorAudio(file, setPlaying, setPlayable);
  // Where a part being played stops (under a split; a cut always stops at its end).
  const stopAt = useRef<number | null>(null);
  useEffect(() => {
    stopAt.current = null;
  }, [fileId]);
  useFollowPlayback(audioRef, playing, cut?.end ?? null, stopAt, setPlayhead, setPlaying);
  const canPlay = url !== null && playable;

  const seek = (t: number) => {
    setPlayhead(t);
    if (audioRef.current) audioRef.current.currentTime = t;
  };

  const start = (audio: HTMLAudioElement) => {
    const current = session.current;
    Promise.resolve(audio.play()).then(
      () => {
        if (session.current === current) setPlaying(true);
      },
      (err: unknown) => {
        // A pause or a new source interrupting the start is not a refusal; anything else
        // disables the play buttons and says why in their tooltip.
        if (session.current !== current || isAbort(err)) return;
        setPlayable(false);
        setPlaying(false);
      },
    );
  };

  const toggle = () => {
    const audio = audioRef.current;
    if (!audio || !canPlay) return;
    if (playing) {
      audio.pause();
      setPlaying(false);
      return;
    }
    stopAt.current = null;
    if (cut && (playhead < cut.start || playhead >= cut.end)) seek(cut.start);
    start(audio);
  };

  const playSpan = (from: number, to: number) => {
    const audio = audioRef.current;
    if (!audio || !canPlay) return;
    stopAt.current = to;
    seek(from);
    start(audio);
  };

  const onKeyDown = (e: KeyboardEvent<HTMLElement>) => {
    const step = e.shiftKey ? 0.1 : 1;
    if (e.key === ' ') toggle();
    else if (e.key === 'ArrowLeft') seek(Math.max(0, playhead - step));
    else if (e.key === 'ArrowRight') seek(Math.min(duration, playhead + step));
    else return;
    e.preventDefault();
  };

  return { element, playhead, playing, playable, canPlay, seek, toggle, playSpan, onKeyDown };
}

/**
 * The editor's audio element and its source: the selected file's URL, asked for anew with every
 * entry. `session` counts the entries, so that an answer about an earlier one changes nothing.
 */
function useEditorAudio(
  file: PlayedFile | null,
  setPlaying: Dispatch<SetStateAction<boolean>>,
  setPlayable: Dispatch<SetStateAction<boolean>>,
) {
  const fileId = file?.id ?? null;
  const filePath = file?.path;
  // The URL with the entry it was asked for: until the new entry's arrives, there is none.
  const [source, setSource] = useState<{ id: string; url: string } | null>(null);
  if (source !== null && source.id !== fileId) setSource(null);
  const url = source !== null && source.id === fileId ? source.url : null;
  const session = useRef(0);
  const audioRef = useRef<HTMLAudioElement | null>(null);
  const attach = useCallback(
    (el: HTMLAudioElement | null) => {
      if (el === null && audioRef.current) {
        // A detached element would go on playing.
        audioRef.current.pause();
        setPlaying(false);
      }
      audioRef.current = el;
    },
    [setPlaying],
  );

  useEffect(() => {
    const current = ++session.current;
    audioRef.current?.pause();
    if (fileId === null || filePath === undefined) return;
    // playbackUrl never fails: a file the back end will not read comes as its local-file URL.
    void playbackUrl(filePath).then((u) => {
      if (session.current === current) setSource({ id: fileId, url: u });
    });
  }, [fileId, filePath]);

  const element = (
    <audio
      ref={attach}
      src={url ?? undefined}
      preload="metadata"
      onEnded={() => setPlaying(false)}
      onPause={() => setPlaying(false)}
      onError={() => {
        // An element without a source reports nothing about the file.
        if (url !== null) {
          setPlayable(false);
          setPlaying(false);
        }
      }}
    />
  );
  return { element, audioRef, url, session };
}

/**
 * While playing, the playhead follows the element at the display's frame rate (its own time
 * events are too coarse), and playback pauses at the cut's end, or else at `stopAt` (read
 * afresh at every frame, and cleared once reached).
 */
function useFollowPlayback(
  audioRef: RefObject<HTMLAudioElement | null>,
  playing: boolean,
  cutEnd: number | null,
  stopAt: RefObject<number | null>,
  setPlayhead: Dispatch<SetStateAction<number>>,
  setPlaying: Dispatch<SetStateAction<boolean>>,
) {
  useEffect(() => {
    if (!playing) return;
    let frame = requestAnimationFrame(function tick() {
      const audio = audioRef.current;
      if (!audio) return;
      const t = audio.currentTime;
      setPlayhead(t);
      const stop = cutEnd ?? stopAt.current;
      if (stop !== null && t >= stop) {
        audio.pause();
        setPlaying(false);
        stopAt.current = null;
        return;
      }
      frame = requestAnimationFrame(tick);
    });
    return () => cancelAnimationFrame(frame);
  }, [audioRef, playing, cutEnd, stopAt, setPlayhead, setPlaying]);
}
