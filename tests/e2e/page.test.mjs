// A user's road through the real window and the real back end: add files through the native
// dialog, convert them into a chosen folder, stop a run, and find the appearance kept on restart.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { answerDialog } from './dialog.mjs';
import { AppSession } from './driver.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function tone(path, seconds) {
  execFileSync('ffmpeg', ['-nostdin', '-v', 'error', '-y', '-f', 'lavfi', '-i',
    `sine=frequency=330:sample_rate=44100:duration=${seconds}`, path]);
  return path;
}

// Clicks the first element matching `css` whose text is `text` (or any, when text is null).
function click(app, css, text = null) {
  return app.page(`
    const el = [...document.querySelectorAll(a[0])].find((e) => a[1] === null || e.textContent.trim() === a[1]);
    if (!el) throw 'no element ' + a[0] + ' ' + a[1];
    el.click();`, css, text);
}

function choose(app, css, value) {
  return app.page(`
    const el = document.querySelector(a[0]);
    el.value = a[1];
    el.dispatchEvent(new Event('change', { bubbles: true }));`, css, value);
}

const text = (app) => app.page('return document.body.innerText;').then((r) => r.value);

// WebDriver key codes.
const KEY = { end: '\uE010', backspace: '\uE003', tab: '\uE004', enter: '\uE007' };

// Real key presses into the field labelled `label` of the cut editor: its text is erased key by
// key, then `keys` are typed.
async function typeInto(app, label, keys) {
  const found = await app.page(`
    const label = [...document.querySelectorAll('.editor-bar label.field')].find((l) => l.textContent.startsWith(a[0]));
    if (!label) throw 'no field ' + a[0];
    return label.querySelector('input');`, label);
  assert.equal(found.ok, true, found.error);
  const elementId = Object.values(found.value)[0];
  await app.request('POST', app.session(`/element/${elementId}/value`), { text: `${KEY.end}${KEY.backspace.repeat(8)}${keys}` });
}

function seconds(path) {
  return Number(execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'format=duration', '-of', 'csv=p=0', path], { encoding: 'utf8' }));
}

function windowId() {
  return execFileSync('xdotool', ['search', '--name', '^Velquarion Audio$'], { encoding: 'utf8' }).trim().split('\n')[0];
}

describe('the page with the real back end', () => {
  let dir;
  let home;

  before(() => {
    dir = mkdtempSync(join(tmpdir(), 'velq-page-'));
    home = mkdtempSync(join(tmpdir(), 'velq-home-'));
  });
  after(() => {
    rmSync(dir, { recursive: true, force: true });
    rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  });

  test('adds two files through the dialog and converts them to mp3 in a chosen folder', async () => {
    const a = tone(join(dir, 'first.wav'), 3);
    const b = tone(join(dir, 'second.wav'), 2);
    const out = join(dir, 'converted');
    mkdirSync(out);
    const app = await AppSession.start({ home });
    try {
      await click(app, '.sidebar button, nav button', 'Convert');
      await click(app, 'button', 'Open Files');
      await answerDialog('Open files', a);
      await app.waitFor(async () => (await text(app)).includes('first.wav'));
      await click(app, 'button[aria-label="Add files"], button[title="Add files"]');
      await answerDialog('Open files', b);
      await app.waitFor(async () => (await text(app)).includes('second.wav'));

      await choose(app, '#format', 'mp3');
      await choose(app, '#save-to', 'other');
      await answerDialog('Choose a folder', out);
      await app.waitFor(async () => (await app.page(`return document.querySelector('#save-to').value;`)).value === `dir:${out}`);

      const body = await text(app);
      assert.match(body, /Waiting/);
      await click(app, 'button.suggested, button.run', null);
      await app.waitFor(async () => (await text(app)).includes('Converted 2 files to mp3.'), { timeout: 60000 });
      const done = await text(app);
      assert.match(done, /Saved as first\.mp3/);
      assert.match(done, /Saved as second\.mp3/);
      assert.deepEqual(readdirSync(out).sort(), ['first.mp3', 'second.mp3']);
    } finally {
      await app.close();
    }
  });

  test('a stop during a longer enhance returns the row to waiting and leaves nothing', async () => {
    const long = tone(join(dir, 'long.wav'), 900);
    const out = join(dir, 'enhanced');
    mkdirSync(out);
    const app = await AppSession.start({ home });
    try {
      await click(app, '.sidebar button, nav button', 'Enhance');
      await click(app, 'button', 'Open Files');
      await answerDialog('Open files', long);
      await app.waitFor(async () => (await text(app)).includes('long.wav'));
      await choose(app, '#save-to', `dir:${out}`);
      await click(app, 'button.suggested, button.run', null);
      await app.waitFor(async () => /Enhancing/.test(await text(app)));
      await click(app, 'button[aria-label="Stop this file"]');
      await app.waitFor(async () => /Waiting/.test(await text(app)), { timeout: 30000 });
      assert.deepEqual(readdirSync(out), []);
    } finally {
      await app.close();
    }
    assert.ok(existsSync(long));
  });

  test('times typed into the cut fields are the times cut', async () => {
    const input = tone(join(dir, 'talk.wav'), 20);
    const out = join(dir, 'cut');
    mkdirSync(out);
    const app = await AppSession.start({ home });
    try {
      await click(app, '.sidebar button, nav button', 'Cut');
      await click(app, 'button', 'Open Files');
      await answerDialog('Open files', input);
      await app.waitFor(async () => (await text(app)).includes('talk.wav'));
      await click(app, '.file-list .row-item');
      await app.waitFor(async () => (await app.page(`return !!document.querySelector('.editor-bar label.field input');`)).value);
      await choose(app, '#save-to', 'other');
      await answerDialog('Choose a folder', out);
      await app.waitFor(async () => (await app.page(`return document.querySelector('#save-to').value;`)).value === `dir:${out}`);

      // Start 5, then "12" into End: each keystroke is kept as typed until Tab or Enter.
      await typeInto(app, 'Start', `5${KEY.tab}`);
      await typeInto(app, 'End', `12${KEY.enter}`);
      const fields = await app.page(`return [...document.querySelectorAll('.editor-bar label.field input')].map((f) => f.value);`);
      assert.deepEqual(fields.value, ['5', '12']);

      await click(app, 'button.suggested, button.run', null);
      await app.waitFor(async () => readdirSync(out).length === 1 && /Cut “talk\.wav”|saved/i.test(await text(app)), { timeout: 60000 });
      await app.waitFor(async () => !(await app.page(`return document.querySelector('.headerbar .destructive') !== null;`)).value);
      const [written] = readdirSync(out);
      assert.ok(Math.abs(seconds(join(out, written)) - 7) < 0.05, `cut is ${seconds(join(out, written))} s long`);
    } finally {
      await app.close();
    }
  });

  test('at the smallest window size the Activity button stays inside the window in both styles', async () => {
    const input = tone(join(dir, 'pier.wav'), 1);
    const app = await AppSession.start({ home });
    try {
      await click(app, '.sidebar button, nav button', 'Convert');
      await click(app, 'button', 'Open Files');
      await answerDialog('Open files', input);
      await app.waitFor(async () => (await text(app)).includes('pier.wav'));
      // A run, so that the bar also shows the saved count and the log's count.
      await click(app, 'button.suggested, button.run', null);
      await app.waitFor(async () => (await text(app)).includes('1 of 1 saved'), { timeout: 60000 });
      // The smallest size the window takes (the file dialog is answered before: it sizes itself
      // after its parent).
      execFileSync('xdotool', ['windowsize', windowId(), '720', '520']);
      await app.waitFor(async () => {
        const r = await app.page('return [window.innerWidth, window.innerHeight];');
        return r.value[0] === 720 && r.value[1] === 520;
      });

      for (const style of ['GNOME', 'macOS']) {
        await click(app, 'button', 'Appearance');
        await app.page(`
          const option = [...document.querySelectorAll('input[type=radio]')].find((r) => r.closest('label')?.textContent.trim() === a[0]);
          if (!option) throw 'no style ' + a[0];
          option.click();`, style);
        await click(app, 'button', 'Appearance');
        await app.waitFor(async () => (await app.page('return document.documentElement.dataset.style;')).value === (style === 'GNOME' ? 'gnome' : 'mac'));
        const box = await app.page(`
          const b = document.querySelector('.outputbar .activity-button');
          const r = b.getBoundingClientRect();
          const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
          return { left: r.left, right: r.right, top: r.top, bottom: r.bottom, text: b.textContent, hit: b.contains(hit),
                   width: innerWidth, height: innerHeight };`);
        const r = box.value;
        assert.equal(r.text, 'Activity (1)');
        assert.ok(r.left >= 0 && r.right <= r.width && r.top >= 0 && r.bottom <= r.height, `${style}: ${JSON.stringify(r)}`);
        assert.ok(r.hit, `${style}: the button is covered`);
      }
    } finally {
      await app.close();
    }
  });

  test('the appearance chosen survives a restart', async () => {
    let app = await AppSession.start({ home });
    try {
      await click(app, 'button', 'Appearance');
      await app.page(`
        const dark = [...document.querySelectorAll('input[type=radio]')].find((r) => r.closest('label')?.textContent.trim() === 'Dark');
        if (!dark) throw 'no Dark choice';
        dark.click();`);
      await app.waitFor(async () => (await app.page(`return document.documentElement.dataset.scheme;`)).value === 'dark');
    } finally {
      await app.close();
    }
    app = await AppSession.start({ home });
    try {
      assert.equal((await app.page(`return document.documentElement.dataset.scheme;`)).value, 'dark');
    } finally {
      await app.close();
    }
  });
});
