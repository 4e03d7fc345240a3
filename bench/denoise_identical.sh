#!/usr/bin/env bash
# Checks that two builds of deep-filter write byte-identical output: after a change meant to leave
# the remover's results alone (a restructuring), every output must match the earlier build's.
# Usage: bench/denoise_identical.sh OLD_DEEP_FILTER NEW_DEEP_FILTER
# Makes speech (espeak-ng) mixed with white, pink, hum and babble noise at 0 and 10 dB SNR, 48 kHz
# mono 16-bit WAV, runs both builds with -D -a 100 and with the default options, and compares the
# outputs with cmp. Prints one line per run and exits non-zero when any output differs.
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 OLD_DEEP_FILTER NEW_DEEP_FILTER" >&2
  exit 2
fi
old=$(realpath "$1")
new=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rate=48000

say() {  # say VOICE TEXT OUT: speech at 48 kHz mono float, with a second of silence before it
  espeak-ng -v "$1" -w "$work/raw.wav" "$2"
  ffmpeg -v error -y -i "$work/raw.wav" -af "aresample=$rate,adelay=1000:all=1,apad=pad_dur=0.3" \
    -ac 1 -c:a pcm_f32le "$3"
}

say en-us "The birch canoe slid on the smooth planks, and the boat drifted away." "$work/speech1.wav"
say en-gb+f3 "Glue the sheet to the dark blue background before the paint dries." "$work/speech2.wav"
say en-us+m1 "Four hours of steady work faced us after the meeting ended late." "$work/b1.wav"
say en-gb+f1 "A large size in stockings is hard to sell in the corner shop." "$work/b2.wav"
say en-us+f2 "The boy was there when the sun rose over the quiet harbour town." "$work/b3.wav"

noise() {  # noise KIND SECONDS OUT
  case "$1" in
    white|pink)
      ffmpeg -v error -y -f lavfi -i "anoisesrc=c=$1:r=$rate:a=0.3:d=$2:s=11" -c:a pcm_f32le "$3" ;;
    hum)
      ffmpeg -v error -y -f lavfi -i \
        "aevalsrc=0.3*sin(2*PI*50*t)+0.15*sin(2*PI*100*t)+0.1*sin(2*PI*150*t)+0.05*sin(2*PI*250*t):s=$rate:d=$2" \
        -c:a pcm_f32le "$3" ;;
    babble)
      ffmpeg -v error -y -i "$work/b1.wav" -i "$work/b2.wav" -i "$work/b3.wav" -filter_complex \
        "[0]aloop=-1:size=2e6[a];[1]aloop=-1:size=2e6,volume=0.8[b];[2]aloop=-1:size=2e6,volume=0.6[c];[a][b][c]amix=3:normalize=0,atrim=0:$2" \
        -c:a pcm_f32le "$3" ;;
  esac
}

# Mixes speech and noise at the SNR given (over the speech's whole length) into a 16-bit WAV.
mix() {  # mix SPEECH NOISE SNR_DB OUT
  python3 - "$@" <<'EOF'
import array, math, sys, wave, subprocess
def read(path):
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "f32le", "-"],
                         check=True, capture_output=True).stdout
    return array.array("f", raw)
speech, noise, snr, out = read(sys.argv[1]), read(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
noise = noise[:len(speech)]
ps = sum(x * x for x in speech) / len(speech)
pn = sum(x * x for x in noise) / len(noise)
k = math.sqrt(ps / (pn * 10 ** (snr / 10)))
mixed = [s + k * n for s, n in zip(speech, noise)]
peak = max(abs(x) for x in mixed)
scale = 0.9 / peak if peak > 0.9 else 1.0
pcm = array.array("h", (int(round(max(-1.0, min(1.0, x * scale)) * 32767)) for x in mixed))
with wave.open(out, "wb") as w:
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(48000); w.writeframes(pcm.tobytes())
EOF
}

mkdir -p "$work/mixes"
for s in 1 2; do
  seconds=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$work/speech$s.wav")
  for kind in white pink hum babble; do
    noise "$kind" "$seconds" "$work/noise.wav"
    for snr in 0 10; do
      mix "$work/speech$s.wav" "$work/noise.wav" "$snr" "$work/mixes/speech${s}_${kind}_${snr}dB.wav"
    done
  done
done

status=0
for opts in "-D -a 100" ""; do
  for wav in "$work"/mixes/*.wav; do
    rm -rf "$work/old" "$work/new"
    # shellcheck disable=SC2086  # the options are meant to split
    "$old" $opts -o "$work/old" "$wav" >/dev/null
    # shellcheck disable=SC2086
    "$new" $opts -o "$work/new" "$wav" >/dev/null
    name=$(basename "$wav")
    if cmp -s "$work/old/$name" "$work/new/$name"; then
      echo "identical  [${opts:-defaults}] $name"
    else
      echo "DIFFERENT  [${opts:-defaults}] $name"
      status=1
    fi
  done
done
[ $status -eq 0 ] && echo "all outputs identical" || echo "some outputs differ"
exit $status
