// Stops jobs at random moments, over and over, in the real window: 100 convert and enhance jobs
// stopped after their first progress event, and 20 stopped while the converter is still probing
// the file's length. Every stop must answer "Stopped" and leave no output, no child process and no
// open descriptor behind, and the next job must still work.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { AppSession } from './driver.mjs';
import { childrenOf, openDescriptorTargets, openDescriptors, pidOf, portableCopy } from './process-watch.mjs';

const SEED = Number(process.env.VELQ_STRESS_SEED ?? Date.now() % 100000);
// A small seeded generator: a failing run names its seed, and VELQ_STRESS_SEED replays it.
function random() {
  let s = SEED;
  return () => {
    s = (s * 1103515245 + 12345) % 2147483648;
    return s / 2147483648;
  };
}

// Runs one job and stops it `delay` ms after its first progress event (or after the call when
// `afterCall`; never when `delay` is null); gives {ok, value|error, ms}, ms being the time from the
// stop to the answer.
async function runAndStop(app, args, delay, { afterCall = false } = {}) {
  const r = await app.page(`
    const [args, delay, afterCall] = a;
    let seen;
    const firstEvent = new Promise((res) => { seen = res; });
    const off = await bridge.listen('job-progress', (m) => { if (m.payload.id === args.id) seen(); });
    const run = bridge.invoke('run_job', args).then((v) => ({ ok: true, value: v }), (e) => ({ ok: false, error: String(e) }));
    const first = afterCall ? 'call' : await Promise.race([firstEvent.then(() => 'event'), run.then(() => 'answer')]);
    let stoppedAt = null;
    if (first !== 'answer' && delay !== null) {
      await new Promise((res) => setTimeout(res, delay));
      stoppedAt = performance.now();
      await bridge.invoke('stop_job', { id: args.id });
    }
    const late = new Promise((res) => setTimeout(() => res({ ok: false, error: 'no answer within 10 s' }), 10000));
    const result = await Promise.race([run, late]);
    await bridge.unlisten('job-progress', off);
    result.ms = stoppedAt === null ? null : Math.round(performance.now() - stoppedAt);
    return result;`, args, delay, afterCall);
  if (!r.ok) throw new Error(r.error);
  return r.value;
}

describe('stopping jobs at random moments', { timeout: 600000 }, () => {
  let app;
  let dir;
  let appPid;
  let slowProbe;

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'velq-stress-'));
    // A copy of the program beside a converter that can be told to hang while probing: the app
    // takes the converter from its own folder first.
    const appDir = join(dir, 'app');
    const exe = portableCopy(process.env.VELQ_APP, appDir);
    const real = execFileSync('sh', ['-c', 'command -v ffmpeg'], { encoding: 'utf8' }).trim();
    slowProbe = join(dir, 'slow-probe');
    writeFileSync(join(appDir, 'velquarion-ffmpeg'), `#!/bin/sh
# Job runs carry -progress; the length probe does not. The probe hangs while ${slowProbe} exists.
for a in "$@"; do [ "$a" = -progress ] && exec ${real} "$@"; done
[ -e ${slowProbe} ] && exec sleep 30
exec ${real} "$@"
`);
    chmodSync(join(appDir, 'velquarion-ffmpeg'), 0o755);
    // Long and noisy, so that no encoder (FLAC of a pure tone takes well under the longest delay)
    // can finish a job before its stop arrives.
    execFileSync('ffmpeg', ['-nostdin', '-v', 'error', '-y', '-f', 'lavfi', '-i',
      'anoisesrc=duration=900:color=pink:sample_rate=44100:amplitude=0.3', join(dir, 'long.wav')]);
    execFileSync('ffmpeg', ['-nostdin', '-v', 'error', '-y', '-f', 'lavfi', '-i',
      'sine=frequency=440:sample_rate=44100:duration=2', join(dir, 'short.wav')]);
    app = await AppSession.start({ app: exe });
    appPid = pidOf(exe);
  });
  after(async () => {
    await app?.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  test(`every stop answers "Stopped" and leaves nothing behind (seed ${SEED})`, async () => {
    const next = random();
    const out = join(dir, 'out');
    mkdirSync(out);
    // One finished job first, so that threads and caches the app makes once are in the baseline.
    const warm = await runAndStop(app, { id: 'warm', input: join(dir, 'short.wav'), outputDir: join(dir, 'warm'),
      action: { kind: 'convert', format: 'mp3' } }, null);
    assert.equal(warm.ok, true, warm.error);
    const fdsBefore = openDescriptors(appPid);
    const targetsBefore = openDescriptorTargets(appPid);
    const childrenBefore = childrenOf(appPid);

    const slowAnswers = [];
    for (let i = 0; i < 100; i++) {
      const action = i % 2 ? { kind: 'enhance', target_lufs: -16 } : { kind: 'convert', format: i % 4 ? 'mp3' : 'flac' };
      const delay = Math.floor(next() * 400);
      const r = await runAndStop(app, { id: `stress-${i}`, input: join(dir, 'long.wav'), outputDir: out, action }, delay);
      const what = `job ${i} (${action.kind}, stopped ${delay} ms after its first event, seed ${SEED})`;
      assert.deepEqual([r.ok, r.error], [false, 'Stopped'], what);
      assert.deepEqual(readdirSync(out), [], `${what} left output`);
      if (r.ms > 2000) slowAnswers.push(`${i}: ${r.ms} ms`);
    }
    assert.deepEqual(slowAnswers, [], 'stops answered late');

    // Stops that land while the converter is still reading the file's length.
    writeFileSync(slowProbe, '');
    for (let i = 0; i < 20; i++) {
      const delay = 50 + Math.floor(next() * 250);
      const r = await runAndStop(app, { id: `probe-${i}`, input: join(dir, 'long.wav'), outputDir: out,
        action: { kind: i % 2 ? 'enhance' : 'convert', ...(i % 2 ? { target_lufs: -16 } : { format: 'mp3' }) } },
      delay, { afterCall: true });
      const what = `probe job ${i} (stopped ${delay} ms after the call, seed ${SEED})`;
      assert.deepEqual([r.ok, r.error], [false, 'Stopped'], what);
      assert.ok(r.ms < 3000, `${what} answered ${r.ms} ms after the stop`);
      assert.deepEqual(readdirSync(out), [], `${what} left output`);
    }
    rmSync(slowProbe);

    // Killed children are reaped (no zombies) and gone; descriptors come back to their level.
    await app.waitFor(() => childrenOf(appPid).length === childrenBefore.length, { timeout: 5000 }).catch(() => {});
    assert.deepEqual(childrenOf(appPid), childrenBefore, 'child processes left');
    let fdsAfter;
    await app.waitFor(() => Math.abs((fdsAfter = openDescriptors(appPid)) - fdsBefore) <= 2, { timeout: 5000 }).catch(() => {});
    assert.ok(Math.abs(fdsAfter - fdsBefore) <= 2,
      `open descriptors ${fdsBefore} before, ${fdsAfter} after; new: ${openDescriptorTargets(appPid).filter((t) => !targetsBefore.includes(t)).join(', ')}`);

    const done = await runAndStop(app, { id: 'after', input: join(dir, 'short.wav'), outputDir: join(dir, 'after'),
      action: { kind: 'convert', format: 'mp3' } }, null);
    assert.equal(done.ok, true, done.error);
    assert.ok(existsSync(done.value[0]), 'the following job wrote its file');
    assert.equal(dirname(done.value[0]), join(dir, 'after'));
  });
});
