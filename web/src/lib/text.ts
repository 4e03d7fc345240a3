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
