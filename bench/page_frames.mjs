// The page's smoothness with a long file, measured in the real window: the longest gap between
// two display frames while a 60-minute file is added, analysed, shown and played (with the user
// scrolling and clicking meanwhile), and the time from the drop to the drawn picture against
// analyze_audio alone.
// Usage: bench/page.sh [BUILD_DIR] [FILE], which runs it under Xvfb and a D-Bus session.
// BENCH_IDLE=1 leaves the page alone until the picture shows; BENCH_VERBOSE=1 lists every gap.
// The measured window is the second launch with one home, as every launch after a user's first:
// the first builds the media engine's plugin cache (a scan that holds the page for up to a
// second). BENCH_FIRST_LAUNCH=1 measures that first launch instead.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { AppSession } from '../tests/e2e/driver.mjs';

const file = process.argv[2];
if (!file) {
  console.error('usage: page_frames.mjs FILE');
  process.exit(2);
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Every display frame records its gap from the previous one while `recording` is on, and the
// first frame that finds the picture drawn records its time.
// A 10 ms timer measures how late the page's thread answers (its longest task) beside the frames.
const MONITOR = `
  const b = (window.__frames = { recording: false, max: 0, maxAt: 0, last: performance.now(), dropAt: null, pictureAt: null, frames: 0, began: 0, log: [], stall: 0, tickAt: performance.now() });
  setInterval(() => {
    const now = performance.now();
    if (b.recording) b.stall = Math.max(b.stall, now - b.tickAt);
    if (b.recording && now - b.tickAt > 100) b.log.push(['stall', Math.round(b.tickAt - b.began), Math.round(now - b.tickAt)]);
    b.tickAt = now;
  }, 10);
  requestAnimationFrame(function tick(now) {
    if (b.recording) {
      const gap = now - b.last;
      b.frames++;
      if (gap > b.max) { b.max = gap; b.maxAt = now; }
      if (gap > 100) b.log.push(['frame', Math.round(b.last - b.began), Math.round(gap)]);
    }
    b.last = now;
    if (b.dropAt !== null && b.pictureAt === null) {
      const c = document.querySelector('.spectrogram canvas');
      if (c && c.width > 0) b.pictureAt = now;
    }
    requestAnimationFrame(tick);
  });`;

const START = 'const b = window.__frames; b.max = 0; b.frames = 0; b.stall = 0; b.log = []; b.last = b.tickAt = b.began = performance.now(); b.recording = true;';
const STOP = 'const b = window.__frames; b.recording = false; return { max: b.max, frames: b.frames, stall: b.stall, span: performance.now() - b.began, log: b.log };';

async function key(app, value) {
  await app.request('POST', app.session('/actions'), {
    actions: [{ type: 'key', id: 'kb', actions: [{ type: 'keyDown', value }, { type: 'keyUp', value }] }],
  });
}

async function wheel(app, dy) {
  await app.request('POST', app.session('/actions'), {
    actions: [{ type: 'wheel', id: 'wh', actions: [{ type: 'scroll', x: 600, y: 400, deltaX: 0, deltaY: dy, duration: 100 }] }],
  });
}

/** What a user does while waiting: scroll the page, click the row, play and pause it. */
async function fidget(app, until) {
  let i = 0;
  while (!(await until())) {
    try {
      await wheel(app, i % 2 ? -200 : 200);
      const row = await app.find('.file-list .row-item');
      await app.click(row);
      if (i % 4 === 1) await app.click(await app.find('.file-list .row-item .row-player button'));
    } catch {
      /* the layout moved under the pointer; try again */
    }
    i++;
    await sleep(150);
  }
}

const home = mkdtempSync(join(tmpdir(), 'velq-bench-'));
if (!process.env.BENCH_FIRST_LAUNCH) {
  const first = await AppSession.start({ home });
  await sleep(4000); // past the media warm-up
  await first.close();
}
const app = await AppSession.start({ home });
try {
  // An analysis on a busy machine may take longer than WebDriver's default script time.
  await app.request('POST', app.session('/timeouts'), { script: 600000 });
  await app.execute(MONITOR);
  // 0. The first seconds after start, with nobody using the page.
  await app.execute(START);
  await sleep(4000);
  const idleGap = await app.execute(STOP);

  // 1. analyze_audio alone: nothing else is going on in the page. The first call warms the
  //    file system cache so that both measurements read the file from memory.
  await app.invoke('analyze_audio', { path: file });
  await app.execute(START);
  const alone = await app.page(`
    const t = performance.now();
    await bridge.invoke('analyze_audio', { path: a[0] });
    return performance.now() - t;`, file);
  if (!alone.ok) throw new Error(alone.error);
  const aloneGap = await app.execute(STOP);

  // 2. The user picks Cut, drops the file and keeps using the page until the picture shows.
  await app.execute(`[...document.querySelectorAll('.sidebar button.row')].find((b) => b.textContent.includes('Cut')).click();`);
  await app.execute(START);
  const dropped = await app.page(`
    window.__frames.dropAt = performance.now();
    await bridge.invoke('plugin:event|emit', { event: 'drag-drop', payload: { paths: [a[0]], position: { x: 10, y: 10 } } });`, file);
  if (!dropped.ok) throw new Error(dropped.error);
  const pictured = () => app.execute('return window.__frames.pictureAt !== null;');
  if (process.env.BENCH_IDLE) await app.waitFor(pictured, { timeout: 600000, interval: 250 });
  else await fidget(app, pictured);
  // A few more seconds of use with the picture shown.
  const end = Date.now() + 3000;
  await fidget(app, async () => Date.now() > end);
  const addGap = await app.execute(STOP);
  const times = await app.execute('const b = window.__frames; return { picture: b.pictureAt - b.dropAt };');

  // 3. Playing from the editor: press its Play button, wait for sound, move the playhead.
  await app.execute(START);
  await app.click(await app.find('.editor .playgroup button'));
  const playing = await app.waitFor(
    () => app.execute(`const a = document.querySelector('.editor audio'); return a && a.currentTime > 0.5 ? { src: a.currentSrc.slice(0, 22) } : null;`),
    { timeout: 60000 },
  ).catch(() => null);
  await app.click(await app.find('.spectrogram canvas'));
  await key(app, '\uE014'); // ArrowRight
  await sleep(1000);
  const playGap = await app.execute(STOP);

  const row = (name, g) =>
    console.log(`${name.padEnd(34)} ${(g.span / 1000).toFixed(1).padStart(7)} ${String(g.frames).padStart(7)} ${g.max.toFixed(0).padStart(9)} ${g.stall.toFixed(0).padStart(11)}`);
  console.log(`${'phase'.padEnd(34)} ${'span_s'.padStart(7)} ${'frames'.padStart(7)} ${'max_gap_ms'.padStart(9)} ${'max_stall_ms'.padStart(11)}`);
  row(process.env.BENCH_FIRST_LAUNCH ? 'idle after start (first launch)' : 'idle after start', idleGap);
  row('analyze_audio alone', aloneGap);
  row('add, analyse, show (scroll+click)', addGap);
  row('editor play and seek', playGap);
  if (process.env.BENCH_VERBOSE) console.log(JSON.stringify({ idle: idleGap.log, add: addGap.log, play: playGap.log, picture: times.picture }));
  console.log(`analyze_audio alone ${(alone.value / 1000).toFixed(2)} s; drop to picture ${(times.picture / 1000).toFixed(2)} s; ratio ${(times.picture / alone.value).toFixed(2)} (target <= 1.2)`);
  console.log(`editor playback: ${playing ? `played, from ${playing.src}...` : 'DID NOT PLAY'}`);
  console.log('(max_gap: longest time between two display frames, target <= 100 ms; max_stall: longest');
  console.log(' delay of a 10 ms timer, the page thread\'s longest task)');
} finally {
  await app.close();
  rmSync(home, { recursive: true, force: true });
}
