// The page under a user's hands in the real window, at the default size and at the smallest, in
// both styles: files come in by a real drag and drop, and every press, double click and drag is
// made with the X server's own pointer. Nothing may overlap, be cut to a few letters, or move
// under the pointer.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { dragOnto, geometry, xdotool } from './drag.mjs';
import { AppSession } from './driver.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const SIZES = [
  [900, 640],
  [720, 520],
];
const STYLES = [
  ['gnome', 'GNOME'],
  ['mac', 'macOS'],
];

function tone(path, seconds, freq = 330) {
  execFileSync('ffmpeg', ['-nostdin', '-v', 'error', '-y', '-f', 'lavfi', '-i',
    `sine=frequency=${freq}:sample_rate=44100:duration=${seconds}`, '-ac', '1', path]);
  return path;
}

function windowId() {
  return xdotool('search', '--name', '^Velquarion Audio$').split('\n')[0];
}

/** The X server's pointer over the page: page coordinates are turned into screen ones. */
class Pointer {
  constructor(app) {
    this.app = app;
    this.dx = 0;
    this.dy = 0;
  }

  // Where the page sits on the screen: the pointer is moved to a known spot and the page says
  // where it saw it.
  async calibrate() {
    const g = geometry(windowId());
    await this.app.execute(`window.__seen = null;
      if (!window.__seeing) { window.__seeing = true; addEventListener('mousemove', (e) => { window.__seen = [e.clientX, e.clientY]; }, true); }`);
    const [sx, sy] = [g.X + 300, g.Y + 200];
    xdotool('mousemove', sx - 3, sy - 3);
    await sleep(100);
    xdotool('mousemove', sx, sy);
    const seen = await this.app.waitFor(() => this.app.execute('return window.__seen;'));
    this.dx = sx - seen[0];
    this.dy = sy - seen[1];
  }

  move(x, y) {
    xdotool('mousemove', Math.round(x + this.dx), Math.round(y + this.dy));
  }

  async click(x, y) {
    this.move(x, y);
    await sleep(80);
    xdotool('click', 1);
    await sleep(150);
  }

  async doubleClick(x, y) {
    this.move(x, y);
    await sleep(80);
    xdotool('click', '--repeat', 2, '--delay', 90, 1);
    await sleep(300);
  }

  async drag([x0, y0], [x1, y1], steps = 12) {
    this.move(x0, y0);
    await sleep(80);
    xdotool('mousedown', 1);
    for (let i = 1; i <= steps; i++) {
      await sleep(40);
      this.move(x0 + ((x1 - x0) * i) / steps, y0 + ((y1 - y0) * i) / steps);
    }
    await sleep(120);
    xdotool('mouseup', 1);
    await sleep(200);
  }

  park() {
    xdotool('mousemove', 640, 1000);
  }
}

// A real drag and drop of `paths` onto the window; done once their rows are in the list.
async function dropFiles(app, paths) {
  const before = await rowCount(app);
  await dragOnto(windowId(), paths, [640, 1000]);
  await app.waitFor(async () => (await rowCount(app)) === before + paths.length);
}

const rowCount = (app) => app.execute(`return document.querySelectorAll('.file-list .row-item').length;`);
const bodyText = (app) => app.execute('return document.body.innerText;');

async function resize(app, pointer, w, h) {
  xdotool('windowsize', windowId(), w, h);
  await app.waitFor(async () => {
    const [iw, ih] = await app.execute('return [innerWidth, innerHeight];');
    return iw === w && ih === h;
  });
  await sleep(300);
  await pointer.calibrate();
}

// The style is chosen in the Appearance popover, as a user chooses it.
async function chooseStyle(app, label, id) {
  const open = () =>
    app.execute(`[...document.querySelectorAll('.sidebar button')].find((b) => b.textContent.trim() === 'Appearance').click();`);
  await open();
  await app.execute(`const option = [...document.querySelectorAll('input[type=radio]')].find((r) => r.closest('label')?.textContent.trim() === arguments[0]);
    option.click();`, [label]);
  await open();
  await app.waitFor(async () => (await app.execute('return document.documentElement.dataset.style;')) === id);
  await sleep(200);
}

async function tool(app, label) {
  await app.execute(`[...document.querySelectorAll('.sidebar button')].find((b) => b.textContent.trim() === arguments[0]).click();`, [label]);
}

/** The box of the first element matching `css` (whose text is `text`, when given). */
async function box(app, css, text = null) {
  const r = await app.execute(`const el = [...document.querySelectorAll(arguments[0])].find((e) => arguments[1] === null || e.textContent.trim() === arguments[1]);
    if (!el) return null;
    const r = el.getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };`, [css, text]);
  assert.ok(r, `no element ${css} ${text ?? ''}`);
  return r;
}

const centre = (r) => [r.left + r.width / 2, r.top + r.height / 2];

// Every control of the output bar with its box and what it shows.
const BAR = `
  const bar = document.querySelector('.outputbar');
  const pick = {
    'Save to': bar.querySelector('.save-label'),
    'folder choice': bar.querySelector('.select-cut'),
    'reveal': bar.querySelector('button.reveal'),
    'Name': bar.querySelector('.name-label'),
    'name field': bar.querySelector('#name-pattern'),
    'tokens': bar.querySelector('button[aria-label="Name tokens"]'),
    'preview': bar.querySelector('.bar-preview'),
    'status': bar.querySelector('.status'),
    'Activity': bar.querySelector('.activity-button'),
  };
  const ctx = document.createElement('canvas').getContext('2d');
  const textWidth = (el, text) => {
    const s = getComputedStyle(el);
    ctx.font = s.font;
    return ctx.measureText(text).width;
  };
  const out = { bar: bar.getBoundingClientRect().toJSON(), window: [innerWidth, innerHeight], controls: {} };
  for (const [name, el] of Object.entries(pick)) {
    if (!el) { out.controls[name] = null; continue; }
    const r = el.getBoundingClientRect();
    const c = { left: r.left, top: r.top, right: r.right, bottom: r.bottom, text: el.tagName === 'INPUT' ? el.value : el.textContent };
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    c.onTop = el.contains(hit) || (hit && hit.closest('.select-cut') === el);
    // Whether the whole text shows (labels, counts, buttons).
    c.whole = el.scrollWidth <= el.clientWidth + 0.5;
    out.controls[name] = c;
  }
  const field = pick['name field'];
  const fs = getComputedStyle(field);
  out.fieldRoom = field.clientWidth - parseFloat(fs.paddingLeft) - parseFloat(fs.paddingRight);
  out.fieldNeeds = textWidth(field, field.value || field.placeholder);
  const preview = pick.preview;
  const text = preview.textContent;
  const range = document.createRange();
  range.setStart(preview.firstChild, 0);
  range.setEnd(preview.firstChild, Math.min(12, text.length));
  out.previewText = text;
  out.previewRoom = preview.clientWidth;
  out.previewNeeds = text.length <= 12 || preview.scrollWidth <= preview.clientWidth
    ? Math.min(preview.scrollWidth, range.getBoundingClientRect().width)
    : range.getBoundingClientRect().width + textWidth(preview, '\u2026');
  return out;`;

function overlaps(a, b) {
  return Math.min(a.right, b.right) - Math.max(a.left, b.left) > 0.5 && Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 0.5;
}

describe('the page fits and holds still', () => {
  let app;
  let pointer;
  let dir;
  let files;

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'velq-layout-'));
    files = {
      four: ['Interview with the harbour master.wav', 'Interview with the harbour pilot.wav', 'street.wav', 'voice memo 12.wav'].map((n, i) =>
        tone(join(dir, n), 1 + i * 0.5, 220 + 60 * i),
      ),
      long: tone(join(dir, 'Evening lecture, full recording.wav'), 900, 180),
      three: tone(join(dir, 'three seconds.wav'), 3, 300),
    };
    app = await AppSession.start();
    pointer = new Pointer(app);
    await pointer.calibrate();
  });
  after(async () => {
    await app?.close();
    rmSync(dir, { recursive: true, force: true });
  });

  test('the output bar and the file rows fit at both sizes in both styles, with the longest status', async () => {
    await tool(app, 'Convert');
    await dropFiles(app, files.four);
    const run = await box(app, '.headerbar .run-buttons button');
    await pointer.click(...centre(run));
    await app.waitFor(async () => (await bodyText(app)).includes('4 of 4 saved'), { timeout: 120000 });
    pointer.park();

    for (const [w, h] of SIZES) {
      await resize(app, pointer, w, h);
      for (const [id, label] of STYLES) {
        await chooseStyle(app, label, id);
        const where = `${id} at ${w} × ${h}`;
        const bar = await app.execute(BAR);
        const controls = Object.entries(bar.controls);
        for (const [name, c] of controls) {
          assert.ok(c, `${where}: no ${name}`);
          assert.ok(c.left >= bar.bar.left - 0.5 && c.right <= bar.bar.right + 0.5 && c.top >= bar.bar.top - 0.5 && c.bottom <= bar.bar.bottom + 0.5,
            `${where}: ${name} sticks out of the bar ${JSON.stringify(c)} ${JSON.stringify(bar.bar)}`);
          assert.ok(c.onTop, `${where}: ${name} is covered`);
        }
        assert.ok(bar.bar.right <= w && bar.bar.bottom <= h, `${where}: the bar leaves the window`);
        for (let i = 0; i < controls.length; i++) {
          for (let j = i + 1; j < controls.length; j++) {
            assert.ok(!overlaps(controls[i][1], controls[j][1]), `${where}: ${controls[i][0]} and ${controls[j][0]} overlap`);
          }
        }
        assert.equal(bar.controls.status.text, '4 of 4 saved');
        assert.equal(bar.controls.Activity.text, 'Activity (4)');
        for (const name of ['Save to', 'Name', 'status', 'Activity']) assert.ok(bar.controls[name].whole, `${where}: ${name} is cut`);
        assert.ok(bar.fieldNeeds <= bar.fieldRoom + 0.5, `${where}: the name field shows ${bar.fieldRoom} px of the ${bar.fieldNeeds} px the default pattern needs`);
        assert.ok(bar.previewNeeds <= bar.previewRoom + 0.5, `${where}: the preview (${bar.previewText}) has ${bar.previewRoom} px, 12 characters need ${bar.previewNeeds}`);
        // One line where everything fits whole, else two: never a third, never a control cut.
        const lines = new Set(controls.map(([, c]) => Math.round((c.top + c.bottom) / 2 / 12)));
        assert.ok(lines.size <= 2, `${where}: the bar takes ${lines.size} lines`);

        // The rows: the name keeps 40 % of the row, the player gives way first.
        const rows = await app.execute(`return [...document.querySelectorAll('.file-list .row-item')].map((r) => {
          const t = r.querySelector('.row-title').getBoundingClientRect();
          const p = r.querySelector('.row-player').getBoundingClientRect();
          return { row: r.getBoundingClientRect().width, name: t.width, right: t.right, player: p.left };
        });`);
        for (const r of rows) {
          assert.ok(r.name >= 0.4 * r.row, `${where}: a name gets ${r.name} of a ${r.row} px row`);
          assert.ok(r.right <= r.player + 0.5, `${where}: the name runs under the player`);
        }
      }
    }
  });

  test('the header buttons keep their places before, during and after a run; a double click on Reset files leaves the queue whole', async () => {
    await resize(app, pointer, 720, 520);
    for (const [id, label] of STYLES) {
      await chooseStyle(app, label, id);
      await app.execute(`document.querySelector('button[aria-label="Clear list"]').click();`);
      await tool(app, 'Enhance');
      await dropFiles(app, [files.four[2], files.long]);
      const places = async () => ({
        add: await box(app, '.headerbar button[aria-label="Add files"]'),
        reset: await box(app, '.headerbar .end > :nth-child(2)'),
        clear: await box(app, '.headerbar button[aria-label="Clear list"]'),
        run: await box(app, '.headerbar .run-place'),
      });
      const before = await places();
      // A double click on the run button starts the run; its second press does not stop it.
      await pointer.doubleClick(...centre(await box(app, '.headerbar .run-buttons button')));
      await app.waitFor(async () => /Saved as street/.test(await bodyText(app)), { timeout: 120000 });
      await app.waitFor(async () => /Working on file 2 of 2/.test(await bodyText(app)));
      const during = await places();
      assert.deepEqual(during, before, `${id}: the header's buttons moved when the run started`);
      await pointer.click(...centre(await box(app, '.headerbar button.destructive')));
      await app.waitFor(async () => (await app.execute(`return document.querySelector('.headerbar .destructive') === null;`)), { timeout: 30000 });
      const afterRun = await places();
      assert.deepEqual(afterRun, before, `${id}: the header's buttons moved when the run ended`);
      assert.ok(await app.execute(`return !!document.querySelector('.headerbar button[aria-label="Reset files"]');`));

      // First press: every file waits again and Reset goes; the second lands on its empty place.
      await pointer.doubleClick(...centre(afterRun.reset));
      await app.waitFor(async () => (await app.execute(`return document.querySelector('.headerbar button[aria-label="Reset files"]') === null;`)));
      await sleep(300);
      assert.equal(await rowCount(app), 2, `${id}: a double click on Reset files emptied the queue`);
      assert.deepEqual(await places(), before);
      pointer.park();
    }
  });

  test('a result banner that comes and goes moves no control', async () => {
    await resize(app, pointer, 720, 520);
    await chooseStyle(app, 'GNOME', 'gnome');
    await app.execute(`document.querySelector('button[aria-label="Clear list"]').click();`);
    await tool(app, 'Convert');
    await dropFiles(app, files.four.slice(0, 2));
    // Every control the banner could push; a run changes the texts of others (the saved count,
    // Activity), not their places.
    const CONTROLS = `return Object.fromEntries([...document.querySelectorAll('.file-list .row-player button, .file-list button[aria-label=Remove], #format, button.dropstrip, .sidebar button, .outputbar :is(select, input, button.reveal, button[aria-label="Name tokens"])')]
      .map((e, i) => { const r = e.getBoundingClientRect(); return [i + ' ' + (e.getAttribute('aria-label') || e.id || e.textContent.trim()), [r.left, r.top, r.width, r.height].map(Math.round).join(',')]; }));`;
    const before = await app.execute(CONTROLS);
    await pointer.click(...centre(await box(app, '.headerbar .run-buttons button')));
    await app.waitFor(async () => (await app.execute(`return !!document.querySelector('.banner-overlay .banner');`)), { timeout: 120000 });
    const shown = await app.execute(CONTROLS);
    assert.deepEqual(shown, before, 'the banner pushed controls');
    // Dismissed by a press; on a slow machine it may have gone by itself already.
    const dismiss = await app.execute(`const b = document.querySelector('.banner-overlay button[aria-label="Dismiss"]');
      if (!b) return null; const r = b.getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];`);
    if (dismiss) await pointer.click(...dismiss);
    await app.waitFor(async () => (await app.execute(`return !document.querySelector('.banner-overlay .banner');`)));
    assert.deepEqual(await app.execute(CONTROLS), shown, 'controls moved when the banner went');
    pointer.park();
  });

  test('picking a file brings the editor into view; the cut handles are grabbed inside the picture', async () => {
    await resize(app, pointer, 720, 520);
    await app.execute(`document.querySelector('button[aria-label="Clear list"]').click();`);
    await tool(app, 'Cut');
    await dropFiles(app, [...files.four, files.three]);
    const rows = await app.execute(`return document.querySelectorAll('.file-list .row-item').length;`);
    assert.equal(rows, 5);
    // The last row's name: a press on it picks the file.
    await pointer.click(...centre(await box(app, '.file-list .row-item:last-child .row-title')));
    await app.waitFor(async () => (await app.execute(`return !!document.querySelector('.spectrogram canvas');`)), { timeout: 60000 });
    const inView = () => app.execute(`const page = document.querySelector('.page').getBoundingClientRect();
      const pic = document.querySelector('.spectrogram canvas').getBoundingClientRect();
      const bar = document.querySelector('.editor-bar').getBoundingClientRect();
      return pic.top >= page.top - 0.5 && bar.bottom <= page.bottom + 0.5;`);
    await app.waitFor(inView, { timeout: 5000 });

    const pic = await box(app, '.spectrogram canvas');
    const y = pic.top + pic.height / 2;
    const cursorAt = async (x) => {
      pointer.move(x, y);
      await sleep(60);
      return app.execute(`return document.querySelector('.spectrogram canvas').style.cursor;`);
    };
    // Both handles sit at the file's ends: at least 12 px of each one's reach lies inside.
    for (const [name, xs] of [
      ['start', Array.from({ length: 12 }, (_, i) => pic.left + 0.5 + i)],
      ['end', Array.from({ length: 12 }, (_, i) => pic.right - 0.5 - i)],
    ]) {
      for (const x of xs) assert.equal(await cursorAt(x), 'col-resize', `the ${name} handle cannot be taken ${Math.abs(x - (name === 'start' ? pic.left : pic.right))} px inside the picture`);
    }
    assert.equal(await cursorAt(pic.left + pic.width / 2), 'pointer');
    // Taken at the very edge, the start follows the pointer.
    await pointer.drag([pic.left + 3, y], [pic.left + pic.width / 3, y]);
    const start = await app.execute(`return Number(document.querySelector('.editor-bar label.field input').value);`);
    assert.ok(Math.abs(start - 1) < 0.1, `the start is at ${start} s`);
    pointer.park();
  });

  test('a split point dragged towards its neighbour stops short of it and removes none', async () => {
    await resize(app, pointer, 900, 640);
    await app.execute(`document.querySelector('button[aria-label="Clear list"]').click();`);
    await tool(app, 'Split');
    await dropFiles(app, [files.three]);
    await app.waitFor(async () => (await app.execute(`return !!document.querySelector('.spectrogram canvas');`)), { timeout: 60000 });
    // "Split evenly into 3", typed.
    const field = await app.execute(`return document.querySelector('#split-count');`);
    const fieldId = Object.values(field)[0];
    assert.equal(await app.execute(`return document.querySelector('#split-count').max;`), '15');
    await app.request('POST', app.session(`/element/${fieldId}/value`), { text: '\uE010\uE003\uE003\uE0033\uE007' });
    const parts = () => app.execute(`return [...document.querySelectorAll('ol.parts .part-time')].map((e) => e.textContent);`);
    await app.waitFor(async () => (await parts()).length === 3);
    const pic = await box(app, '.spectrogram canvas');
    const x = (t) => pic.left + (t / 3) * pic.width;
    await pointer.drag([x(1), pic.top + 8], [x(1.9), pic.top + 8]);
    assert.deepEqual(await parts(), ['0:00.0 – 0:01.8', '0:01.8 – 0:02.0', '0:02.0 – 0:03.0']);
    // On past the neighbour: still three parts, in order.
    await pointer.drag([x(1.8), pic.top + 8], [x(2.9), pic.top + 8]);
    assert.deepEqual(await parts(), ['0:00.0 – 0:01.8', '0:01.8 – 0:02.0', '0:02.0 – 0:03.0']);
    pointer.park();
  });
});
