// Remove noise works in a folder of its own inside the user's private temporary root. An app
// killed in the middle of it leaves that folder (decoded audio, tens of megabytes for a long
// file); the next start of the app removes it.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { AppSession } from './driver.mjs';
import { pidOf, portableCopy } from './process-watch.mjs';

describe('work folders of remove noise', { timeout: 180000 }, () => {
  let dir;
  let exe;
  let tmp;
  let root;
  let app;

  before(() => {
    dir = mkdtempSync(join(tmpdir(), 'velq-work-'));
    tmp = join(dir, 'tmp');
    mkdirSync(tmp, { mode: 0o1777 });
    chmodSync(tmp, 0o1777);
    root = join(tmp, `velquarion-${process.getuid()}`);
    // A copy of the app beside a noise remover that writes its result and then keeps working, so
    // that the app can be killed while the job's folder is in use.
    exe = portableCopy(process.env.VELQ_APP, join(dir, 'app'));
    writeFileSync(join(dir, 'app', 'deep-filter'), '#!/bin/sh\ncp "$6" "$5/in.wav"\nexec sleep 60\n');
    chmodSync(join(dir, 'app', 'deep-filter'), 0o755);
    execFileSync('ffmpeg', ['-nostdin', '-v', 'error', '-y', '-f', 'lavfi', '-i',
      'anoisesrc=duration=20:color=pink:sample_rate=44100:amplitude=0.3', join(dir, 'noisy.wav')]);
  });
  after(async () => {
    await app?.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  const jobFolders = () => (existsSync(root) ? readdirSync(root) : []);

  test('kill -9 during remove noise leaves its work folder, and the next start removes it', async () => {
    app = await AppSession.start({ app: exe, env: { TMPDIR: tmp } });
    const pid = pidOf(exe);
    const out = join(dir, 'out');
    // As the page starts a job; its answer never comes, the app dies first.
    await app.page(`bridge.invoke('run_job', a[0]).catch(() => {});`, {
      id: '6f1c2d4e-0b6c-4e3b-9a57-3f1c2d4e5f60', input: join(dir, 'noisy.wav'), outputDir: out,
      action: { kind: 'denoise', strength: 80 },
    });
    await app.waitFor(() => jobFolders().some((f) => existsSync(join(root, f, 'out', 'in.wav'))));
    const left = jobFolders();
    assert.equal(left.length, 1);
    assert.match(left[0], new RegExp(`^job-${pid}-\\d+-`));
    assert.equal(statSync(root).mode & 0o7777, 0o700, 'the root is private');
    assert.equal(statSync(join(root, left[0])).mode & 0o7777, 0o700);

    process.kill(pid, 'SIGKILL');
    await app.close();
    app = null;
    assert.ok(existsSync(join(root, left[0], 'in.wav')), 'the killed app left its work folder');

    app = await AppSession.start({ app: exe, env: { TMPDIR: tmp } });
    await app.waitFor(() => !existsSync(join(root, left[0])), { timeout: 10000 })
      .catch(() => assert.fail(`the next start left ${left[0]}: ${jobFolders().join(', ')}`));
    assert.deepEqual(jobFolders(), []);
    assert.equal(statSync(root).mode & 0o7777, 0o700);
    assert.deepEqual(existsSync(out) ? readdirSync(out) : [], [], 'no result of the killed job');
  });
});
