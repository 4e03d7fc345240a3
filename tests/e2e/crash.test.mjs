// Results appear whole under their names or not at all: a kill -9 of the app mid-job leaves no file
// under a result's name and nothing visible, and the next start removes the hidden leftovers; two
// app instances writing same-named results into one folder both keep theirs; a dangling link at
// the result's name is not written through; a folder removed mid-job fails the job.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, symlinkSync,
  writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { AppSession } from './driver.mjs';
import { pidOf, portableCopy } from './process-watch.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function tone(path, seconds) {
  execFileSync('ffmpeg', ['-nostdin', '-v', 'error', '-y', '-f', 'lavfi', '-i',
    `sine=frequency=440:sample_rate=44100:duration=${seconds}`, path]);
  return path;
}

function durationOf(path) {
  return Number(execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'format=duration', '-of', 'csv=p=0', path],
    { encoding: 'utf8' }).trim());
}

const hidden = (dir) => readdirSync(dir).filter((n) => n.startsWith('.'));
const visible = (dir) => readdirSync(dir).filter((n) => !n.startsWith('.'));
// The files being written in the hidden staging folders of `dir`.
function staged(dir) {
  if (!existsSync(dir)) return [];
  return hidden(dir).flatMap((h) => readdirSync(join(dir, h)).map((f) => join(dir, h, f)));
}

// Starts a job in the page as the page does, without waiting for its answer; the answer lands in
// window.__answers[id].
function startJob(app, args) {
  return app.page(`window.__answers = window.__answers || {};
    bridge.invoke('run_job', a[0]).then((v) => { window.__answers[a[0].id] = { ok: true, value: v }; },
      (e) => { window.__answers[a[0].id] = { ok: false, error: String(e) }; });
    return true;`, args);
}
async function answerOf(app, id) {
  return app.waitFor(async () => (await app.execute(`return (window.__answers || {})[arguments[0]] || null;`, [id])),
    { timeout: 60000 });
}

// Whether a process whose command line matches `pattern` is alive (not merely a zombie that no
// one has reaped yet).
function running(pattern) {
  let pids = [];
  try {
    pids = execFileSync('pgrep', ['-f', pattern], { encoding: 'utf8' }).trim().split('\n');
  } catch {
    return false;
  }
  return pids.some((pid) => {
    try {
      return !readFileSync(`/proc/${pid}/stat`, 'utf8').replace(/^.*\) /, '').startsWith('Z');
    } catch {
      return false;
    }
  });
}

describe('results written whole', { timeout: 300000 }, () => {
  let dir;
  let exe;

  before(() => {
    dir = mkdtempSync(join(tmpdir(), 'velq-crash-'));
    // A copy of the app beside a converter that reads job inputs at their own pace (-re), so that a
    // job takes as long as its audio and can be caught mid-write; the app prefers that converter.
    exe = portableCopy(process.env.VELQ_APP, join(dir, 'app'));
    const real = execFileSync('sh', ['-c', 'command -v ffmpeg'], { encoding: 'utf8' }).trim();
    writeFileSync(join(dir, 'app', 'velquarion-ffmpeg'), `#!/bin/sh
for a in "$@"; do [ "$a" = -progress ] && exec ${real} -re "$@"; done
exec ${real} "$@"
`);
    chmodSync(join(dir, 'app', 'velquarion-ffmpeg'), 0o755);
  });
  after(() => rmSync(dir, { recursive: true, force: true }));

  test('kill -9 during a convert, a split and a noise removal leaves nothing visible; the next start tidies',
    async () => {
      const home = join(dir, 'home');
      mkdirSync(home);
      const long = tone(join(dir, 'long.wav'), 30);
      const voice = tone(join(dir, 'voice.mp3'), 8);
      const outs = { convert: join(dir, 'out-convert'), split: join(dir, 'out-split'), denoise: join(dir, 'out-denoise') };
      const jobs = [
        { id: 'convert', input: long, outputDir: outs.convert, action: { kind: 'convert', format: 'mp3' } },
        { id: 'split', input: long, outputDir: outs.split, action: { kind: 'split', points: [2, 25] } },
        { id: 'denoise', input: voice, outputDir: outs.denoise, action: { kind: 'denoise', strength: 50 } },
      ];
      let app = await AppSession.start({ home, app: exe });
      try {
        for (const job of jobs) await startJob(app, job);
        // Every job is writing its result: the split is past its first part, the noise removal saving.
        await app.waitFor(() => staged(outs.convert).length === 1 && staged(outs.split).length === 2 &&
          staged(outs.denoise).length === 1, { timeout: 60000 });
        // Past the encoder's first buffers.
        await app.waitFor(() => staged(outs.convert).every((f) => statSync(f).size > 0), { timeout: 20000 });
        process.kill(pidOf(exe), 'SIGKILL');
      } finally {
        await app.close();
      }
      for (const [kind, out] of Object.entries(outs)) {
        assert.deepEqual(visible(out), [], `${kind}: a visible file after the kill`);
        assert.equal(hidden(out).length, 1, `${kind}: its hidden folder`);
      }
      // The converters died with the app.
      for (let i = 0; i < 50 && running(`-re .*${dir}/out-`); i++) await sleep(100);
      assert.equal(running(`-re .*${dir}/out-`), false, 'a converter outlived the app');
      const records = readdirSync(join(home, 'data')).map((d) => join(home, 'data', d, 'partial-outputs'))
        .find((d) => existsSync(d));
      assert.ok(records, 'the app keeps records of its partial results');
      assert.equal(readdirSync(records).length, 3);

      app = await AppSession.start({ home, app: exe });
      try {
        await app.waitFor(() => Object.values(outs).every((o) => readdirSync(o).length === 0), { timeout: 10000 });
        assert.deepEqual(readdirSync(records), []);
      } finally {
        await app.close();
      }
    });

  test('two app instances converting same-named inputs into one folder keep both results', async () => {
    const a = join(dir, 'a');
    const b = join(dir, 'b');
    mkdirSync(a);
    mkdirSync(b);
    tone(join(a, 'take.wav'), 6);
    tone(join(b, 'take.wav'), 3);
    const out = join(dir, 'shared');
    const first = await AppSession.start({ app: exe });
    const second = await AppSession.start({ app: exe });
    try {
      await startJob(first, { id: 'one', input: join(a, 'take.wav'), outputDir: out, action: { kind: 'convert', format: 'mp3' } });
      await startJob(second, { id: 'two', input: join(b, 'take.wav'), outputDir: out, action: { kind: 'convert', format: 'mp3' } });
      const one = await answerOf(first, 'one');
      const two = await answerOf(second, 'two');
      assert.equal(one.ok, true, one.error);
      assert.equal(two.ok, true, two.error);
      // The shorter one finished first and took the plain name.
      assert.deepEqual([two.value, one.value], [[join(out, 'take.mp3')], [join(out, 'take-2.mp3')]]);
      assert.ok(Math.abs(durationOf(one.value[0]) - 6) < 0.1, `${durationOf(one.value[0])}`);
      assert.ok(Math.abs(durationOf(two.value[0]) - 3) < 0.1, `${durationOf(two.value[0])}`);
      assert.deepEqual(readdirSync(out).sort(), ['take-2.mp3', 'take.mp3']);
    } finally {
      await first.close();
      await second.close();
    }
  });

  test('a dangling link at the name is not written through; a folder removed mid-job fails the job', async () => {
    const app = await AppSession.start({ app: exe });
    try {
      const out = join(dir, 'linked');
      mkdirSync(out);
      symlinkSync(join(dir, 'elsewhere.mp3'), join(out, 'short.mp3'));
      await startJob(app, { id: 'link', input: tone(join(dir, 'short.wav'), 1), outputDir: out,
        action: { kind: 'convert', format: 'mp3' } });
      const linked = await answerOf(app, 'link');
      assert.deepEqual(linked, { ok: true, value: [join(out, 'short-2.mp3')] });
      assert.equal(existsSync(join(dir, 'elsewhere.mp3')), false, 'written through the link');
      assert.ok(Math.abs(durationOf(join(out, 'short-2.mp3')) - 1) < 0.1);

      const gone = join(dir, 'gone');
      await startJob(app, { id: 'gone', input: tone(join(dir, 'mid.wav'), 4), outputDir: gone,
        action: { kind: 'convert', format: 'mp3' } });
      await app.waitFor(() => staged(gone).length === 1);
      rmSync(gone, { recursive: true });
      const answer = await answerOf(app, 'gone');
      assert.deepEqual(answer, { ok: false, error: 'Cannot save output: the output folder was moved or removed during the job' });
      assert.equal(existsSync(gone), false);
    } finally {
      await app.close();
    }
  });
});
