#!/usr/bin/env python3
"""Noise-removal benchmark: synthetic speech mixed with six kinds of noise at 0, 5 and 10 dB SNR.

Two sets of mixes are kept apart (see bench/README.md):
  tuning  the mixes the remover's constants were chosen on;
  test    other voices (flite and espeak-ng variants), other sentences, other babble talkers and
          other noise seeds: never used to choose anything, and the set whose figures count.

Prints, for one set: the SI-SDR improvement of deep-filter (and of an earlier build given with
--baseline) next to the peers (RNNoise and WebRTC's noise suppressor when given, ffmpeg's afftdn at
three noise floors and with a noise profile, anlmdn, sox's noisered with a profile) and the best
peer for every noise kind at every level; what the remover does to the clean
speech of every voice of both sets, also cut to start at its first sample (SI-SDR of its output
against its input, and the largest level loss of a third-octave band below 500 Hz); its speed with process start-up included; and its peak memory for two file lengths.
Babble is made anew for every mix: 3 or 4 other talkers at close levels, some in a reverberant room.
Standard library only; the tools are run as programs. Each mix's clean reference is written beside
it as NAME.clean.wav.
"""
import argparse
import array
import concurrent.futures
import math
import operator
import os
import random
import re
import shutil
import subprocess
import sys
import time
import wave

RATE = 48000
LEAD_IN = 1.0   # seconds of noise before the speech (the peers' noise profiles are taken from it)
TAIL = 0.3
SNRS = (0, 5, 10)
NOISES = ("white", "pink", "brown", "hum", "fan", "babble")

# A voice is "espeak:VOICE", "espeak-steady:VOICE:PITCH" (a near-monotone reading at a fixed
# pitch) or "flite:VOICE".
SETS = {
    "tuning": {
        "speech": [
            ("espeak:en-us", "The birch canoe slid on the smooth planks, and the boat drifted away."),
            ("espeak:en-gb+f3", "Glue the sheet to the dark blue background before the paint dries."),
            ("espeak:en-us+m3", "It is easy to tell the depth of a well when you drop a stone into it."),
            ("espeak:en-gb-x-rp+f2", "These days a chicken leg is a rare dish on the table at home."),
            ("espeak:en-us+f4", "Rice is often served in round bowls with a spoon and a small cup of tea."),
            ("espeak:en-gb-scotland", "The juice of lemons makes fine punch on a hot summer afternoon."),
        ],
        "steady": [
            ("espeak-steady:en-us+m3:x-low", "A steady voice reads the long list of names aloud."),
            ("espeak-steady:en-gb+f3:x-high", "A steady voice reads the long list of names aloud."),
        ],
        # Babble: each mix gets 3-8 talkers drawn from these voices (never the target's own) saying
        # these sentences (never a target's), at varied levels, some in a reverberant room.
        "babble_voices": [
            "espeak:en-us+m1", "espeak:en-gb+f1", "espeak:en-us+f2", "espeak:en-gb+m4",
            "espeak:en-us+m2", "espeak:en-gb+f4", "espeak:en-gb-scotland+m5", "espeak:en-gb-x-rp+m3",
            "espeak:en-us+f5", "espeak:en-gb+m6",
        ],
        "babble_sentences": [
            "Four hours of steady work faced us after the meeting ended late.",
            "A large size in stockings is hard to sell in the corner shop.",
            "The boy was there when the sun rose over the quiet harbour town.",
            "A rod is used to catch pink salmon in the cold northern rivers.",
            "The source of the huge river is the clear spring high in the hills.",
            "Kick the ball straight and follow through with the left foot.",
            "Help the woman get back to her feet and find her a warm chair.",
            "A pot of beans simmered slowly on the stove all afternoon.",
            "The colt reared and threw the tall rider into the muddy ditch.",
            "Two blue fish swam in the tank beside the old brass lamp.",
            "The ship was torn apart on the sharp reef during the storm.",
            "Bring your best compass to the third class on the hill.",
        ],
        "seeds": (11, 12, 13),
        "rng": 7,
    },
    "test": {
        "speech": [
            ("flite:slt", "A pot of tea helps to pass the evening away while the rain keeps falling."),
            ("flite:rms", "The sky that morning was clear and bright blue over the distant hills."),
            ("flite:awb", "Several old clocks were ticking loudly in the narrow hallway upstairs."),
            ("espeak:en-029+f5", "Her purse was full of useless trash, coins and crumpled paper notes."),
            ("espeak:en-gb-x-gbclan+m6", "The wide road shimmered in the hot sun as the lorries went past."),
            ("flite:kal16", "We talked of the sideshow in the circus and the clowns on their tall stilts."),
        ],
        "steady": [
            ("espeak-steady:en-gb-x-gbcwmd+m7:x-low", "Please read the numbers back to me slowly and clearly."),
            ("espeak-steady:en-us-nyc+f1:x-high", "Please read the numbers back to me slowly and clearly."),
        ],
        "babble_voices": [
            "flite:slt", "flite:rms", "flite:awb", "flite:kal", "espeak:en-us+f3",
            "espeak:en-gb-x-rp+m5", "espeak:en-029+f2", "espeak:en-us-nyc+m4",
            "espeak:en-gb-x-gbcwmd+f1", "espeak:en-gb-x-gbclan+m2",
        ],
        "babble_sentences": [
            "The fish twisted and turned on the bent hook in the shallow water.",
            "Press the pants and sew a button on the vest before the party.",
            "The swan dive was far short of perfect, but the crowd cheered anyway.",
            "Open the crate but do not break the glass jars packed inside it.",
            "Paint the sockets in the wall a dull green to match the door.",
            "The beauty of the view stunned the young boy standing on the ridge.",
            "A saw is a tool used for making boards out of rough logs.",
            "The small pup gnawed a hole in the sock left by the fire.",
            "Hoist the load to your left shoulder and walk on slowly.",
            "The spot on the blotter was made by green ink spilled last week.",
            "Mend the coat before you go out into the bitter wind tonight.",
            "The frosty air passed through the coat and chilled us to the bone.",
        ],
        "seeds": (31, 32, 33),
        "rng": 1234,
    },
}

# Third-octave band edges below 500 Hz, for the clean-speech check.
BAND_EDGES = (50, 63, 80, 100, 125, 160, 200, 250, 315, 400, 500)


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, **kw)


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
    raw = out + ".tts.wav"
    kind, _, rest = voice.partition(":")
    if kind == "espeak":
        run(["espeak-ng", "-v", rest, "-w", raw, text])
    elif kind == "espeak-steady":
        name, pitch = rest.split(":")
        ssml = f'<speak><prosody range="x-low" pitch="{pitch}">{text}</prosody></speak>'
        run(["espeak-ng", "-m", "-v", name, "-w", raw, ssml])
    elif kind == "flite":
        run(["flite", "-voice", rest, "-t", text, "-o", raw])
    else:
        raise SystemExit(f"unknown voice {voice}")
    run(["ffmpeg", "-v", "error", "-y", "-i", raw, "-ar", str(RATE), "-ac", "1",
         "-c:a", "pcm_s16le", out])
    os.remove(raw)
    x = read_wav(out)
    # Same speech level whatever the synthesiser: -26 dBFS RMS.
    g = 10 ** (-26 / 20) / math.sqrt(power(x))
    return [v * g for v in x]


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


def babble_talkers(voices, sentences, rng):
    """How the babble of one mix is made: 3 or 4 talkers, each a voice with its order of sentences,
    its level relative to the others and, for about a third of them, the room they speak in."""
    talkers = []
    # Three or four talkers at close levels are the hardest: their sum is as uneven as one voice,
    # and their pauses meet. More talkers make a steadier noise that is easier to remove.
    count = rng.randint(3, 4)
    for voice in rng.sample(voices, min(count, len(voices))):
        room = None
        if rng.random() < 0.3:
            # sox reverb: reverberance %, HF damping %, room scale %, stereo depth %, pre-delay ms
            room = (rng.randint(30, 90), rng.randint(20, 80), rng.randint(40, 100), 100, rng.randint(0, 30))
        talkers.append((voice, rng.sample(sentences, len(sentences)), rng.uniform(-6.0, 0.0), room))
    return talkers


def babble(n, talkers, spoken, rng, tmp, tag):
    """n samples of talkers speaking at once: all start with the mix and talk on with pauses between
    sentences, which at times meet (a joint pause of the crowd)."""
    out = [0.0] * n
    for t, (voice, order, level_db, room) in enumerate(talkers):
        stream = []
        i = 0
        while len(stream) < n:
            stream.extend(spoken[(voice, order[i % len(order)])])
            i += 1
            stream.extend([0.0] * rng.randrange(RATE // 10, RATE // 2))
        stream = stream[:n]
        if room:
            dry = os.path.join(tmp, f"{tag}_talker{t}.wav")
            wet = os.path.join(tmp, f"{tag}_talker{t}_room.wav")
            write_wav(dry, [v * 0.25 for v in stream])
            run(["sox", "-G", dry, wet, "reverb"] + [str(v) for v in room])
            stream = [v * 4.0 for v in read_wav(wet)[:n]]
            os.remove(dry)
            os.remove(wet)
        g = 10 ** (level_db / 20)
        for j, v in enumerate(stream):
            out[j] += g * v
    return out


def si_sdr(ref, est):
    # ||e - a r||^2 = ee - 2 a re + a^2 rr with a = re / rr, all on zero-mean signals.
    n = min(len(ref), len(est))
    ref, est = ref[:n], est[:n]
    sr, se = math.fsum(ref), math.fsum(est)
    rr = math.fsum(map(operator.mul, ref, ref)) - sr * sr / n
    ee = math.fsum(map(operator.mul, est, est)) - se * se / n
    re_ = math.fsum(map(operator.mul, ref, est)) - sr * se / n
    alpha = re_ / rr
    tt = alpha * alpha * rr
    err = ee - 2 * alpha * re_ + tt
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


def deep_filter_method(program):
    def go(inp, out, tmp):
        d = os.path.join(tmp, "df")
        os.makedirs(d, exist_ok=True)
        run([program, "-D", "-a", "100", "-o", d, inp])
        shutil.move(os.path.join(d, os.path.basename(inp)), out)
    return go


def methods(args):
    ms = [("deep-filter", deep_filter_method(args.deep_filter))]
    if args.baseline:
        ms.append(("before", deep_filter_method(args.baseline)))
    if args.no_peers:
        return ms, []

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

    def rnnoise(inp, out, tmp):
        run(["node", args.rnnoise, inp, out])

    def webrtc_ns(level):
        # The suppressor runs at 16 kHz, where it does best; sox resamples in and out (no dither).
        def go(inp, out, tmp):
            raw_in, raw_out = os.path.join(tmp, "in16.raw"), os.path.join(tmp, "out16.raw")
            run(["sox", "-D", inp, "-r", "16000", "-e", "signed", "-b", "16", "-t", "raw", raw_in])
            with open(raw_in, "rb") as i, open(raw_out, "wb") as o:
                subprocess.run([args.webrtc_ns, level], stdin=i, stdout=o, stderr=subprocess.PIPE, check=True)
            run(["sox", "-D", "-t", "raw", "-r", "16000", "-e", "signed", "-b", "16", "-c", "1", raw_out,
                 "-r", str(RATE), "-b", "16", out])
        return go

    peers = []
    if args.rnnoise:
        peers.append(("rnnoise", rnnoise))
    if args.webrtc_ns:
        peers += [(f"webrtc {level}", webrtc_ns(level)) for level in args.webrtc_levels.split(",")]
    profiled = (f"asendcmd=c='0.05 afftdn sample_noise start;{LEAD_IN - 0.1:.2f} afftdn sample_noise stop',"
                f"{args.afftdn_profiled}")
    peers += [(f"afftdn nf{nf}", ff(args.afftdn.format(nf=nf))) for nf in args.afftdn_floors.split(",")]
    peers += [("afftdn+prof", ff(profiled)), ("anlmdn", ff(args.anlmdn))] + [
        (f"noisered {a}", noisered(a)) for a in args.noisered_amounts.split(",")]
    return ms + peers, [p[0] for p in peers]


def band_rms(path, lo, hi):
    r = subprocess.run(["sox", path, "-n", "sinc", f"{lo}-{hi}", "stat"], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    m = re.search(r"RMS\s+amplitude:\s+([0-9.eE+-]+)", r.stderr)
    return float(m.group(1)) if m else 0.0


def timed_run(cmd):
    """CPU seconds and peak resident memory (KiB) of one program run.

    The peak is read from /proc while the program runs: the rusage figure of a child also counts
    the memory of this (large) Python process that was forked to start it."""
    p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    peak = 0
    status_path = f"/proc/{p.pid}/status"
    while True:
        try:
            with open(status_path) as f:
                for line in f:
                    if line.startswith("VmHWM:"):
                        peak = max(peak, int(line.split()[1]))
        except OSError:
            pass
        pid, status, usage = os.wait4(p.pid, os.WNOHANG)
        if pid:
            break
        time.sleep(0.002)
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"{cmd[0]} failed: {p.stderr.read().decode(errors='replace')}")
    p.returncode = 0
    p.stderr.close()
    return usage.ru_utime + usage.ru_stime, peak


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--deep-filter", required=True)
    ap.add_argument("--baseline", help="another deep-filter build, shown as 'before'")
    ap.add_argument("--work", required=True)
    ap.add_argument("--set", choices=sorted(SETS), default="test")
    ap.add_argument("--no-peers", action="store_true", help="deep-filter only (for quick runs)")
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--noises", default=",".join(NOISES),
                    help="comma-separated noise kinds to score (for quick runs, e.g. babble)")
    ap.add_argument("--table-only", action="store_true",
                    help="print the SI-SDR table only: no clean-speech, speed or memory figures")
    # Peer settings: the ones that did best on the tuning mixes in a small manual search. afftdn
    # does best with its noise floor at the mixes' noise level, which differs with the SNR, so it
    # runs at three floors and the best of them counts for each cell, as a user would set it by
    # ear; noise tracking (tn=1) leaves it next to no reduction and is not used. Then afftdn with a
    # profile of the lead-in, anlmdn at full strength, and sox's noisered at three amounts (larger
    # amounts only got worse).
    ap.add_argument("--afftdn", default="afftdn=nr=30:nf={nf}")
    ap.add_argument("--afftdn-floors", default="-25,-30,-35")
    ap.add_argument("--afftdn-profiled", default="afftdn=nr=30:tn=1")
    ap.add_argument("--anlmdn", default="anlmdn=s=10000")
    ap.add_argument("--noisered-amounts", default="0.1,0.15,0.21")
    ap.add_argument("--rnnoise", help="bench/peers/rnnoise.mjs (RNNoise peer, run with node)")
    ap.add_argument("--webrtc-ns", help="the bench_webrtc_ns driver (WebRTC noise suppressor peer)")
    ap.add_argument("--webrtc-levels", default="moderate",
                    help="suppression levels of the WebRTC peer: low, moderate, high, veryhigh")
    ap.add_argument("--rtf-seconds", type=float, default=120.0)
    args = ap.parse_args()
    chosen = SETS[args.set]
    kinds = [k for k in args.noises.split(",") if k]
    unknown = sorted(set(kinds) - set(NOISES))
    if unknown or not kinds:
        ap.error(f"--noises: choose from {', '.join(NOISES)}")
    kinds = [k for k in NOISES if k in kinds]

    work = args.work
    tmp = os.path.join(work, "tmp")
    os.makedirs(tmp, exist_ok=True)
    rng = random.Random(chosen["rng"])

    print(f"Preparing the {args.set} set...", file=sys.stderr)
    clean = []
    for i, (voice, text) in enumerate(chosen["speech"]):
        s = speak(voice, text, os.path.join(tmp, f"utt{i}.wav"), tmp)
        clean.append([0.0] * int(LEAD_IN * RATE) + s + [0.0] * int(TAIL * RATE))
    longest = max(len(c) for c in clean)
    noise = {}
    secs = longest / RATE + 1
    for color, seed in zip(("white", "pink", "brown"), chosen["seeds"]):
        noise[color] = lavfi_noise(color, secs, os.path.join(tmp, f"{color}.wav"), seed)
    n = len(noise["white"])
    noise["hum"] = hum(n, rng)
    noise["fan"] = fan(n, rng)
    # Babble is made anew for every mix from talkers other than the target (see babble_talkers).
    babble_rng = random.Random(chosen["rng"] + 1)
    babble_plans = {}
    for ui, (target_voice, _) in enumerate(chosen["speech"]):
        others = [v for v in chosen["babble_voices"] if v != target_voice]
        for snr in SNRS:
            babble_plans[ui, snr] = babble_talkers(others, chosen["babble_sentences"], babble_rng)
    needed = sorted({(v, t) for plan in babble_plans.values() for v, order, *_ in plan for t in order})
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        said = pool.map(lambda item: speak(item[1][0], item[1][1], os.path.join(tmp, f"bab{item[0]}.wav"), tmp),
                        enumerate(needed))
        spoken = dict(zip(needed, said))

    mixes = []  # (noise type, snr, clean, noisy path)
    # The delay probes are white-noise mixes: made even when white noise is not scored.
    made = kinds if "white" in kinds else ["white"] + kinds
    for kind in made:
        for ui, c in enumerate(clean):
            speech = c[int(LEAD_IN * RATE): len(c) - int(TAIL * RATE)]
            ps = power(speech)
            for snr in SNRS:
                if kind == "babble":
                    seg = babble(len(c), babble_plans[ui, snr], spoken, babble_rng, tmp, f"babble_{snr}_{ui}")
                else:
                    nz = noise[kind]
                    off = rng.randrange(0, len(nz) - len(c))
                    seg = nz[off: off + len(c)]
                g = math.sqrt(ps / (power(seg) * 10 ** (snr / 10)))
                mix = [a + g * b for a, b in zip(c, seg)]
                peak = max(abs(x) for x in mix)
                scale = 0.9 / peak if peak > 0.9 else 1.0
                path = os.path.join(work, f"{kind}_{snr}_{ui}.wav")
                write_wav(path, [x * scale for x in mix])
                # The reference beside each mix, for scoring outside this script.
                write_wav(path[:-4] + ".clean.wav", [x * scale for x in c])
                mixes.append((kind, snr, [x * scale for x in c], path))

    ms, peer_names = methods(args)
    fns = dict(ms)
    names = [m[0] for m in ms]
    # Some filters delay their output; each method's fixed delay is measured on the clean-ish mixes
    # (white noise at the highest SNR, one per utterance) and taken out before scoring, so that no
    # method loses for its latency alone. One mix can be off by a few samples, which costs SI-SDR
    # several dB: the median of them counts.
    probes = [m for m in mixes if m[0] == "white" and m[1] == max(SNRS)]
    if "white" not in kinds:
        mixes = [m for m in mixes if m[0] != "white"]

    def measure_delay(item):
        name, fn = item
        found = []
        for i, probe in enumerate(probes):
            d = os.path.join(tmp, f"probe_{names.index(name)}_{i}")
            os.makedirs(d, exist_ok=True)
            out = os.path.join(d, "out.wav")
            fn(probe[3], out, d)
            found.append(find_delay(probe[2], read_wav(out)))
            shutil.rmtree(d)
        return name, sorted(found)[len(found) // 2]

    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        delays = dict(pool.map(measure_delay, ms))

    def score(task):
        i, name = task
        kind, snr, c, path = mixes[i]
        d = os.path.join(tmp, f"t{i}_{names.index(name)}")
        os.makedirs(d, exist_ok=True)
        out = os.path.join(d, "out.wav")
        fns[name](path, out, d)
        gain = si_sdr(c, shift(read_wav(out), delays[name])) - si_sdr(c, read_wav(path))
        shutil.rmtree(d)
        return kind, snr, name, gain

    results = {}  # (method, kind, snr) -> list of improvements
    print(f"Running {len(ms)} methods on {len(mixes)} mixes...", file=sys.stderr)
    tasks = [(i, name) for i in range(len(mixes)) for name in names]
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for kind, snr, name, gain in pool.map(score, tasks):
            results.setdefault((name, kind, snr), []).append(gain)

    def mean(values):
        values = list(values)
        return sum(values) / len(values)

    def cell(name, kind=None, snr=None):
        return mean(x for (nm, k, s), v in results.items() if nm == name and kind in (None, k)
                    and snr in (None, s) for x in v)

    w = 16
    ours = [nm for nm in names if nm not in peer_names]
    print(f"== {args.set} set: {len(clean)} utterances x {len(kinds)} noises x SNR "
          f"{', '.join(map(str, SNRS))} dB ==")
    print("SI-SDR improvement in dB, mean over the utterances")
    header = "noise@SNR".ljust(12) + "".join(nm.rjust(w) for nm in names)
    if peer_names:
        header += "best peer".rjust(w) + "  ahead"
    print(header)
    rows = [(k, s) for k in kinds for s in SNRS] + [(k, None) for k in kinds] + \
           [(None, s) for s in SNRS] + [(None, None)]
    behind = []
    for kind, snr in rows:
        label = (kind or "all") + ("" if snr is None else f"@{snr}")
        if kind and snr is None:
            label = f"{kind} (mean)"
        if kind is None and snr is None:
            label = "mean"
        row = label.ljust(12) + "".join(f"{cell(nm, kind, snr):{w}.2f}" for nm in names)
        if peer_names:
            best = max(peer_names, key=lambda p: cell(p, kind, snr))
            margin = cell("deep-filter", kind, snr) - cell(best, kind, snr)
            row += f"{cell(best, kind, snr):{w}.2f}  {margin:+.2f} ({best})"
            if margin < 0:
                behind.append(label)
        print(row)
    if peer_names:
        print("deep-filter behind the best peer at: " + (", ".join(behind) if behind else "nowhere"))
    if args.table_only:
        return

    # Clean speech through the remover: how far the output is from its input, and how each band
    # below 500 Hz changes level. Bands holding less than 1% of the speech energy below 500 Hz are
    # left out of the worst-band figure (their level says nothing about the voice).
    # A user's clean recording must come out unharmed whatever the voice, so every voice of both
    # sets is checked (nothing is chosen on these figures), each as the synthesiser says it and cut
    # to start speaking at its first sample (no lead of silence for the noise estimate to see).
    print()
    print("Clean speech in (no noise), the voices of both sets: SI-SDR of the output against the "
          "input, and the largest level loss of a third-octave band below 500 Hz")
    wanted = [(name, v, t) for name in ("tuning", "test") for v, t in SETS[name]["speech"] + SETS[name]["steady"]]
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        said = list(pool.map(lambda item: speak(item[1][1], item[1][2], os.path.join(tmp, f"cleanvoice{item[0]}.wav"),
                                                tmp), enumerate(wanted)))
    clean_items = []
    for (name, v, _), s in zip(wanted, said):
        clean_items.append((f"{name}: {v}", s + [0.0] * int(TAIL * RATE)))
    for (name, v, _), s in zip(wanted, said):
        first = next((i for i, x in enumerate(s) if abs(x) > 0.001), 0)  # over -60 dBFS
        clean_items.append((f"{name}: {v} at once", s[first:] + [0.0] * int(TAIL * RATE)))
    lw = 56
    print("voice".ljust(lw) + "".join(f"{nm + ' SDR':>16}{nm + ' band':>16}" for nm in ours))
    worst = {nm: (1e9, -1e9) for nm in ours}

    def clean_check(item):
        idx, (label, s) = item
        d = os.path.join(tmp, f"clean{idx}")
        os.makedirs(d, exist_ok=True)
        inp = os.path.join(d, "clean.wav")
        write_wav(inp, s)
        ref = read_wav(inp)
        bands_in = [band_rms(inp, lo, hi) for lo, hi in zip(BAND_EDGES, BAND_EDGES[1:])]
        total = sum(b * b for b in bands_in)
        line = label.ljust(lw)
        figures = {}
        for nm in ours:
            out = os.path.join(d, f"{names.index(nm)}.wav")
            fns[nm](inp, out, d)
            sdr = si_sdr(ref, read_wav(out))
            loss = 0.0
            for (lo, hi), b_in in zip(zip(BAND_EDGES, BAND_EDGES[1:]), bands_in):
                if b_in * b_in < 0.01 * total:
                    continue
                b_out = band_rms(out, lo, hi)
                loss = max(loss, 20 * math.log10(b_in / max(b_out, 1e-12)))
            figures[nm] = (sdr, loss)
            line += f"{sdr:16.2f}{loss:16.2f}"
        shutil.rmtree(d)
        return line, figures

    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for line, figures in pool.map(clean_check, enumerate(clean_items)):
            print(line)
            for nm, (sdr, loss) in figures.items():
                worst[nm] = (min(worst[nm][0], sdr), max(worst[nm][1], loss))
    print("worst".ljust(lw) + "".join(f"{worst[nm][0]:16.2f}{worst[nm][1]:16.2f}" for nm in ours))

    # Speed on one long file, process start-up included; peak memory on that file and on one five
    # times as long (a flat figure means memory does not grow with the length).
    long_path = os.path.join(tmp, "long.wav")
    samples = []
    i = 0
    while len(samples) < args.rtf_seconds * RATE:
        samples.extend(read_wav(mixes[i % len(mixes)][3]))
        i += 1
    write_wav(long_path, samples)
    longer_path = os.path.join(tmp, "longer.wav")
    run(["ffmpeg", "-v", "error", "-y", "-stream_loop", "4", "-i", long_path, "-c", "copy", longer_path])
    dur = len(samples) / RATE
    print()
    print(f"Speed on a {dur:.0f} s mono 48 kHz file (process start-up included), x real time")
    print("".ljust(12) + "".join(nm.rjust(w) for nm in names))
    walls = {}
    for name, fn in ms:
        t0 = time.perf_counter()
        fn(long_path, os.path.join(tmp, "long_out.wav"), tmp)
        walls[name] = dur / (time.perf_counter() - t0)
    print("wall".ljust(12) + "".join(f"{walls[nm]:{w}.1f}" for nm in names))
    for nm in ours:
        prog = args.deep_filter if nm == "deep-filter" else args.baseline
        out_dir = os.path.join(tmp, "mem")
        cpu, rss = timed_run([prog, "-D", "-a", "100", "-o", out_dir, long_path])
        _, rss_longer = timed_run([prog, "-D", "-a", "100", "-o", out_dir, longer_path])
        print(f"{nm}: {dur / cpu:.1f} x real time on one core (CPU time); peak memory "
              f"{rss / 1024:.1f} MiB for {dur:.0f} s, {rss_longer / 1024:.1f} MiB for {5 * dur:.0f} s")
    print("delay taken out (samples): " + ", ".join(f"{nm} {delays[nm]}" for nm in names))
    print(f"settings: deep-filter -D -a 100; rnnoise (@jitsi/rnnoise-wasm, 48 kHz, its 960-sample lag taken "
          f"out); WebRTC noise suppressor at 16 kHz, level {args.webrtc_levels}; ffmpeg -af {args.afftdn} with nf in {args.afftdn_floors}; "
          f"ffmpeg -af <sample_noise over the "
          f"lead-in>,{args.afftdn_profiled}; ffmpeg -af {args.anlmdn}; "
          f"sox noisered <profile of the first {LEAD_IN - 0.05:.2f} s> <amount>")


if __name__ == "__main__":
    main()
