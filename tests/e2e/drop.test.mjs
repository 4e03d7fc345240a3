// Files dragged from another program onto the window, as a user drags them from a file manager:
// a real GTK drag and drop under the X server, driven by the pointer.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { dragOnto, xdotool } from './drag.mjs';
import { AppSession } from './driver.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));



describe('dropping files on the window', () => {
  let app;
  let dir;
  let windowId;
  const rows = () => app.execute(`return [...document.querySelectorAll('.file-list .row-item')].map((r) => r.textContent);`);

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'velq-drop-'));
    for (const name of ['my take é.wav', 'Zweite Aufnahme ü.flac', 'third.MP3', 'notes about it.txt']) writeFileSync(join(dir, name), 'x');
    app = await AppSession.start();
    windowId = xdotool('search', '--name', '^Velquarion Audio$');
  });
  after(async () => {
    await app?.close();
    rmSync(dir, { recursive: true, force: true });
  });

  test('one file whose path has spaces and non-ASCII letters is added', async () => {
    await dragOnto(windowId, [join(dir, 'my take é.wav')]);
    const got = await app.waitFor(async () => ((await rows()).length === 1 ? rows() : null));
    assert.match(got[0], /my take é\.wav/);
  });

  test('several files are added in order; a non-audio one and one already queued are not', async () => {
    await dragOnto(windowId, [
      join(dir, 'Zweite Aufnahme ü.flac'),
      join(dir, 'notes about it.txt'),
      join(dir, 'my take é.wav'),
      join(dir, 'third.MP3'),
    ]);
    const got = await app.waitFor(async () => ((await rows()).length === 3 ? rows() : null));
    assert.match(got[1], /Zweite Aufnahme ü\.flac/);
    assert.match(got[2], /third\.MP3/);
    await sleep(500);
    assert.equal((await rows()).length, 3);
    assert.equal(await app.execute(`return document.querySelector('.drop-active') === null;`), true);
  });
});

describe('alert and confirm', () => {
  let app;
  before(async () => {
    app = await AppSession.start();
  });
  after(async () => {
    await app?.close();
  });

  const dialogs = () => {
    try {
      return xdotool('search', '--onlyvisible', '--name', '^Velquarion Audio$').split('\n');
    } catch {
      return [];
    }
  };

  test('show native message dialogs over the window and give the answer back', async () => {
    const [main] = dialogs();
    await app.execute(`window.__answers = []; setTimeout(() => { window.__answers.push(confirm('Remove it?')); window.__answers.push(confirm('Really?')); alert('Done'); window.__answers.push('after alert'); }, 0);`);
    const answered = new Set();
    const answer = async (key) => {
      const id = await app.waitFor(() => dialogs().find((w) => w !== main && !answered.has(w)));
      answered.add(id);
      // The dialog may still be mapping when it is first listed: retry until the key lands.
      await app.waitFor(() => {
        try {
          xdotool('windowfocus', '--sync', id);
          xdotool('key', '--window', id, key);
          return true;
        } catch {
          return !dialogs().includes(id); // gone already: the key landed
        }
      });
      await app.waitFor(() => !dialogs().includes(id));
    };
    await answer('Return'); // OK is the default
    await answer('Escape');
    await answer('Return');
    assert.deepEqual(await app.waitFor(() => app.execute('return window.__answers.length === 3 && window.__answers;')), [
      true,
      false,
      'after alert',
    ]);
  });
});
