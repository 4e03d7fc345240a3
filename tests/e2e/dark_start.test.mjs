// A user who chose a dark scheme sees no light flash while the window starts: the window and the
// view are painted dark from their first frame, before the page itself can paint.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, describe, test } from 'node:test';
import { AppSession } from './driver.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Mean brightness (0 black to 1 white) of the app's window in a grab of the whole screen.
function windowBrightness(shot) {
  let id;
  try {
    id = execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Velquarion Audio$'], { encoding: 'utf8' }).trim().split('\n')[0];
  } catch {
    return null; // not shown yet
  }
  const g = Object.fromEntries(
    execFileSync('xdotool', ['getwindowgeometry', '--shell', id], { encoding: 'utf8' }).trim().split('\n').map((l) => l.split('=')),
  );
  execFileSync('import', ['-window', 'root', shot]);
  const crop = `${g.WIDTH}x${g.HEIGHT}+${g.X}+${g.Y}`;
  return Number(execFileSync('convert', [shot, '-crop', crop, '+repage', '-colorspace', 'Gray', '-format', '%[fx:mean]', 'info:'], { encoding: 'utf8' }));
}

describe('starting in a dark scheme', () => {
  const home = mkdtempSync(join(tmpdir(), 'velq-dark-'));
  after(() => rmSync(home, { recursive: true, force: true }));

  test('paints the window dark from its first frame', async () => {
    const first = await AppSession.start({ home });
    try {
      // The user picks Dark in the Appearance popover.
      await first.execute(`[...document.querySelectorAll('button.row[aria-expanded]')].find((b) => b.textContent.includes('Appearance')).setAttribute('data-e2e', 'appearance');`);
      await first.click(await first.find('[data-e2e=appearance]'));
      await first.click(await first.find('[role=radiogroup][aria-label="Colours"] label:nth-child(4)'));
      const kept = join(home, 'data', 'com.velquarion.audio', 'window-theme');
      await first.waitFor(() => existsSync(kept) && readFileSync(kept, 'utf8') === 'dark');
    } finally {
      await first.close();
    }

    const frames = [];
    let second;
    const starting = AppSession.start({ home }).then((s) => (second = s));
    try {
      const shot = join(home, 'frame.png');
      // Grab frames from the moment the window shows until the page has painted.
      for (let done = false, extra = 0; extra < 3; ) {
        const b = windowBrightness(shot);
        if (b !== null) frames.push(b);
        if (process.env.VELQ_E2E_SHOTS && frames.length === 1 && b !== null)
          execFileSync('cp', [shot, join(process.env.VELQ_E2E_SHOTS, 'dark-start-first-frame.png')]);
        done = done || second !== undefined;
        if (done) extra++;
        await sleep(50);
      }
      await starting;
      if (process.env.VELQ_E2E_SHOTS) execFileSync('cp', [shot, join(process.env.VELQ_E2E_SHOTS, 'dark-start-painted.png')]);
    } finally {
      await (second ?? (await starting)).close();
    }
    if (process.env.VELQ_E2E_SHOTS) console.log('window brightness per frame:', frames.map((f) => f.toFixed(2)).join(' '));
    assert.ok(frames.length >= 3, `only ${frames.length} frames`);
    assert.ok(Math.max(...frames) < 0.3, `a light frame: ${frames.map((f) => f.toFixed(2)).join(' ')}`);
  });
});
