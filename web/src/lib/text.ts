// Small text helpers shared by the regions of the page.

/**
 * The page's time text. One decimal (the default): rounded to the nearest tenth, then
 * minutes ":" seconds with one decimal padded to two digits before the point (59.96 → 1:00.0).
 * No decimals: seconds cut down to whole seconds (never rounded up), two digits.
 * There is no hour field: the minutes grow.
 */
export function formatTime(seconds: number, decimals: 0 | 1 = 1): string {
  const s = Number.isFinite(seconds) && seconds > 0 ? seconds : 0;
  if (decimals === 0) {
    const whole = Math.floor(s);
    const minutes = Math.floor(whole / 60);
    return `${minutes}:${String(whole - minutes * 60).padStart(2, '0')}`;
  }
  // Work in whole tenths so the rounding carries into the minutes exactly.
  const tenths = Math.round(s * 10);
  const minutes = Math.floor(tenths / 600);
  const rest = tenths - minutes * 600;
  const text = `${Math.floor(rest / 10)}.${rest % 10}`;
  return `${minutes}:${text.padStart(4, '0')}`;
}

/** The text after the last "/" or "\" of a path. */
export function fileName(path: string): string {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return path.slice(cut + 1);
}

/**
 * The folder that holds a file, as the output folder for "next to the original".
 * A file directly in the root folder (/x.wav) lies in "/": sending its own path would name
 * a file, not a folder. A path without any separator cannot come from the dialog or a drop
 * (both give absolute paths), so it is treated the same way.
 */
export function folderOf(path: string): string {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return cut > 0 ? path.slice(0, cut) : '/';
}

/** The local date as YYYY-MM-DD. */
export function localDate(now: Date = new Date()): string {
  const y = String(now.getFullYear()).padStart(4, '0');
  const m = String(now.getMonth() + 1).padStart(2, '0');
  const d = String(now.getDate()).padStart(2, '0');
  return `${y}-${m}-${d}`;
}

/** Every "{date}" in a name pattern becomes today's local date. */
export function fillDate(pattern: string, now: Date = new Date()): string {
  return pattern.split('{date}').join(localDate(now));
}

/** "1 file" / "3 files". */
export function countFiles(n: number): string {
  return `${n} ${n === 1 ? 'file' : 'files'}`;
}

// White_Space and Default_Ignorable_Code_Point: spaces, and characters that draw nothing of their
// own (zero-width spaces and joiners, direction marks, the byte order mark, variation selectors).
const INVISIBLE = /^[\p{White_Space}\p{Default_Ignorable_Code_Point}]*$/u;
const MARK = /^\p{M}$/u;
const JOINER = '\u200d';

/** Whether a text shows nothing: only spaces and invisible characters, or nothing at all. */
export function isInvisible(text: string): boolean {
  return INVISIBLE.test(text);
}

/** The length of a text in UTF-8 bytes, the measure of a file name. */
export function utf8Length(text: string): number {
  let bytes = 0;
  for (const ch of text) {
    const c = ch.codePointAt(0) ?? 0;
    bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
  }
  return bytes;
}

/**
 * Whether text split into characters can be cut before character `i` keeping each character with
 * what is drawn with it: the next one is no combining mark (variation selectors included) or
 * zero-width joiner, and the one before is no joiner.
 */
export function isClusterBoundary(chars: readonly string[], i: number): boolean {
  if (i <= 0 || i >= chars.length) return true;
  return chars[i] !== JOINER && !MARK.test(chars[i]) && chars[i - 1] !== JOINER;
}

/**
 * The longest start of a text of at most `maxBytes` UTF-8 bytes, cut at a cluster boundary when
 * that leaves something, else between two characters; empty when not even one character fits.
 */
export function prefixWithin(text: string, maxBytes: number): string {
  if (utf8Length(text) <= maxBytes) return text;
  const chars = Array.from(text);
  let end = 0;
  for (let bytes = 0; end < chars.length && bytes + utf8Length(chars[end]) <= maxBytes; end++) bytes += utf8Length(chars[end]);
  for (let i = end; i > 0; i--) if (isClusterBoundary(chars, i)) return chars.slice(0, i).join('');
  return chars.slice(0, end).join('');
}
