// The back end's commands driven from the page through the real window, on real audio files.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { AppSession } from './driver.mjs';

function tone(path, seconds, extra = []) {
  execFileSync('ffmpeg', ['-nostdin', '-v', 'error', '-y', '-f', 'lavfi', '-i',
    `sine=frequency=440:sample_rate=44100:duration=${seconds}`, ...extra, path]);
  return path;
}

function durationOf(path) {
  return Number(execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'format=duration', '-of', 'csv=p=0', path],
    { encoding: 'utf8' }).trim());
}

// Runs a job in the page, collecting its job-progress events; resolves {ok, value|error, events}.
async function runJob(app, args, { stopAfterMs } = {}) {
  const r = await app.page(`
    const [args, stopAfter] = a;
    const events = [];
    const off = await bridge.listen('job-progress', (m) => { if (m.payload.id === args.id) events.push(m.payload); });
    if (stopAfter != null) setTimeout(() => bridge.invoke('stop_job', { id: args.id }), stopAfter);
    let result;
    try { result = { ok: true, value: await bridge.invoke('run_job', args) }; }
    catch (e) { result = { ok: false, error: e }; }
    await bridge.unlisten('job-progress', off);
    result.events = events;
    result.keys = events.length ? Object.keys(events[0]) : [];
    return result;`, args, stopAfterMs ?? null);
  if (!r.ok) throw new Error(r.error);
  return r.value;
}

describe('back-end commands through the window', () => {
  let app;
  let dir;

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'velq-backend-'));
    app = await AppSession.start();
  });
  after(async () => {
    await app?.close();
    rmSync(dir, { recursive: true, force: true });
  });

  test('check_tools, is_audio_file and stop_job answer their exact JSON', async () => {
    const beside = join(dirname(process.env.VELQ_APP), 'velquarion-ffmpeg');
    const ffmpeg = [beside, '/opt/homebrew/bin/ffmpeg', '/usr/local/bin/ffmpeg', '/usr/bin/ffmpeg']
      .find((p) => existsSync(p) && statSync(p).isFile());
    // Member order is checked in the page: WebDriver's own serialisation may reorder keys.
    const tools = await app.page(`const t = await bridge.invoke('check_tools'); return [Object.keys(t), t];`);
    assert.deepEqual(tools.value, [['deep_filter', 'ffmpeg'], { deep_filter: true, ffmpeg }]);
    assert.deepEqual(await app.invoke('is_audio_file', { path: '/music/LOUD.MP3' }), { ok: true, value: true });
    assert.deepEqual(await app.invoke('is_audio_file', { path: '/music/notes.txt' }), { ok: true, value: false });
    assert.deepEqual(await app.invoke('is_audio_file', { path: 5 }), {
      ok: false,
      error: 'invalid args `path` for command `is_audio_file`: invalid type: integer `5`, expected a string',
    });
    assert.deepEqual(await app.invoke('stop_job', { id: 'no-such-job' }), { ok: true, value: null });
  });

  test('converts a file with progress events and names the result free', async () => {
    const input = tone(join(dir, 'song.wav'), 6);
    const out = join(dir, 'out');
    const r = await runJob(app, {
      id: 'convert-1', input, outputDir: out, namePattern: null, action: { kind: 'convert', format: 'mp3' },
    });
    assert.equal(r.ok, true, r.error);
    assert.equal(r.value.length, 1);
    assert.equal(dirname(r.value[0]), out);
    assert.match(r.value[0], /\.mp3$/);
    assert.ok(Math.abs(durationOf(r.value[0]) - 6) < 0.2);
    assert.ok(r.events.length >= 2, JSON.stringify(r.events));
    assert.deepEqual(r.keys, ['id', 'step', 'percent']);
    assert.deepEqual(r.events[0], { id: 'convert-1', step: 'Converting', percent: 0 });
    for (const e of r.events) assert.ok(Number.isInteger(e.percent) && e.percent >= 0 && e.percent <= 100);

    // The same again lands beside the first under a free name.
    const again = await runJob(app, {
      id: 'convert-2', input, outputDir: out, action: { kind: 'convert', format: 'mp3' },
    });
    assert.equal(again.ok, true, again.error);
    assert.notEqual(again.value[0], r.value[0]);
  });

  test('a stop during a run answers "Stopped" and leaves no partial output', async () => {
    const input = tone(join(dir, 'long.wav'), 600, ['-ac', '2']);
    const out = join(dir, 'stopped');
    const r = await runJob(app, {
      id: 'stop-1', input, outputDir: out, action: { kind: 'enhance', target_lufs: -16 },
    }, { stopAfterMs: 700 });
    assert.deepEqual([r.ok, r.error], [false, 'Stopped']);
    assert.deepEqual(existsSync(out) ? readdirSync(out) : [], []);
  });

  test('cuts and splits', async () => {
    const input = tone(join(dir, 'clip.flac'), 4);
    const cut = await runJob(app, {
      id: 'cut-1', input, outputDir: join(dir, 'cut'), action: { kind: 'cut', start: 1, end: 2.5 },
    });
    assert.equal(cut.ok, true, cut.error);
    assert.ok(Math.abs(durationOf(cut.value[0]) - 1.5) < 0.1);
    assert.equal(cut.events[0].step, 'Cutting');

    const split = await runJob(app, {
      id: 'split-1', input, outputDir: join(dir, 'split'), action: { kind: 'split', points: [3, 1] },
    });
    assert.equal(split.ok, true, split.error);
    assert.equal(split.value.length, 3);
    const lengths = split.value.map(durationOf);
    assert.ok(Math.abs(lengths[0] - 1) < 0.1 && Math.abs(lengths[1] - 2) < 0.1 && Math.abs(lengths[2] - 1) < 0.1,
      lengths.join());
    assert.deepEqual([...new Set(split.events.map((e) => e.step))],
      ['Writing part 1 of 3', 'Writing part 2 of 3', 'Writing part 3 of 3']);
  });

  test('removes noise into a "clean" file and leaves no work folder', async () => {
    const input = join(dir, 'noisy.wav');
    execFileSync('ffmpeg', ['-nostdin', '-v', 'error', '-y', '-f', 'lavfi', '-i',
      'sine=frequency=300:duration=3', '-f', 'lavfi', '-i', 'anoisesrc=color=white:amplitude=0.05:duration=3',
      '-filter_complex', 'amix=inputs=2:duration=shortest', input]);
    const r = await runJob(app, {
      id: 'denoise-1', input, outputDir: join(dir, 'clean'), action: { kind: 'denoise', strength: 80 },
    });
    assert.equal(r.ok, true, r.error);
    assert.match(r.value[0], /clean/);
    assert.ok(Math.abs(durationOf(r.value[0]) - 3) < 0.1);
    assert.deepEqual([...new Set(r.events.map((e) => e.step))], ['Preparing audio', 'Removing noise', 'Saving']);
    assert.equal(existsSync(join(process.env.TMPDIR || tmpdir(), 'velquarion', 'denoise-1')), false);
  });

  test('read_audio hands back the raw bytes', async () => {
    const input = tone(join(dir, 'bytes.wav'), 1);
    const r = await app.page(`
      const buf = await bridge.invoke('read_audio', { path: a[0] });
      const head = String.fromCharCode(...new Uint8Array(buf.slice(0, 4)));
      return [buf instanceof ArrayBuffer, buf.byteLength, head];`, input);
    assert.deepEqual(r.value, [true, statSync(input).size, 'RIFF']);
    assert.deepEqual(await app.invoke('read_audio', { path: join(dir, 'notes.txt') }),
      { ok: false, error: 'Not an audio file' });
  });

  test('analyze_audio answers the analysis of a file', async () => {
    const input = tone(join(dir, 'analyze.wav'), 2);
    const keys = await app.page(`return Object.keys(await bridge.invoke('analyze_audio', { path: a[0] }));`, input);
    assert.deepEqual(keys.value, ['duration', 'steps', 'bins', 'step_seconds', 'spectrogram', 'peaks']);
    const r = await app.invoke('analyze_audio', { path: input });
    assert.equal(r.ok, true, r.error);
    assert.equal(r.value.bins, 128);
    assert.equal(r.value.peaks.length, r.value.steps);
    assert.equal(Buffer.from(r.value.spectrogram, 'base64').length, r.value.steps * 128);
    assert.ok(Math.abs(r.value.duration - 2) < 0.01);
  });
});
