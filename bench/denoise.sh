#!/usr/bin/env bash
# Noise-removal benchmark: builds deep-filter, then compares it with ffmpeg's afftdn and anlmdn
# and sox's noisered on synthetic speech (espeak-ng, flite) mixed with six kinds of noise at 0, 5
# and 10 dB SNR, on the held-out test set unless told otherwise (see bench/README.md).
# Usage: bench/denoise.sh [extra options of bench/denoise_bench.py, e.g. --set tuning,
#        --baseline OTHER_DEEP_FILTER, --no-peers]
# BUILD_DIR (default: build) is the CMake build folder; the mixes go to bench/out/denoise.
# flite is a benchmark-only need: install it with `apt-get install flite` when missing.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
for tool in ffmpeg sox espeak-ng flite python3; do
  command -v "$tool" >/dev/null || { echo "denoise.sh: $tool is needed" >&2; exit 1; }
done
if [[ ! -f "$build/build.ninja" && ! -f "$build/Makefile" ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target deep-filter >/dev/null
work="$root/bench/out/denoise"
rm -rf "$work"
mkdir -p "$work"
python3 "$root/bench/denoise_bench.py" --deep-filter "$build/bin/deep-filter" --work "$work" "$@"
