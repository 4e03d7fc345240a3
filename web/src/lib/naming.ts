// The name preview of the output bar: the back end's naming rules applied to one sample file.

import rules from '../../../shared/rules.json';
import { DEFAULT_NAME_PATTERN } from './storage';
import { fillDate } from './text';
import type { ToolKind } from './tools';

export const NAME_TOKENS: readonly { token: string; label: string; meaning: string }[] = [
  { token: rules.naming.nameToken, label: 'Name', meaning: 'The original file name' },
  { token: rules.naming.toolToken, label: 'Tool', meaning: 'clean, enhanced, cut or part1' },
  { token: rules.naming.numberToken, label: 'Number', meaning: '1, 2, 3\u2026 for split parts or a taken name' },
  { token: '{date}', label: 'Date', meaning: 'Today, like 2026-09-29' },
];

export const TOOL_WORDS: Record<ToolKind, string> = {
  denoise: 'clean',
  enhance: 'enhanced',
  cut: 'cut',
  split: 'part1',
  convert: '',
};

export const SAMPLE_NAME = 'recording.wav';

// The back end renders names by the same tokens and separators.
const { nameToken: NAME, toolToken: TOOL, numberToken: NUMBER, separators: SEPARATORS } = rules.naming;

/** The lower-cased text after the last "." unless that "." starts the name; else "wav". */
export function extensionOf(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(dot + 1).toLowerCase() : 'wav';
}

function stemOf(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

function dropEmptyToken(text: string, token: string): string {
  let out = text;
  for (const sep of SEPARATORS) {
    out = out.split(sep + token).join('');
    out = out.split(token + sep).join('');
  }
  return out;
}

// "/", "\", ":" and control characters cannot stand in a file name.
const UNSAFE = /[/\\:\u0000-\u001F\u007F-\u009F]/g;

export function previewName(pattern: string, sampleName: string, kind: ToolKind, extension: string, now = new Date()): string {
  const stem = stemOf(sampleName);
  let p = /\S/.test(pattern) ? pattern : DEFAULT_NAME_PATTERN;
  p = fillDate(p, now);
  let number: string | null = p.includes(NUMBER) ? '1' : null;
  if (kind === 'split') {
    if (!p.includes(NUMBER) && !p.includes(TOOL)) p += `-${NUMBER}`;
    number = '1';
  }
  const tool = TOOL_WORDS[kind];
  if (tool === '') p = dropEmptyToken(p, TOOL);
  if (number === null) p = dropEmptyToken(p, NUMBER);
  const text = p
    .split(NAME).join(stem)
    .split(TOOL).join(tool)
    .split(NUMBER).join(number ?? '')
    .replace(UNSAFE, '-');
  return `${text.trim() === '' ? stem : text}.${extension}`;
}

/** Puts a token in place of the selection (or at the caret); gives the new text and caret. */
export function insertToken(text: string, token: string, start: number | null, end: number | null): { text: string; caret: number } {
  const from = start ?? text.length;
  const to = end ?? from;
  return { text: text.slice(0, from) + token + text.slice(to), caret: from + token.length };
}
