// Every format that the Convert tool writes and the web view can play plays in its row: short
// files of each, dropped on the window, each row's Play button pressed, its playback followed.
// The web view plays through GStreamer: AAC (M4A) and WMA need the libav decoders, WMA's container
// and AC-3 the -ugly plugins, which the .deb depends on and scripts/install-deps installs.
// CAF and Wave64 have no GStreamer demuxer at all: their rows say so instead.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { dragOnto, xdotool } from './drag.mjs';
import { AppSession } from './driver.mjs';


// Each format with the converter's own encoder settings for it (jobs/ffmpeg_args.cpp).
const FORMATS = [
  ['mp3', ['-c:a', 'libmp3lame', '-b:a', '128k']],
  ['wav', []],
  ['m4a', ['-c:a', 'aac', '-b:a', '128k']],
  ['flac', []],
  ['ogg', ['-c:a', 'libvorbis', '-b:a', '128k']],
  ['opus', ['-c:a', 'libopus', '-b:a', '128k']],
  ['aiff', []],
  ['wv', ['-frame_size', '4096']],
  ['aac', ['-c:a', 'aac', '-b:a', '128k']],
  ['oga', ['-c:a', 'libvorbis', '-b:a', '128k']],
  ['wma', ['-c:a', 'wmav2', '-b:a', '128k']],
  ['ac3', ['-c:a', 'ac3', '-b:a', '128k']],
  ['mp2', ['-c:a', 'mp2', '-b:a', '128k']],
  ['mka', ['-c:a', 'flac']],
];

// Written by the converter, but not playable in the web view.
const UNPLAYABLE = ['caf', 'w64'];



describe('every converted format plays in its row', () => {
  let app;
  let dir;

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'velq-formats-'));
    const files = [...FORMATS, ...UNPLAYABLE.map((ext) => [ext, []])].map(([ext, codec]) => {
      const path = join(dir, `tone.${ext}`);
      execFileSync('ffmpeg', ['-nostdin', '-v', 'error', '-y', '-f', 'lavfi', '-i',
        'sine=frequency=440:sample_rate=44100:duration=4', ...codec, path]);
      return path;
    });
    app = await AppSession.start();
    const windowId = xdotool('search', '--name', '^Velquarion Audio$');
    await dragOnto(windowId, files);
    await app.waitFor(async () => (await app.execute('return document.querySelectorAll(".file-list .row-item").length')) === files.length);
  });
  after(async () => {
    await app?.close();
    rmSync(dir, { recursive: true, force: true });
  });

  // The list's one audio element and the row's button, read in the page.
  const state = (index) =>
    app.execute(
      `const audio = document.querySelector('.file-list audio');
       const row = document.querySelectorAll('.file-list .row-item')[arguments[0]];
       const button = row.querySelector('.row-player button');
       return { time: audio.currentTime, error: audio.error ? audio.error.code : null, paused: audio.paused,
                label: button.getAttribute('aria-label'), disabled: button.disabled, name: row.textContent };`,
      [index],
    );

  for (const [index, [ext]] of FORMATS.entries()) {
    test(`.${ext}`, async () => {
      const before = await state(index);
      assert.match(before.name, new RegExp(`tone\\.${ext}`));
      assert.equal(before.disabled, false, `.${ext} is marked unplayable before it was tried`);
      await app.click(await app.find(`.file-list .row-item:nth-child(${index + 1}) .row-player button`));
      const played = await app.waitFor(async () => {
        const now = await state(index);
        if (now.disabled || now.error !== null) return now;
        return now.time > 0.5 && now.label === 'Pause' ? now : null;
      });
      assert.equal(played.error, null, `.${ext}: the media element failed with code ${played.error}`);
      assert.equal(played.disabled, false, `.${ext} was marked unplayable`);
      assert.ok(played.time > 0.5, `.${ext} did not advance`);
      assert.equal(played.paused, false);
    });
  }

  for (const [offset, ext] of UNPLAYABLE.entries()) {
    test(`.${ext} is marked as not playable here`, async () => {
      const index = FORMATS.length + offset;
      assert.match((await state(index)).name, new RegExp(`tone\\.${ext}`));
      await app.click(await app.find(`.file-list .row-item:nth-child(${index + 1}) .row-player button`));
      await app.waitFor(async () => (await state(index)).disabled);
      const title = await app.execute(
        `return document.querySelectorAll('.file-list .row-item')[arguments[0]].querySelector('.row-player button').title;`,
        [index],
      );
      assert.equal(title, "This format can't be played here");
    });
  }
});
