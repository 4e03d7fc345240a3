// Bad input, table-driven, through the real window: every case gets its exact answer from
// run_job, read_audio or analyze_audio, without a hang, without changing any input file and
// without leaving output that looks like a result.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import {
  closeSync, constants, existsSync, mkdirSync, mkdtempSync, openSync, readdirSync, readFileSync, renameSync, rmSync, statSync,
  symlinkSync, truncateSync, writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, dirname, join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { AppSession } from './driver.mjs';
import { pidOf } from './process-watch.mjs';

const MiB = 1024 * 1024;

function ffmpeg(...args) {
  execFileSync('ffmpeg', ['-nostdin', '-v', 'error', '-y', ...args]);
}
function tone(path, seconds, rate = 44100) {
  ffmpeg('-f', 'lavfi', '-i', `sine=frequency=440:sample_rate=${rate}:duration=${seconds}`, path);
  return path;
}
function durationOf(path) {
  return Number(execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'format=duration', '-of', 'csv=p=0', path],
    { encoding: 'utf8' }).trim());
}
function checksum(path) {
  const st = statSync(path, { throwIfNoEntry: false });
  if (!st?.isFile()) return null;
  // The sparse 300 MiB file is read by its size only: its bytes are zeros whatever happens.
  if (st.size > 50 * MiB) return `size ${st.size}`;
  return createHash('sha256').update(readFileSync(path)).digest('hex');
}
// Every path below `root`, folders with a trailing "/", sorted.
function listTree(root, base = root) {
  const out = [];
  for (const entry of readdirSync(root, { withFileTypes: true })) {
    const p = join(root, entry.name);
    const rel = p.slice(base.length + 1);
    if (entry.isDirectory()) out.push(`${rel}/`, ...listTree(p, base));
    else out.push(rel);
  }
  return out.sort();
}

// Stands for a lone UTF-16 surrogate, which only the page can make (a path no file system holds).
const LONE = '@LONE_SURROGATE@';

// Calls a command from the page with a time limit; a binary answer comes back as its length.
async function call(app, cmd, args, seconds) {
  const r = await app.page(`
    const [cmd, raw, ms] = a;
    const args = raw === undefined ? raw : JSON.parse(JSON.stringify(raw).replaceAll(${JSON.stringify(LONE)}, '\\ud800'));
    const late = new Promise((res) => setTimeout(() => res({ ok: false, error: 'no answer within ' + ms / 1000 + ' s' }), ms));
    const run = bridge.invoke(cmd, args).then(
      (v) => ({ ok: true, value: v instanceof ArrayBuffer ? { bytes: v.byteLength } : v }),
      (e) => ({ ok: false, error: typeof e === 'string' ? e : String(e) }));
    return await Promise.race([run, late]);`, cmd, args, seconds * 1000);
  if (!r.ok) throw new Error(r.error);
  return r.value;
}

describe('bad input', { timeout: 300000 }, () => {
  let app;
  let dir;
  let inDir;
  let outRoot;
  let roDir;
  let f; // fixture paths by name
  let sums;
  const allowedOutputs = new Set();

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'velq-bad-'));
    inDir = join(dir, 'in');
    outRoot = join(dir, 'out');
    mkdirSync(inDir);
    mkdirSync(outRoot);
    const p = (name) => join(inDir, name);
    f = {
      good: tone(p('good.wav'), 2),
      empty: p('empty.mp3'),
      text: p('text.mp3'),
      mp3Cut: p('cut-short.mp3'),
      wavCut: p('cut-short.wav'),
      folder: p('take.wav'),
      fifo: p('fifo.wav'),
      zero: p('zero.wav'),
      dangling: p('gone.wav'),
      missing: p('missing.mp3'),
      spoof: p('talk\n  Duration: 00:00:01.00, start: 0.000000\n.wav'),
      longName: p(`${'n'.repeat(251)}.wav`),
      tooLong: p(`${'n'.repeat(252)}.flac`),
      big: p('big.wav'),
      vanishing: p('vanishing.wav'),
      notes: p('notes.txt'),
    };
    writeFileSync(f.empty, '');
    writeFileSync(f.text, 'This is a text file, not a song.\n');
    // An MP3 cut off in its second frame, and a WAV whose header promises 2 s but holds 0.25 s.
    const mp3 = tone(join(dir, 'whole.mp3'), 2);
    writeFileSync(f.mp3Cut, readFileSync(mp3).subarray(0, 700));
    rmSync(mp3);
    const wav = readFileSync(tone(join(dir, 'whole.wav'), 2));
    writeFileSync(f.wavCut, wav.subarray(0, 44 + 44100 * 2 / 4));
    rmSync(join(dir, 'whole.wav'));
    mkdirSync(f.folder);
    execFileSync('mkfifo', [f.fifo]);
    symlinkSync('/dev/zero', f.zero);
    symlinkSync(join(inDir, 'no-such-target.wav'), f.dangling);
    renameSync(tone(join(dir, 'spoof.wav'), 5), f.spoof); // the converter will not write such a name
    tone(f.longName, 1);
    writeFileSync(f.big, '');
    truncateSync(f.big, 300 * MiB + 1);
    tone(f.vanishing, 60);
    writeFileSync(f.notes, 'notes');
    // An output folder nothing may be written into, also for root (which ignores modes).
    roDir = join(dir, 'read-only');
    mkdirSync(roDir);
    if (process.getuid() === 0) execFileSync('chattr', ['+i', roDir]);
    else execFileSync('chmod', ['555', roDir]);

    sums = Object.fromEntries(readdirSync(inDir).map((n) => [n, checksum(join(inDir, n))]));
    app = await AppSession.start();
  });

  after(async () => {
    await app?.close();
    // Readers left blocked on the FIFO (a converter the app left behind) get an end of file.
    for (let i = 0; f && i < 5; i++) {
      try {
        closeSync(openSync(f.fifo, constants.O_WRONLY | constants.O_NONBLOCK));
      } catch {
        /* nobody is reading */
      }
      await new Promise((r) => setTimeout(r, 100));
    }
    if (roDir) execFileSync('sh', ['-c', `chattr -i '${roDir}' 2>/dev/null; chmod 755 '${roDir}'`]);
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  const invalid = (cmd, key, detail) => `invalid args \`${key}\` for command \`${cmd}\`: ${detail}`;
  const notFound = 'Input file does not exist';
  const noLength = 'Could not read the file length';
  const job = (id, input, action, extra = {}) => ({ id, input, outputDir: join(outRoot, id), action, ...extra });
  const convert = { kind: 'convert', format: 'mp3' };

  // Each row: what is called, and what must come back: `error` (a text or a pattern), or `ok` with
  // a check of the value. Rows marked `special` may hang when special files are not refused.
  const rows = () => [
    // read_audio
    ['read_audio', 'an empty file', { path: f.empty }, { ok: (v) => assert.deepEqual(v, { bytes: 0 }) }],
    ['read_audio', 'a text file named .mp3 (only the name is checked)', { path: f.text }, { ok: (v) => assert.deepEqual(v, { bytes: 33 }) }],
    ['read_audio', 'a name that is not audio', { path: f.notes }, { error: 'Not an audio file' }],
    ['read_audio', 'a folder named like audio', { path: f.folder }, { error: 'Cannot read file: Is a directory (os error 21)' }],
    ['read_audio', 'a dangling link', { path: f.dangling }, { error: 'Cannot read file: No such file or directory (os error 2)' }],
    ['read_audio', 'a name longer than the system allows', { path: f.tooLong }, { error: 'Cannot read file: File name too long (os error 36)' }],
    ['read_audio', 'a file of 300 MiB and one byte', { path: f.big }, { error: 'Too big to load at once' }],
    ['read_audio', 'a name that is not Unicode', { path: join(inDir, `song${LONE}.wav`) },
      { error: 'The arguments of read_audio are not valid JSON' }],
    ['read_audio', 'a path that is a number', { path: 7 }, { error: invalid('read_audio', 'path', 'invalid type: integer `7`, expected a string') }],
    ['read_audio', 'no path', {}, { error: invalid('read_audio', 'path', 'command read_audio missing required key path') }],
    ['read_audio', 'a FIFO', { path: f.fifo }, { error: /^Cannot read file: /, special: true }],
    ['read_audio', 'a link to /dev/zero', { path: f.zero }, { error: /^Cannot read file: /, special: true, last: true }],
    // analyze_audio
    ['analyze_audio', 'an empty file', { path: f.empty }, { error: noLength }],
    ['analyze_audio', 'a text file named .mp3', { path: f.text }, { error: noLength }],
    ['analyze_audio', 'a folder named like audio', { path: f.folder }, { error: noLength }],
    ['analyze_audio', 'a missing file', { path: f.missing }, { error: noLength }],
    ['analyze_audio', 'a WAV cut short', { path: f.wavCut }, { ok: (v) => assert.ok(v.steps > 0 && v.duration > 0, JSON.stringify(v.duration)) }],
    ['analyze_audio', 'a name holding a "Duration:" line', { path: f.spoof },
      { ok: (v) => assert.ok(Math.abs(v.duration - 5) < 0.01, `duration ${v.duration}`) }],
    ['analyze_audio', 'a name that is not Unicode', { path: join(inDir, `song${LONE}.wav`) },
      { error: 'The arguments of analyze_audio are not valid JSON' }],
    ['analyze_audio', 'a path that is a list', { path: [] }, { error: invalid('analyze_audio', 'path', 'invalid type: sequence, expected a string') }],
    ['analyze_audio', 'a FIFO', { path: f.fifo }, { error: noLength, special: true }],
    ['analyze_audio', 'a link to /dev/zero', { path: f.zero }, { error: noLength, special: true }],
    // run_job: inputs
    ['run_job', 'an empty file', job('empty', f.empty, convert), { error: /^ffmpeg failed: .*empty\.mp3: (Invalid argument|Invalid data found when processing input)$/s }],
    ['run_job', 'a text file named .mp3', job('text', f.text, convert), { error: /^ffmpeg failed: .*text\.mp3: (Invalid argument|Invalid data found when processing input)$/s }],
    ['run_job', 'an MP3 cut short', job('mp3-cut', f.mp3Cut, { kind: 'convert', format: 'wav' }), { ok: (v) => assert.ok(durationOf(v[0]) > 0) }],
    ['run_job', 'a WAV cut short', job('wav-cut', f.wavCut, { kind: 'enhance', target_lufs: -16 }),
      { ok: (v) => assert.ok(Math.abs(durationOf(v[0]) - 0.25) < 0.05, `${durationOf(v[0])} s`) }],
    ['run_job', 'a folder named like audio', job('folder', f.folder, convert), { error: notFound }],
    ['run_job', 'a dangling link', job('dangling', f.dangling, convert), { error: notFound }],
    ['run_job', 'a missing file', job('missing', f.missing, { kind: 'cut', start: 0 }), { error: notFound }],
    ['run_job', 'a name longer than the system allows', job('too-long', f.tooLong, convert), { error: notFound }],
    ['run_job', 'a name that is not Unicode', job('lone', join(inDir, `song${LONE}.wav`), convert),
      { error: 'The arguments of run_job are not valid JSON' }],
    // The stem gives way so that the name with its suffix fits the file system's 255 bytes.
    ['run_job', 'a name whose output name would be too long', job('long-name', f.longName, { kind: 'cut', start: 0.5 }),
      { ok: (v) => assert.equal(basename(v[0]), `${'n'.repeat(251 - '-cut'.length)}-cut.wav`) }],
    ['run_job', 'a name holding a "Duration:" line', job('spoof', f.spoof, { kind: 'cut', start: 1, end: 4 }),
      { ok: (v) => assert.ok(Math.abs(durationOf(v[0]) - 3) < 0.05) }],
    ['run_job', 'a file deleted while it is converted', job('vanishing', f.vanishing, convert),
      { deleteWhileRunning: f.vanishing, ok: (v) => assert.ok(Math.abs(durationOf(v[0]) - 60) < 0.1) }],
    ['run_job', 'a FIFO', job('fifo', f.fifo, convert), { error: notFound, special: true }],
    ['run_job', 'a link to /dev/zero', job('zero', f.zero, convert), { error: notFound, special: true }],
    // run_job: output folders
    ['run_job', 'a read-only output folder', { ...job('ro', f.good, convert), outputDir: roDir },
      { error: /^Cannot save output: (Permission denied \(os error 13\)|Operation not permitted \(os error 1\))$/ }],
    ['run_job', 'a missing folder inside a read-only one', { ...job('ro-sub', f.good, convert), outputDir: join(roDir, 'sub') },
      { error: /^Cannot create output folder: (Permission denied \(os error 13\)|Operation not permitted \(os error 1\))$/ }],
    ['run_job', 'an output folder below a file', { ...job('below-file', f.good, convert), outputDir: join(f.notes, 'sub') },
      { error: 'Cannot create output folder: Not a directory (os error 20)' }],
    ['run_job', 'a relative output folder', { ...job('relative', f.good, convert), outputDir: '-dash' },
      { error: 'Cannot use output folder "-dash": it must be a full path' }],
    ['run_job', 'a missing output folder (made)', { ...job('made', f.good, convert), outputDir: join(outRoot, 'made', 'a', 'b') },
      { ok: (v) => assert.equal(dirname(v[0]), join(outRoot, 'made', 'a', 'b')) }],
    // run_job: ids, patterns, formats, actions
    ['run_job', 'an id that is a number', { ...job('id-number', f.good, convert), id: 7 },
      { error: invalid('run_job', 'id', 'invalid type: integer `7`, expected a string') }],
    ['run_job', 'a denoise id that climbs out of the work folder', { ...job('id-dotdot', f.good, { kind: 'denoise', strength: 50 }), id: '../escape' },
      { error: 'Bad job id: it must be a single folder name' }],
    ['run_job', 'an empty denoise id', { ...job('id-empty', f.good, { kind: 'denoise', strength: 50 }), id: '' },
      { error: 'Bad job id: it must be a single folder name' }],
    ['run_job', 'a pattern that is a number', job('pattern-number', f.good, convert, { namePattern: 7 }),
      { error: invalid('run_job', 'namePattern', 'invalid type: integer `7`, expected a string') }],
    ['run_job', 'a pattern with folders in it', job('pattern-path', f.good, convert, { namePattern: '../../escape-{name}' }),
      { ok: (v) => assert.equal(dirname(v[0]), join(outRoot, 'pattern-path')) }],
    ['run_job', 'a format holding a path', job('format-path', f.good, { kind: 'convert', format: 'mp3/../../x' }),
      { error: 'Cannot convert to "mp3/../../x": not a file format' }],
    ['run_job', 'an empty format', job('format-empty', f.good, { kind: 'convert', format: '' }),
      { error: 'Cannot convert to "": not a file format' }],
    ['run_job', 'an unknown format', job('format-unknown', f.good, { kind: 'convert', format: 'nosuchformat' }),
      { error: /^ffmpeg failed: .*Unable to find a suitable output format/s }],
    ['run_job', 'a bitrate the encoder refuses', job('bitrate', f.good, { kind: 'convert', format: 'mp3', bitrate: 'loud' }),
      { error: /^ffmpeg failed: /s }],
    ['run_job', 'an action of unknown kind', job('kind', f.good, { kind: 'Cut', start: 1 }),
      { error: invalid('run_job', 'action', 'unknown variant `Cut`, expected one of `denoise`, `convert`, `cut`, `split`, `enhance`') }],
    ['run_job', 'no action', { id: 'no-action', input: f.good, outputDir: join(outRoot, 'no-action') },
      { error: invalid('run_job', 'action', 'command run_job missing required key action') }],
  ];

  // Runs the rows on `session`; gives the list of failures and whether a call got no answer.
  async function runRows(session, table) {
    const failures = [];
    let hung = false;
    for (const [cmd, what, args, expect] of table) {
      let r;
      try {
        r = expect.deleteWhileRunning ? await runDeleting(session, args, expect.deleteWhileRunning)
          : await call(session, cmd, args, expect.special ? 5 : 30);
      } catch (e) {
        r = { ok: false, error: `test driver: ${e.message}` };
      }
      if (!r.ok && r.error.startsWith('no answer within')) hung = true;
      try {
        if (expect.ok) {
          assert.equal(r.ok, true, r.error);
          expect.ok(r.value);
          if (cmd === 'run_job') for (const p of r.value) allowedOutputs.add(p);
        } else {
          assert.equal(r.ok, false, `succeeded with ${JSON.stringify(r.value)}`);
          if (typeof expect.error === 'string') assert.equal(r.error, expect.error);
          else assert.match(r.error, expect.error, JSON.stringify(r.error));
        }
      } catch (e) {
        failures.push(`${cmd}: ${what}: ${e.message}`);
      }
    }
    return { failures, hung };
  }

  test('each bad input gets its exact answer', async () => {
    const table = rows().filter((row) => !row[3].special);
    const { failures } = await runRows(app, table);
    assert.deepEqual(failures, []);
  });

  test('special files are refused at once', async () => {
    // A fresh window of its own: should a read of /dev/zero not be refused, this app is ended
    // at once instead of growing while the other cases run. Links to /dev/zero come last.
    await app.close();
    app = await AppSession.start();
    const pid = pidOf(process.env.VELQ_APP);
    const table = rows().filter((row) => row[3].special).sort((x, y) => Number(!!x[3].last) - Number(!!y[3].last));
    const { failures, hung } = await runRows(app, table);
    if (hung) process.kill(pid, 'SIGKILL');
    assert.deepEqual(failures, []);
  });

  test('no input changed and no stray output appeared', () => {
    // The deleted one is gone on purpose.
    const now = Object.fromEntries(readdirSync(inDir).map((n) => [n, checksum(join(inDir, n))]));
    const expected = { ...sums };
    delete expected['vanishing.wav'];
    assert.deepEqual(now, expected);
    // The only files under the output folders are the answers of the jobs that succeeded.
    const files = listTree(outRoot).filter((p) => !p.endsWith('/')).map((p) => join(outRoot, p));
    assert.deepEqual(files.sort(), [...allowedOutputs].filter((p) => p.startsWith(outRoot)).sort());
    assert.deepEqual(readdirSync(roDir), []);
    assert.deepEqual(readdirSync(dir).sort(), ['in', 'out', 'read-only']);
    assert.ok(!existsSync('-dash'), 'a relative output folder was made in the working folder');
    const work = join(process.env.TMPDIR || tmpdir(), `velquarion-${process.getuid()}`);
    assert.ok(!existsSync(join(work, 'escape')), 'a work folder beside the work root');
  });

  // Starts the job, deletes its input once the converter has it open (a percent above 0), waits.
  async function runDeleting(session, args, path) {
    const started = await session.page(`
      const args = a[0];
      let seen;
      const first = new Promise((res) => { seen = res; });
      const off = await bridge.listen('job-progress', (m) => { if (m.payload.id === args.id && m.payload.percent > 0) seen(); });
      window.__badInputRun = bridge.invoke('run_job', args).then((v) => ({ ok: true, value: v }), (e) => ({ ok: false, error: String(e) }));
      await Promise.race([first, window.__badInputRun]);
      await bridge.unlisten('job-progress', off);
      return true;`, args);
    if (!started.ok) throw new Error(started.error);
    rmSync(path);
    const r = await session.page('return await window.__badInputRun;');
    if (!r.ok) throw new Error(r.error);
    return r.value;
  }
});
