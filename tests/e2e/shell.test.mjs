// The window, the page bridge and the plugins, against the real application.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync, mkdirSync, symlinkSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { AppSession } from './driver.mjs';
import { projectVersion } from './project-version.mjs';

const xdotool = (...args) => execFileSync('xdotool', args, { encoding: 'utf8' }).trim();

function geometry(windowId) {
  const out = xdotool('getwindowgeometry', '--shell', windowId);
  return Object.fromEntries(out.split('\n').map((l) => l.split('=')).map(([k, v]) => [k, Number(v)]));
}

describe('the application window', () => {
  let app;
  let dir;
  let openerLog;

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'velq-shell-'));
    openerLog = join(dir, 'opened.txt');
    app = await AppSession.start({ env: { VELQ_OPENER_LOG: openerLog } });
  });
  after(async () => {
    await app?.close();
    rmSync(dir, { recursive: true, force: true });
  });

  test('opens titled, 900 x 640, and cannot be made smaller than 720 x 520', async () => {
    const ids = xdotool('search', '--name', '^Velquarion Audio$').split('\n');
    assert.equal(ids.length, 1);
    const before = geometry(ids[0]);
    assert.deepEqual([before.WIDTH, before.HEIGHT], [900, 640]);
    xdotool('windowsize', ids[0], '300', '200');
    await new Promise((r) => setTimeout(r, 500));
    const after = geometry(ids[0]);
    assert.ok(after.WIDTH >= 720 && after.HEIGHT >= 520, `shrunk to ${after.WIDTH}x${after.HEIGHT}`);
    xdotool('windowsize', ids[0], '900', '640');
  });

  test('paints the page, not just its background', async () => {
    const id = xdotool('search', '--name', '^Velquarion Audio$');
    const shot = join(dir, 'window.png');
    await app.waitFor(() => {
      execFileSync('import', ['-window', id, shot]);
      const colours = Number(execFileSync('convert', [shot, '-format', '%k', 'info:'], { encoding: 'utf8' }));
      return colours > 50;
    }, { timeout: 15000, interval: 500 });
  });

  test('a screenshot of the idle page arrives, at the window size', async () => {
    // Painted without the GL compositor, WebKit waits for the next paint to answer; an idle
    // page would never give one without the driver's help.
    const shot = join(dir, 'idle.png');
    let timer;
    const late = new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error('no screenshot after 20 s')), 20000);
    });
    try {
      await Promise.race([app.screenshot(shot), late]);
    } finally {
      clearTimeout(timer);
    }
    assert.equal(execFileSync('identify', ['-format', '%wx%h', shot], { encoding: 'utf8' }), '900x640');
  });

  test('serves the page from the program, and 404 for paths it does not hold', async () => {
    assert.equal(await app.title(), 'Velquarion Audio');
    const r = await app.page(`
      const page = await fetch('/index.html');
      const missing = await fetch('/nope.js');
      return [page.status, page.headers.get('Content-Type'), missing.status];`);
    assert.deepEqual(r, { ok: true, value: [200, 'text/html; charset=utf-8', 404] });
  });

  test('the global object is frozen', async () => {
    const r = await app.page(`
      'use strict';
      try { bridge.invoke = null; } catch (e) {}
      return [Object.isFrozen(bridge), typeof bridge.invoke, typeof bridge.listen, typeof bridge.convertFileSrc];`);
    assert.deepEqual(r.value, [true, 'function', 'function', 'function']);
  });

  test('answers dev_start and files_exist with their exact JSON', async () => {
    const file = join(dir, 'a.wav');
    writeFileSync(file, 'x');
    mkdirSync(join(dir, 'folder'));
    symlinkSync(file, join(dir, 'link.wav'));
    assert.deepEqual(await app.invoke('dev_start', { any: 1 }), {
      ok: true,
      value: { files: [], action: null, look: null, marks: [] },
    });
    const r = await app.invoke('files_exist', {
      paths: [file, join(dir, 'link.wav'), join(dir, 'folder'), join(dir, 'missing.wav')],
    });
    assert.deepEqual(r, { ok: true, value: [true, true, false, false] });
    assert.deepEqual(await app.invoke('files_exist', { paths: [] }), { ok: true, value: [] });
  });

  test('rejects with the bridge texts', async () => {
    assert.deepEqual(await app.invoke('nope'), { ok: false, error: 'Command nope not found' });
    assert.deepEqual(await app.invoke('files_exist', {}), {
      ok: false,
      error: 'invalid args `paths` for command `files_exist`: command files_exist missing required key paths',
    });
  });

  test('admits only what the page may call', async () => {
    assert.deepEqual(await app.invoke('plugin:app|version'), { ok: true, value: projectVersion });
    const exit = await app.invoke('plugin:process|exit', { code: 0 });
    assert.equal(exit.ok, false);
    assert.match(exit.error, /not allowed/);
    const file = await app.invoke('plugin:opener|open_url', { url: 'file:///etc/passwd' });
    assert.equal(file.ok, false);
    const spawn = await app.invoke('plugin:shell|spawn', { program: 'sh' });
    assert.equal(spawn.ok, false);
    assert.deepEqual(await app.invoke('plugin:opener|open_url', { url: 'https://example.org/docs/' }), {
      ok: true,
      value: null,
    });
    assert.equal(readFileSync(openerLog, 'utf8'), 'https://example.org/docs/\n');
  });

  test('broadcasts events to every listener', async () => {
    const r = await app.page(`
      const got = [];
      const first = await bridge.listen('ping', (m) => got.push(['a', m.payload]));
      await bridge.listen('ping', (m) => got.push(['b', m.payload]));
      await bridge.invoke('plugin:event|emit', { event: 'ping', payload: { n: 1 } });
      await bridge.unlisten('ping', first);
      await bridge.invoke('plugin:event|emit', { event: 'ping', payload: { n: 2 } });
      await new Promise((r) => setTimeout(r, 300));
      return got;`);
    assert.deepEqual(r.value, [['a', { n: 1 }], ['b', { n: 1 }], ['b', { n: 2 }]]);
  });

  test('sets the native theme', async () => {
    // WebKit takes the page's colour scheme from GTK's dark-theme preference, which set_theme writes.
    const dark = async () => (await app.page(`return matchMedia('(prefers-color-scheme: dark)').matches;`)).value;
    const desktop = await dark();
    // The user picks Dark, so that the page no longer answers a change of the scheme itself.
    await app.execute(`[...document.querySelectorAll('button.row[aria-expanded]')].find((b) => b.textContent.includes('Appearance')).setAttribute('data-e2e', 'appearance');`);
    await app.click(await app.find('[data-e2e=appearance]'));
    await app.click(await app.find('[role=radiogroup][aria-label="Colours"] label:nth-child(4)'));
    await app.waitFor(async () => (await dark()) === true, { timeout: 5000 });
    for (const [theme, scheme] of [['light', false], ['dark', true], [null, desktop]]) {
      assert.deepEqual(await app.invoke('plugin:window|set_theme', { theme }), { ok: true, value: null });
      await app.waitFor(async () => (await dark()) === scheme, { timeout: 5000 });
    }
  });
});

describe('started where no display can be opened', () => {
  // As over ssh or from a service: no display variable, or one that points nowhere. The runtime
  // folder is empty so that no Wayland display of this machine's session is found by default.
  let runtime;
  before(() => {
    runtime = mkdtempSync(join(tmpdir(), 'velq-nodisplay-'));
  });
  after(() => rmSync(runtime, { recursive: true, force: true }));

  const cases = [
    { name: 'no display set', set: {}, says: 'neither DISPLAY nor WAYLAND_DISPLAY is set' },
    { name: 'an X display that is not there', set: { DISPLAY: ':9417' }, says: 'nothing answers at DISPLAY=:9417' },
    {
      name: 'a Wayland and an X display that are not there',
      set: { WAYLAND_DISPLAY: 'velq-none', DISPLAY: ':9417' },
      says: 'nothing answers at WAYLAND_DISPLAY=velq-none, DISPLAY=:9417',
    },
  ];
  for (const c of cases) {
    test(`says so in one line and ends with status 1: ${c.name}`, () => {
      const env = { ...process.env, XDG_RUNTIME_DIR: runtime, ...c.set };
      if (!c.set.DISPLAY) delete env.DISPLAY;
      if (!c.set.WAYLAND_DISPLAY) delete env.WAYLAND_DISPLAY;
      const r = spawnSync(process.env.VELQ_APP, [], { env, encoding: 'utf8', timeout: 30_000 });
      assert.equal(r.signal, null, `ended by ${r.signal}: ${r.stderr}`);
      assert.equal(r.status, 1, r.stderr);
      assert.equal(r.stderr, `velquarion-audio: cannot open a display: ${c.says}\n`);
      assert.equal(r.stdout, '');
    });
  }
});
