// The five tools and the Action each one sends to run_job.

import rules from '../../../shared/rules.json';
import type { IconName } from './icons';

export type Action =
  | { kind: 'denoise'; strength: number }
  | { kind: 'enhance'; target_lufs: number }
  | { kind: 'cut'; start: number; end?: number }
  | { kind: 'split'; points: number[] }
  | { kind: 'convert'; format: string; bitrate: string };

export type ToolKind = Action['kind'];

export interface Tool {
  kind: ToolKind;
  label: string;
  hint: string;
  icon: IconName;
}

export const TOOLS: readonly Tool[] = [
  { kind: 'denoise', label: 'Remove noise', hint: 'Cleans up fans, hum, traffic and room noise.', icon: 'noise' },
  { kind: 'enhance', label: 'Enhance', hint: 'Evens out volume and drops low rumble.', icon: 'enhance' },
  { kind: 'cut', label: 'Cut', hint: 'Keeps only the part between two points.', icon: 'cut' },
  { kind: 'split', label: 'Split', hint: 'Breaks one file into pieces at the points you mark.', icon: 'split' },
  { kind: 'convert', label: 'Convert', hint: 'Changes the file format.', icon: 'convert' },
];

export function toolOf(kind: ToolKind): Tool {
  return TOOLS.find((t) => t.kind === kind)!;
}

export const EDITOR_TOOLS: readonly ToolKind[] = ['cut', 'split'];

export function isEditorTool(kind: ToolKind): boolean {
  return EDITOR_TOOLS.includes(kind);
}

export const DEFAULT_BITRATE = '192k';

export function defaultAction(kind: ToolKind): Action {
  switch (kind) {
    case 'denoise':
      return { kind, strength: 100 };
    case 'enhance':
      return { kind, target_lufs: -16 };
    case 'cut':
      return { kind, start: 0 };
    case 'split':
      return { kind, points: [] };
    case 'convert':
      return { kind, format: 'mp3', bitrate: DEFAULT_BITRATE };
  }
}

export const FORMAT_GROUPS: readonly { label: string; formats: readonly string[] }[] = [
  { label: 'Common', formats: ['mp3', 'wav', 'm4a', 'flac', 'ogg', 'opus'] },
  { label: 'Studio and lossless', formats: ['aiff', 'caf', 'w64', 'wv'] },
  { label: 'Other', formats: ['aac', 'oga', 'wma', 'ac3', 'mp2', 'mka'] },
];

export const BITRATE_FORMATS: readonly string[] = ['mp3', 'm4a', 'aac', 'ogg', 'oga', 'opus', 'wma', 'ac3', 'mp2'];

export const BITRATES: readonly string[] = ['128k', '192k', '256k', '320k'];

export const LOUDNESS_TARGETS: readonly { value: number; label: string }[] = [
  { value: -14, label: '-14 LUFS, music streaming' },
  { value: -16, label: '-16 LUFS, podcast' },
  { value: -19, label: '-19 LUFS, audiobook' },
  { value: -23, label: '-23 LUFS, broadcast' },
];

/** The extensions the back end takes as audio, in its order (also the dialog's filter). */
export const AUDIO_EXTENSIONS: readonly string[] = rules.audioExtensions;
