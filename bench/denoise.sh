#!/usr/bin/env bash
# Noise-removal benchmark: builds deep-filter, then compares it with ffmpeg's afftdn and anlmdn
# and sox's noisered on espeak-ng speech mixed with six kinds of noise at 0, 5 and 10 dB SNR.
# Usage: bench/denoise.sh [extra options of bench/denoise_bench.py]
# BUILD_DIR (default: build) is the CMake build folder; the mixes go to bench/out/denoise.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
for tool in ffmpeg sox espeak-ng python3; do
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
