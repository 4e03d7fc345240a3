// RNNoise (the WebAssembly build of @jitsi/rnnoise-wasm) as a noise-removal peer for
// bench/denoise_bench.py: node rnnoise.mjs IN.wav OUT.wav, 16-bit mono 48 kHz in and out.
// RNNoise takes frames of 480 samples in the 16-bit range; its output trails its input by 960
// samples, which are dropped here so that the output lines up with the input.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const FRAME = 480;
const DELAY = 960;

function readWav(file) {
  const b = fs.readFileSync(file);
  if (b.toString('ascii', 0, 4) !== 'RIFF' || b.toString('ascii', 8, 12) !== 'WAVE') throw new Error(`${file}: not a WAV file`);
  let fmt = null;
  for (let at = 12; at + 8 <= b.length;) {
    const id = b.toString('ascii', at, at + 4);
    const size = b.readUInt32LE(at + 4);
    if (id === 'fmt ') fmt = { channels: b.readUInt16LE(at + 10), rate: b.readUInt32LE(at + 12), bits: b.readUInt16LE(at + 22) };
    if (id === 'data') {
      if (!fmt || fmt.channels !== 1 || fmt.bits !== 16 || fmt.rate !== 48000) throw new Error(`${file}: expected 16-bit mono 48 kHz`);
      const n = Math.floor(Math.min(size, b.length - at - 8) / 2);
      const x = new Float32Array(n);
      for (let i = 0; i < n; i++) x[i] = b.readInt16LE(at + 8 + 2 * i);
      return x;
    }
    at += 8 + size + (size & 1);
  }
  throw new Error(`${file}: no data chunk`);
}

function writeWav(file, x) {
  const b = Buffer.alloc(44 + 2 * x.length);
  b.write('RIFF', 0, 'ascii');
  b.writeUInt32LE(36 + 2 * x.length, 4);
  b.write('WAVEfmt ', 8, 'ascii');
  b.writeUInt32LE(16, 16);
  b.writeUInt16LE(1, 20);
  b.writeUInt16LE(1, 22);
  b.writeUInt32LE(48000, 24);
  b.writeUInt32LE(96000, 28);
  b.writeUInt16LE(2, 32);
  b.writeUInt16LE(16, 34);
  b.write('data', 36, 'ascii');
  b.writeUInt32LE(2 * x.length, 40);
  for (let i = 0; i < x.length; i++) b.writeInt16LE(Math.max(-32768, Math.min(32767, Math.round(x[i]))), 44 + 2 * i);
  fs.writeFileSync(file, b);
}

// The package's single-file build is an ES module in a .js file of a package that does not say
// so: Node loads it from a copy named .mjs.
async function loadRnnoise() {
  const here = path.dirname(fileURLToPath(import.meta.url));
  const src = fs.readFileSync(path.join(here, 'node_modules/@jitsi/rnnoise-wasm/dist/rnnoise-sync.js'), 'utf8');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'rnnoise-'));
  const copy = path.join(dir, 'rnnoise-sync.mjs');
  fs.writeFileSync(copy, src);
  try {
    return (await import(pathToFileURL(copy).href)).default();
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

const [input, output] = process.argv.slice(2);
if (!input || !output) {
  console.error('usage: node rnnoise.mjs IN.wav OUT.wav');
  process.exit(2);
}
const x = readWav(input);
const m = await loadRnnoise();
const state = m._rnnoise_create(0);
const ptr = m._malloc(FRAME * 4);
const frames = Math.ceil((x.length + DELAY) / FRAME);
const y = new Float32Array(frames * FRAME);
const frame = new Float32Array(FRAME);
for (let f = 0; f < frames; f++) {
  frame.fill(0);
  frame.set(x.subarray(f * FRAME, Math.min(x.length, (f + 1) * FRAME)));
  m.HEAPF32.set(frame, ptr >> 2);
  m._rnnoise_process_frame(state, ptr, ptr);
  y.set(m.HEAPF32.subarray(ptr >> 2, (ptr >> 2) + FRAME), f * FRAME);
}
m._free(ptr);
m._rnnoise_destroy(state);
writeWav(output, y.subarray(DELAY, DELAY + x.length));
