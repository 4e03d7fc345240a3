// Answers the app's native GTK dialogs as a user does, with real key presses under the X server.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Answers the native file dialog titled `title` by typing a path into its location field.
export async function answerDialog(title, path) {
  let id = '';
  for (let i = 0; i < 100 && !id; i++) {
    try {
      id = execFileSync('xdotool', ['search', '--name', `^${title}$`], { encoding: 'utf8' }).trim().split('\n')[0];
    } catch {
      await sleep(100);
    }
  }
  assert.ok(id, `no dialog titled ${title}`);
  // A busy machine maps the first dialog of a run slowly; keys sent before it is ready are lost.
  await sleep(1000);
  execFileSync('xdotool', ['windowfocus', '--sync', id]);
  execFileSync('xdotool', ['key', '--window', id, 'ctrl+l']);
  await sleep(200);
  execFileSync('xdotool', ['type', '--window', id, '--delay', '5', path]);
  await sleep(200);
  execFileSync('xdotool', ['key', '--window', id, 'Return']);
  for (let i = 0; i < 50; i++) {
    try {
      execFileSync('xdotool', ['search', '--name', `^${title}$`]);
      await sleep(100);
    } catch {
      return;
    }
  }
  throw new Error(`dialog ${title} did not close`);
}
