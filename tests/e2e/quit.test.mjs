// Closing the window ends every program the app started and removes a running job's work folder.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { AppSession } from './driver.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Alive and not merely a zombie waiting for its parent.
function alive(pid) {
  try {
    return !readFileSync(`/proc/${pid}/stat`, 'utf8').replace(/^.*\) /, '').startsWith('Z');
  } catch {
    return false;
  }
}

const dir = mkdtempSync(join(tmpdir(), 'velq-quit-'));
after(() => rmSync(dir, { recursive: true, force: true }));

test('closing the window during a noise removal leaves no program and no work folder', async () => {
  // A copy of the app with a slow converter beside it, which it prefers to any other.
  const bin = join(dir, 'bin');
  mkdirSync(bin);
  const appCopy = join(bin, 'velquarion-audio');
  copyFileSync(process.env.VELQ_APP, appCopy);
  chmodSync(appCopy, 0o755);
  const pids = join(dir, 'pids');
  const converter = join(bin, 'velquarion-ffmpeg');
  writeFileSync(converter, `#!/bin/sh
if [ "$2" = "-hide_banner" ]; then echo "  Duration: 00:10:00.00, start: 0" >&2; exit 0; fi
for a; do out="$a"; done
printf data > "$out"
sleep 600 &
echo $! >> '${pids}'
echo $$ >> '${pids}'
wait
`);
  chmodSync(converter, 0o755);
  const temp = join(dir, 'tmp');
  mkdirSync(temp);
  const input = join(dir, 'voice.wav');
  execFileSync('ffmpeg', ['-nostdin', '-v', 'error', '-f', 'lavfi', '-i', 'sine=duration=2', input]);

  // The user's private work root, one fresh folder per job inside it.
  const root = join(temp, `velquarion-${process.getuid()}`);
  const jobFolders = () => (existsSync(root) ? readdirSync(root).filter((n) => n.startsWith('job-')) : []);
  const app = await AppSession.start({ app: appCopy, env: { TMPDIR: temp } });
  try {
    // Not awaited: the job is still running when the window closes.
    await app.page(`bridge.invoke('run_job', a[0]).catch(() => {}); return true;`,
      { id: 'quitting', input, outputDir: join(dir, 'out'), action: { kind: 'denoise', strength: 50 } });
    await app.waitFor(() => existsSync(pids) && readFileSync(pids, 'utf8').trim().split('\n').length === 2);
    assert.equal(jobFolders().length, 1, 'the job has its work folder');
  } finally {
    await app.close();
  }
  const started = readFileSync(pids, 'utf8').trim().split('\n').map(Number);
  for (let i = 0; i < 100 && started.some(alive); i++) await sleep(100);
  assert.deepEqual(started.filter(alive), [], 'programs outlived the app');
  assert.deepEqual(jobFolders(), [], 'the work folder is left');
});
