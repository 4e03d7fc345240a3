// The result banner's text after a run.

import type { Action } from './tools';

export interface ResultBanner {
  ok: boolean;
  text: string;
  reveal: string | null;
}

export interface SavedFile {
  name: string;
  outputs: string[];
}

/** Success banners stay 5 s, warnings 10 s. */
export const BANNER_MS = { ok: 5000, warning: 10000 };

const quoted = (name: string) => `\u201c${name}\u201d`;

const VERBS: Record<Action['kind'], string> = {
  denoise: 'remove the noise from',
  enhance: 'enhance',
  cut: 'cut',
  split: 'split',
  convert: 'convert',
};

function sentence(action: Action, subject: string, savedCount: number, partCount: number): string {
  switch (action.kind) {
    case 'denoise':
      return `Removed the noise from ${subject}`;
    case 'enhance':
      return `Enhanced ${subject}`;
    case 'cut':
      return `Cut ${subject} and saved the ${savedCount === 1 ? 'clip' : 'clips'}`;
    case 'split':
      return `Split ${subject} into ${partCount} ${partCount === 1 ? 'part' : 'parts'}`;
    case 'convert':
      return `Converted ${subject} to ${action.format}`;
  }
}

export function summarizeRun(
  action: Action,
  taken: number,
  saved: readonly SavedFile[],
  failed: readonly string[],
  stopped: boolean,
): ResultBanner | null {
  if (saved.length === 0 && failed.length === 0) {
    return stopped ? { ok: false, text: 'Stopped before anything was saved.', reveal: null } : null;
  }
  if (saved.length === 0) {
    const text =
      taken === 1
        ? `Couldn\u2019t ${VERBS[action.kind]} ${quoted(failed[0])}. See the error in the list.`
        : `Couldn\u2019t ${VERBS[action.kind]} any of the ${taken} files. See the list for why.`;
    return { ok: false, text, reveal: null };
  }
  const subject =
    taken === 1 ? quoted(saved[0].name) : saved.length === taken ? `${taken} files` : `${saved.length} of ${taken} files`;
  const parts = saved.reduce((n, s) => n + s.outputs.length, 0);
  let text = `${sentence(action, subject, saved.length, parts)}.`;
  if (stopped) text = `Stopped. ${text}`;
  if (failed.length > 0) text += ` ${failed.length} failed, see the list.`;
  return { ok: failed.length === 0 && !stopped, text, reveal: saved[0].outputs[0] ?? null };
}
