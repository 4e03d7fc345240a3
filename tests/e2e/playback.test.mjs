// Playing queued files in the real window: the web view streams each file from the shell's
// local-file URL, a file above read_audio's limit as well as a small one.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, truncateSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { AppSession } from './driver.mjs';

function tone(path, seconds) {
  execFileSync('ffmpeg', ['-nostdin', '-v', 'error', '-y', '-f', 'lavfi', '-i',
    `sine=frequency=440:sample_rate=44100:duration=${seconds}`, path]);
  return path;
}

// The list's audio element and the row's button label, read in the page.
const STATE = `
  const audio = document.querySelector('.file-list audio');
  const rows = [...document.querySelectorAll('.file-list .row-item')];
  return {
    src: audio.getAttribute('src') || '',
    readyState: audio.readyState,
    time: audio.currentTime,
    duration: audio.duration,
    error: audio.error ? audio.error.code : null,
    labels: rows.map((r) => r.querySelector('.row-player button').getAttribute('aria-label')),
    times: rows.map((r) => r.querySelector('.player-time').textContent),
  };`;

describe('playback in the window', () => {
  let app;
  let dir;
  let small;
  let big;

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'velq-play-'));
    small = tone(join(dir, 'tone.wav'), 6);
    // Above read_audio's 300 MiB limit without using the disk: a WAV header whose data runs to
    // the end of the file, the samples a sparse hole (silence).
    big = join(dir, 'huge take.wav');
    const dataBytes = 300 * 1024 * 1024;
    const header = Buffer.alloc(44);
    header.write('RIFF', 0);
    header.writeUInt32LE(36 + dataBytes, 4);
    header.write('WAVEfmt ', 8);
    header.writeUInt32LE(16, 16);
    header.writeUInt16LE(1, 20); // PCM
    header.writeUInt16LE(1, 22); // mono
    header.writeUInt32LE(44100, 24);
    header.writeUInt32LE(88200, 28);
    header.writeUInt16LE(2, 32);
    header.writeUInt16LE(16, 34);
    header.write('data', 36);
    header.writeUInt32LE(dataBytes, 40);
    writeFileSync(big, header);
    truncateSync(big, 44 + dataBytes);
    app = await AppSession.start();
    // A drop onto the window, as the shell reports it.
    const dropped = await app.page(
      `await bridge.invoke('plugin:event|emit', { event: 'drag-drop', payload: { paths: a[0], position: { x: 10, y: 10 } } });`,
      [small, big],
    );
    assert.equal(dropped.ok, true, dropped.error);
    await app.waitFor(async () => (await app.execute('return document.querySelectorAll(".file-list .row-item").length')) === 2);
  });
  after(async () => {
    await app?.close();
    rmSync(dir, { recursive: true, force: true });
  });

  const state = async () => (await app.page(STATE)).value;

  test('a row plays its file streamed from the local-file URL', async () => {
    await app.click(await app.find('.file-list .row-item:nth-child(1) .row-player button'));
    const s = await app.waitFor(async () => {
      const now = await state();
      return now.time > 0.3 ? now : null;
    });
    assert.ok(s.src.startsWith('http://127.0.0.1:') && s.src.endsWith('/tone.wav'), s.src);
    assert.equal(s.error, null);
    assert.ok(Math.abs(s.duration - 6) < 0.1, `duration ${s.duration}`);
    assert.deepEqual(s.labels, ['Pause', 'Play']);
    assert.match(s.times[0], /^0:0\d \/ 0:06$/);
    assert.equal(s.times[1], '0:00');
    if (process.env.VELQ_E2E_SHOTS) await app.screenshot(join(process.env.VELQ_E2E_SHOTS, 'queue-playing.png'));
  });

  test('a file too big for read_audio plays the same way', async () => {
    const refused = await app.invoke('read_audio', { path: big });
    assert.deepEqual(refused, { ok: false, error: 'Too big to load at once' });

    await app.click(await app.find('.file-list .row-item:nth-child(2) .row-player button'));
    const s = await app.waitFor(async () => {
      const now = await state();
      return now.src.startsWith('http://127.0.0.1:') && (now.time > 0.3 || now.error !== null) ? now : null;
    });
    assert.ok(s.src.endsWith(big.split('/').map(encodeURIComponent).join('/')), s.src);
    assert.equal(s.error, null);
    assert.deepEqual(s.labels, ['Play', 'Pause']);
  });

  test('the activity sheet lists a run\'s output, plays it, and stops when Escape closes it', async () => {
    // Convert the first file (to the default format) through the page's own run.
    await app.execute(`[...document.querySelectorAll('.sidebar button.row')].find((b) => b.textContent.includes('Convert')).click();`);
    await app.execute(`document.querySelector('.file-list .row-item:nth-child(2) [aria-label="Remove"]').click();`);
    await app.waitFor(() => app.execute(`const b = document.querySelector('.headerbar button.suggested'); return !!b && !b.disabled;`));
    await app.execute(`document.querySelector('.headerbar button.suggested').click();`);
    await app.waitFor(() => app.execute(`return document.querySelector('.file-list .row-icon.done') !== null;`), { timeout: 60000 });

    await app.click(await app.find('button[title="Activity log"]'));
    await app.waitFor(() => app.execute(`return document.querySelectorAll('.activity-sheet .row-player').length === 1;`));
    const rows = await app.execute(`return [...document.querySelectorAll('.activity-sheet [role=listitem]')].map((r) => r.textContent);`);
    assert.equal(rows.length, 1);
    assert.match(rows[0], /^tone.*\.mp3From tone\.wav/);
    if (process.env.VELQ_E2E_SHOTS) await app.screenshot(join(process.env.VELQ_E2E_SHOTS, 'activity.png'));

    await app.click(await app.find('.activity-sheet .row-player button'));
    const playing = await app.waitFor(() => app.execute(`
      const a = document.querySelector('.activity-sheet audio');
      return a.currentTime > 0.3 ? { src: a.getAttribute('src'), label: document.querySelector('.activity-sheet .row-player button').getAttribute('aria-label') } : null;`));
    assert.match(playing.src, /^http:\/\/127\.0\.0\.1:\d+\/.*\.mp3$/);
    assert.equal(playing.label, 'Pause');
    if (process.env.VELQ_E2E_SHOTS) await app.screenshot(join(process.env.VELQ_E2E_SHOTS, 'activity-playing.png'));

    await app.request('POST', app.session('/actions'), {
      actions: [{ type: 'key', id: 'kb', actions: [{ type: 'keyDown', value: '\uE00C' }, { type: 'keyUp', value: '\uE00C' }] }],
    });
    await app.waitFor(() => app.execute(`return document.querySelector('.activity-sheet') === null;`));
    // The queue list's own player was left paused by the switch earlier and stays so.
    assert.equal(await app.execute(`return [...document.querySelectorAll('audio')].every((a) => a.paused);`), true);
  });
});
