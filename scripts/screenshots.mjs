// Takes the screenshots in docs/screenshots/ from the real window at its default size (900 × 640)
// and at its minimum (720 × 520). Run through scripts/screenshots, which provides the X server.
//   node scripts/screenshots.mjs OUT_DIR [all [PATTERN]]
// With "all", every style, scheme and state is taken (for checking a change by eye), or those
// whose name matches PATTERN; without it, only the set kept in docs/screenshots/.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { AppSession } from '../tests/e2e/driver.mjs';

const out = resolve(process.argv[2] ?? 'docs/screenshots');
const all = process.argv[3] === 'all';
const only = new RegExp(process.argv[4] ?? '');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const KEPT = [
  ['gnome', 'light', 'empty'],
  ['mac', 'dark', 'empty'],
  ['mac', 'light', 'queue'],
  ['mac', 'dark', 'running'],
  ['gnome', 'dark', 'cut-editor'],
  ['gnome', 'light', 'split-editor'],
  ['mac', 'light', 'activity'],
];
const STATES = ['empty', 'queue', 'running', 'cut-editor', 'split-editor', 'activity'];
const SIZES = [
  [900, 640, ''],
  [720, 520, '-720x520'],
];

function tone(path, seconds, freq = 330, rate = 44100) {
  execFileSync('ffmpeg', ['-nostdin', '-v', 'error', '-y', '-f', 'lavfi', '-i',
    `sine=frequency=${freq}:sample_rate=${rate}:duration=${seconds}`, '-ac', '1', path]);
  return path;
}

function windowId() {
  return execFileSync('xdotool', ['search', '--name', '^Velquarion Audio$'], { encoding: 'utf8' }).trim().split('\n')[0];
}

async function resize(app, w, h) {
  execFileSync('xdotool', ['windowsize', windowId(), String(w), String(h)]);
  await app.waitFor(async () => {
    const r = await app.page('return [window.innerWidth, window.innerHeight];');
    return r.value[0] === w && r.value[1] === h;
  });
  await sleep(300);
}

async function appearance(app, style, scheme) {
  await app.page(`localStorage.setItem('velquarion.appearance', JSON.stringify({ style: a[0], scheme: a[1], accent: 'blue' }));
    location.reload();`, style, scheme);
  await sleep(500);
  await app.waitFor(async () => (await app.page('return !!document.querySelector(".outputbar") && document.documentElement.dataset.scheme;')).value === scheme);
}

const click = (app, css, text = null) =>
  app.page(`
    const el = [...document.querySelectorAll(a[0])].find((e) => a[1] === null || e.textContent.trim() === a[1]);
    if (!el) throw 'no element ' + a[0] + ' ' + a[1];
    el.click();`, css, text);

async function add(app, paths) {
  await app.page(`await bridge.invoke('plugin:event|emit', { event: 'drag-drop', payload: { paths: a[0], position: { x: 10, y: 10 } } });`, paths);
  await app.waitFor(async () => (await app.page('return document.querySelectorAll(".file-list .row-item").length;')).value === paths.length);
}

async function tool(app, label) {
  await click(app, '.sidebar button', label);
}

// Brings the window into `state`; the files are generated once in `dir`.
async function enter(app, state, files) {
  if (state === 'empty') return;
  if (state === 'queue' || state === 'running') {
    await tool(app, 'Enhance');
    await add(app, state === 'running' ? [files.long, files.a, files.b] : [files.a, files.b, files.c]);
    if (state === 'running') {
      await click(app, '.headerbar button.suggested');
      await app.waitFor(async () => /Working on file/.test((await app.page('return document.body.innerText;')).value));
      await sleep(1500);
    }
    return;
  }
  if (state === 'cut-editor' || state === 'split-editor') {
    await tool(app, state === 'cut-editor' ? 'Cut' : 'Split');
    await add(app, [files.hour, files.a]);
    await click(app, '.file-list .row-item');
    await app.waitFor(async () => (await app.page('return !!document.querySelector(".spectrogram canvas");')).value, { timeout: 120000 });
    if (state === 'split-editor') {
      await app.page(`const f = document.querySelector('#split-count');
        const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
        set.call(f, '4'); f.dispatchEvent(new Event('input', { bubbles: true }));
        f.form.requestSubmit();`);
      // The playhead near the end: "Split here" at its edge.
      await app.page(`const c = document.querySelector('.spectrogram canvas');
        const r = c.getBoundingClientRect();
        c.dispatchEvent(new PointerEvent('pointerdown', { clientX: r.right - 12, clientY: r.top + 100, button: 0, bubbles: true }));
        c.dispatchEvent(new PointerEvent('pointerup', { clientX: r.right - 12, clientY: r.top + 100, button: 0, bubbles: true }));`);
      await app.page(`document.querySelector('.page').scrollTop = 0;`);
    } else {
      // The field a keyboard user is typing in stays in view, as the browser puts it.
      await app.page(`document.querySelector('.page').scrollTop = 0;
        const end = [...document.querySelectorAll('label.field')].find((l) => l.textContent.startsWith('End')).querySelector('input');
        end.focus();`);
    }
    await sleep(500);
    return;
  }
  if (state === 'activity') {
    await tool(app, 'Split');
    await add(app, [files.named]);
    await click(app, '.file-list .row-item');
    await app.waitFor(async () => (await app.page('return !!document.querySelector(".spectrogram canvas");')).value, { timeout: 60000 });
    await app.page(`const f = document.querySelector('#split-count');
      const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
      set.call(f, '3'); f.dispatchEvent(new Event('input', { bubbles: true }));
      f.form.requestSubmit();`);
    await click(app, '.headerbar button.suggested');
    await app.waitFor(async () => /Split “/.test((await app.page('return document.body.innerText;')).value), { timeout: 60000 });
    await click(app, '.outputbar .activity-button');
    await app.waitFor(async () => (await app.page('return document.querySelectorAll(".activity-sheet button").length > 3;')).value);
    await sleep(500);
  }
}

const dir = mkdtempSync(join(tmpdir(), 'velq-shots-'));
mkdirSync(out, { recursive: true });
const files = {
  a: tone(join(dir, 'Interview with the harbour master.wav'), 4, 220),
  b: tone(join(dir, 'street.wav'), 3, 440),
  c: tone(join(dir, 'voice memo 12.wav'), 2, 330),
  long: tone(join(dir, 'Evening lecture, full recording.wav'), 1200, 180),
  hour: tone(join(dir, 'Radio show.wav'), 3700, 260, 8000),
  named: tone(join(dir, 'A very long name for a field recording at the harbour.wav'), 6, 300),
};

const shots = all
  ? ['gnome', 'mac'].flatMap((style) => ['light', 'dim', 'dark'].flatMap((scheme) => STATES.map((state) => [style, scheme, state])))
  : KEPT;
const wanted = shots.filter((s) => only.test(s.join('-')));

try {
  for (const [style, scheme, state] of wanted) {
    for (const [w, h, suffix] of SIZES) {
      const app = await AppSession.start();
      try {
        await resize(app, w, h);
        await appearance(app, style, scheme);
        await enter(app, state, files);
        const name = `${style}-${scheme}-${state}${suffix}.png`;
        await app.screenshot(join(out, name));
        console.log(name);
      } finally {
        await app.close();
      }
    }
  }
} finally {
  rmSync(dir, { recursive: true, force: true });
}
