#!/usr/bin/env python3
"""Noise-removal benchmark: espeak-ng speech mixed with generated noises at 0, 5 and 10 dB SNR.

Prints the mean SI-SDR improvement per noise type and the real-time factor of deep-filter
next to ffmpeg's afftdn and anlmdn and sox's noisered (given a profile of the noise-only lead-in).
Standard library only; the tools are run as programs.
"""
import argparse
import array
import math
import operator
import os
import random
import shutil
import subprocess
import sys
import time
import wave

RATE = 48000
LEAD_IN = 1.0   # seconds of noise before the speech (sox's noise profile is taken from it)
TAIL = 0.3
SNRS = (0, 5, 10)

SENTENCES = [
    ("en-us", "The birch canoe slid on the smooth planks, and the boat drifted away."),
    ("en-gb+f3", "Glue the sheet to the dark blue background before the paint dries."),
    ("en-us+m3", "It is easy to tell the depth of a well when you drop a stone into it."),
    ("en-gb-x-rp+f2", "These days a chicken leg is a rare dish on the table at home."),
    ("en-us+f4", "Rice is often served in round bowls with a spoon and a small cup of tea."),
    ("en-gb-scotland", "The juice of lemons makes fine punch on a hot summer afternoon."),
]
BABBLE = [
    ("en-us+m1", "Four hours of steady work faced us after the meeting ended late."),
    ("en-gb+f1", "A large size in stockings is hard to sell in the corner shop."),
    ("en-us+f2", "The boy was there when the sun rose over the quiet harbour town."),
    ("en-gb+m4", "A rod is used to catch pink salmon in the cold northern rivers."),
    ("en-us+m2", "The source of the huge river is the clear spring high in the hills."),
    ("en-gb+f4", "Kick the ball straight and follow through with the left foot."),
]
NOISES = ("white", "pink", "brown", "hum", "fan", "babble")


def run(cmd, **kw):
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, **kw)


def read_wav(path):
    with wave.open(path, "rb") as w:
        if w.getsampwidth() != 2 or w.getnchannels() != 1:
            raise SystemExit(f"{path}: expected 16-bit mono")
        a = array.array("h")
        a.frombytes(w.readframes(w.getnframes()))
        if sys.byteorder == "big":
            a.byteswap()
    return [x / 32768.0 for x in a]


def write_wav(path, samples):
    a = array.array("h", (max(-32768, min(32767, int(round(x * 32768.0)))) for x in samples))
    if sys.byteorder == "big":
        a.byteswap()
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(a.tobytes())


def speak(voice, text, out, tmp):
    raw = os.path.join(tmp, "espeak.wav")
    run(["espeak-ng", "-v", voice, "-w", raw, text])
    run(["ffmpeg", "-v", "error", "-y", "-i", raw, "-ar", str(RATE), "-ac", "1",
         "-c:a", "pcm_s16le", out])
    return read_wav(out)


def power(x):
    return sum(v * v for v in x) / max(1, len(x))


def lavfi_noise(color, seconds, out, seed):
    run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
         f"anoisesrc=c={color}:r={RATE}:a=0.3:d={seconds}:s={seed}", "-c:a", "pcm_s16le", out])
    return read_wav(out)


def hum(n, rng):
    # Mains hum: 50 Hz and 60 Hz families with falling harmonics and a slow level drift.
    out = [0.0] * n
    for base, level in ((50.0, 1.0), (60.0, 0.6)):
        for h in range(1, 12):
            amp = level / h ** 0.8 * (1.6 if h % 2 else 0.7)
            ph = rng.random() * 2 * math.pi
            w = 2 * math.pi * base * h / RATE
            for i in range(n):
                out[i] += amp * math.sin(w * i + ph)
    for i in range(n):
        out[i] *= 1.0 + 0.1 * math.sin(2 * math.pi * 0.2 * i / RATE)
    return out


def fan(n, rng):
    # Fan: broadband rumble shaped by two resonators, a blade-pass tone family and a slow wobble.
    out = [0.0] * n
    for f0, q, g in ((180.0, 1.5, 1.0), (900.0, 0.8, 0.5)):
        w = 2 * math.pi * f0 / RATE
        alpha = math.sin(w) / (2 * q)
        b0, b2 = alpha, -alpha
        a0, a1, a2 = 1 + alpha, -2 * math.cos(w), 1 - alpha
        x1 = x2 = y1 = y2 = 0.0
        for i in range(n):
            x = rng.gauss(0.0, 1.0)
            y = (b0 * x + b2 * x2 - a1 * y1 - a2 * y2) / a0
            x2, x1, y2, y1 = x1, x, y1, y
            out[i] += g * y
    for h, amp in ((1, 0.25), (2, 0.12), (3, 0.06)):
        w = 2 * math.pi * 97.0 * h / RATE
        for i in range(n):
            out[i] += amp * math.sin(w * i)
    for i in range(n):
        out[i] *= 1.0 + 0.15 * math.sin(2 * math.pi * 0.7 * i / RATE)
    return out


def babble(n, voices, rng):
    out = [0.0] * n
    for v in voices:
        pos = -rng.randrange(len(v))
        while pos < n:
            for i, x in enumerate(v):
                j = pos + i
                if 0 <= j < n:
                    out[j] += x
            pos += len(v) + rng.randrange(RATE // 10)
    return out


def si_sdr(ref, est):
    # ||e - a r||^2 = ee - 2 a re + a^2 rr with a = re / rr, all on zero-mean signals.
    n = min(len(ref), len(est))
    ref, est = ref[:n], est[:n]
    sr, se = math.fsum(ref), math.fsum(est)
    rr = math.fsum(map(operator.mul, ref, ref)) - sr * sr / n
    ee = math.fsum(map(operator.mul, est, est)) - se * se / n
    re = math.fsum(map(operator.mul, ref, est)) - sr * se / n
    alpha = re / rr
    tt = alpha * alpha * rr
    err = ee - 2 * alpha * re + tt
    return 10 * math.log10(max(tt, 1e-20) / max(err, 1e-20))


def find_delay(ref, est, max_lag=4096):
    """The lag (in samples) by which est trails ref, from the cross-correlation over a loud second."""
    n = min(len(ref), len(est))
    step = RATE // 100
    energies = [sum(x * x for x in ref[i:i + RATE]) for i in range(max_lag, n - RATE - max_lag, step * 10)]
    start = max_lag + energies.index(max(energies)) * step * 10
    seg = ref[start:start + RATE // 2]

    def corr(lag):
        return sum(a * b for a, b in zip(seg, est[start + lag:start + lag + len(seg)]))

    coarse = max(range(-max_lag, max_lag + 1, 8), key=corr)
    return max(range(coarse - 8, coarse + 9), key=corr)


def shift(x, lag):
    if lag > 0:
        return x[lag:] + [0.0] * lag
    if lag < 0:
        return [0.0] * -lag + x[:lag]
    return x


def methods(deep_filter, args):
    def df(inp, out, tmp):
        d = os.path.join(tmp, "df")
        os.makedirs(d, exist_ok=True)
        run([deep_filter, "-D", "-a", "100", "-o", d, inp])
        shutil.move(os.path.join(d, os.path.basename(inp)), out)

    def ff(filt):
        def go(inp, out, tmp):
            run(["ffmpeg", "-v", "error", "-y", "-i", inp, "-af", filt, "-c:a", "pcm_s16le", out])
        return go

    def noisered(amount):
        def go(inp, out, tmp):
            prof = os.path.join(tmp, "noise.prof")
            run(["sox", inp, "-n", "trim", "0", str(LEAD_IN - 0.05), "noiseprof", prof])
            run(["sox", inp, "-b", "16", out, "noisered", prof, amount])
        return go

    return [("deep-filter", df), ("afftdn", ff(args.afftdn)), ("anlmdn", ff(args.anlmdn))] + [
        (f"noisered {a}", noisered(a)) for a in args.noisered_amounts.split(",")]


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--deep-filter", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--utterances", type=int, default=len(SENTENCES))
    # Competitor settings: the ones that did best on these mixes in a small manual search
    # (afftdn with its noise floor near the mixes' noise level, anlmdn at full strength, and
    # sox's noisered at three amounts; larger amounts only got worse).
    ap.add_argument("--afftdn", default="afftdn=nr=30:nf=-25:tn=1")
    ap.add_argument("--anlmdn", default="anlmdn=s=10000")
    ap.add_argument("--noisered-amounts", default="0.1,0.15,0.21")
    ap.add_argument("--rtf-seconds", type=float, default=120.0)
    args = ap.parse_args()

    work = args.work
    tmp = os.path.join(work, "tmp")
    os.makedirs(tmp, exist_ok=True)
    rng = random.Random(7)

    print("Preparing speech and noises...", file=sys.stderr)
    clean = []
    for i, (voice, text) in enumerate(SENTENCES[: args.utterances]):
        s = speak(voice, text, os.path.join(tmp, f"utt{i}.wav"), tmp)
        clean.append([0.0] * int(LEAD_IN * RATE) + s + [0.0] * int(TAIL * RATE))
    babble_voices = [speak(v, t, os.path.join(tmp, f"bab{i}.wav"), tmp) for i, (v, t) in enumerate(BABBLE)]
    longest = max(len(c) for c in clean)
    noise = {}
    secs = longest / RATE + 1
    noise["white"] = lavfi_noise("white", secs, os.path.join(tmp, "white.wav"), 11)
    noise["pink"] = lavfi_noise("pink", secs, os.path.join(tmp, "pink.wav"), 12)
    noise["brown"] = lavfi_noise("brown", secs, os.path.join(tmp, "brown.wav"), 13)
    n = len(noise["white"])
    noise["hum"] = hum(n, rng)
    noise["fan"] = fan(n, rng)
    noise["babble"] = babble(n, babble_voices, rng)

    mixes = []  # (noise type, snr, clean, noisy path)
    for kind in NOISES:
        nz = noise[kind]
        for ui, c in enumerate(clean):
            speech = c[int(LEAD_IN * RATE): len(c) - int(TAIL * RATE)]
            ps = power(speech)
            for snr in SNRS:
                off = rng.randrange(0, len(nz) - len(c))
                seg = nz[off: off + len(c)]
                g = math.sqrt(ps / (power(seg) * 10 ** (snr / 10)))
                mix = [a + g * b for a, b in zip(c, seg)]
                peak = max(abs(x) for x in mix)
                scale = 0.9 / peak if peak > 0.9 else 1.0
                path = os.path.join(work, f"{kind}_{snr}_{ui}.wav")
                write_wav(path, [x * scale for x in mix])
                mixes.append((kind, snr, [x * scale for x in c], path))

    ms = methods(args.deep_filter, args)
    # Some filters delay their output; each method's fixed delay is measured once on a clean-ish
    # mix and taken out before scoring, so that no method loses for its latency alone.
    delays = {}
    probe = next(m for m in mixes if m[0] == "white" and m[1] == max(SNRS))
    for name, fn in ms:
        out = os.path.join(tmp, "out.wav")
        fn(probe[3], out, tmp)
        delays[name] = find_delay(probe[2], read_wav(out))
    results = {}  # (method, kind) -> list of improvements
    print(f"Running {len(ms)} methods on {len(mixes)} mixes...", file=sys.stderr)
    for kind, snr, c, path in mixes:
        base = si_sdr(c, read_wav(path))
        for name, fn in ms:
            out = os.path.join(tmp, "out.wav")
            fn(path, out, tmp)
            gain = si_sdr(c, shift(read_wav(out), delays[name])) - base
            results.setdefault((name, kind), []).append(gain)
            results.setdefault((name, f"{kind}@{snr}"), []).append(gain)

    # Real-time factor on one long file, so that process start-up does not dominate.
    long_path = os.path.join(tmp, "long.wav")
    samples = []
    i = 0
    while len(samples) < args.rtf_seconds * RATE:
        samples.extend(read_wav(mixes[i % len(mixes)][3]))
        i += 1
    write_wav(long_path, samples)
    dur = len(samples) / RATE
    rtf = {}
    for name, fn in ms:
        t0 = time.perf_counter()
        fn(long_path, os.path.join(tmp, "long_out.wav"), tmp)
        rtf[name] = dur / (time.perf_counter() - t0)

    names = [m[0] for m in ms]
    w = 15
    print(f"SI-SDR improvement in dB (mean over {len(clean)} utterances x SNR {', '.join(map(str, SNRS))} dB)")
    print("noise".ljust(10) + "".join(nm.rjust(w) for nm in names))
    for kind in NOISES:
        row = kind.ljust(10)
        for nm in names:
            v = results[(nm, kind)]
            row += f"{sum(v) / len(v):{w}.2f}"
        print(row)
    row = "mean".ljust(10)
    for nm in names:
        v = [x for k in NOISES for x in results[(nm, k)]]
        row += f"{sum(v) / len(v):{w}.2f}"
    print(row)
    print("by SNR:")
    for snr in SNRS:
        row = f"{snr} dB".ljust(10)
        for nm in names:
            v = [x for k in NOISES for x in results[(nm, f"{k}@{snr}")]]
            row += f"{sum(v) / len(v):{w}.2f}"
        print(row)
    row = "x realtime".ljust(10)
    for nm in names:
        row += f"{rtf[nm]:{w}.1f}"
    print(row)
    print("delay taken out (samples): " + ", ".join(f"{nm} {delays[nm]}" for nm in names))
    print(f"(real-time factor over a {dur:.0f} s mono 48 kHz file, process start-up included)")
    print(f"settings: deep-filter -D -a 100; ffmpeg -af {args.afftdn}; ffmpeg -af {args.anlmdn}; "
          f"sox noisered <profile of the first {LEAD_IN - 0.05:.2f} s> <amount>")


if __name__ == "__main__":
    main()
