// The name preview of the output bar: the back end's naming rules applied to one sample file.

import rules from '../../../shared/rules.json';
import { DEFAULT_NAME_PATTERN } from './storage';
import { fillDate, isClusterBoundary, isInvisible, prefixWithin, utf8Length } from './text';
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
const { nameToken: NAME, toolToken: TOOL, numberToken: NUMBER, separators: SEPARATORS, maxNameBytes: MAX_NAME_BYTES } =
  rules.naming;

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

/** A pattern expanded into a stem, as the back end renders it; `number` null when there is none. */
function renderName(pattern: string, name: string, tool: string, number: string | null): string {
  let p = pattern;
  if (tool === '') p = dropEmptyToken(p, TOOL);
  if (number === null) p = dropEmptyToken(p, NUMBER);
  const text = p
    .split(NAME).join(name)
    .split(TOOL).join(tool)
    .split(NUMBER).join(number ?? '')
    .replace(UNSAFE, '-');
  return isInvisible(text) ? name : text;
}

/**
 * The stem of a file name that ends in `tailBytes` more bytes, within the file system's limit:
 * the input's name loses its end first, so the tool word and number stay; only a pattern whose
 * own text is too long is cut itself. The back end fits every name it writes the same way.
 */
function fitStem(pattern: string, name: string, tool: string, number: string | null, tailBytes: number): string {
  const budget = Math.max(0, MAX_NAME_BYTES - tailBytes);
  const full = renderName(pattern, name, tool, number);
  if (utf8Length(full) <= budget) return full;
  const chars = Array.from(name);
  for (let cut = chars.length - 1; cut >= 1; cut--) {
    if (!isClusterBoundary(chars, cut)) continue;
    const stem = renderName(pattern, chars.slice(0, cut).join(''), tool, number);
    if (utf8Length(stem) <= budget && !isInvisible(stem)) return stem;
  }
  return prefixWithin(full, budget) || (Array.from(full)[0] ?? '');
}

export function previewName(pattern: string, sampleName: string, kind: ToolKind, extension: string, now = new Date()): string {
  const stem = stemOf(sampleName);
  let p = isInvisible(pattern) ? DEFAULT_NAME_PATTERN : pattern;
  p = fillDate(p, now);
  let number: string | null = p.includes(NUMBER) ? '1' : null;
  if (kind === 'split') {
    if (!p.includes(NUMBER) && !p.includes(TOOL)) p += `-${NUMBER}`;
    number = '1';
  }
  return `${fitStem(p, stem, TOOL_WORDS[kind], number, 1 + utf8Length(extension))}.${extension}`;
}

/** Puts a token in place of the selection (or at the caret); gives the new text and caret. */
export function insertToken(text: string, token: string, start: number | null, end: number | null): { text: string; caret: number } {
  const from = start ?? text.length;
  const to = end ?? from;
  return { text: text.slice(0, from) + token + text.slice(to), caret: from + token.length };
}
