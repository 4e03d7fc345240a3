#!/usr/bin/env bash
# Noise-removal benchmark: builds deep-filter, then compares it with RNNoise, WebRTC's noise
# suppressor, ffmpeg's afftdn and anlmdn and sox's noisered on synthetic speech (espeak-ng, flite)
# mixed with six kinds of noise at 0, 5 and 10 dB SNR, on the held-out test set unless told
# otherwise (see bench/README.md).
# Usage: bench/denoise.sh [extra options of bench/denoise_bench.py, e.g. --set tuning,
#        --baseline OTHER_DEEP_FILTER, --no-peers]
# BUILD_DIR (default: build) is the CMake build folder; the mixes go to bench/out/denoise.
# The peers are benchmark-only needs, never the app's: flite and libwebrtc-audio-processing-dev
# come from Debian (installed here when missing and run as root), RNNoise's WebAssembly build from
# the npm registry into bench/peers/node_modules (pinned by bench/peers/package-lock.json).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
peers=1
for a in "$@"; do [[ "$a" == --no-peers ]] && peers=0; done

need_debian=()
command -v flite >/dev/null || need_debian+=(flite)
if ((peers)); then
  pkg-config --exists webrtc-audio-processing-1 || pkg-config --exists webrtc-audio-processing ||
    need_debian+=(libwebrtc-audio-processing-dev)
fi
if ((${#need_debian[@]})); then
  if [[ $(id -u) == 0 ]]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y "${need_debian[@]}" >/dev/null
  else
    echo "denoise.sh: install ${need_debian[*]} (apt-get install ${need_debian[*]})" >&2
    exit 1
  fi
fi
for tool in ffmpeg sox espeak-ng flite python3; do
  command -v "$tool" >/dev/null || { echo "denoise.sh: $tool is needed" >&2; exit 1; }
done
if [[ ! -f "$build/build.ninja" && ! -f "$build/Makefile" ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target deep-filter >/dev/null

peer_args=()
if ((peers)); then
  for tool in node npm g++ pkg-config; do
    command -v "$tool" >/dev/null || { echo "denoise.sh: $tool is needed for the peers" >&2; exit 1; }
  done
  # WebRTC's suppressor: Debian 13 and Ubuntu 24.04 ship the 1.x interface, Debian 12 the 0.3 one.
  webrtc_ns="$build/bench_peers/bench_webrtc_ns"
  src="$root/bench/peers/webrtc_ns.cpp"
  if [[ ! -x "$webrtc_ns" || "$src" -nt "$webrtc_ns" ]]; then
    mkdir -p "$build/bench_peers"
    if pkg-config --exists webrtc-audio-processing-1; then
      flags=(-DWEBRTC_APM_1 $(pkg-config --cflags webrtc-audio-processing-1 | sed 's/-I/-isystem /g')
             $(pkg-config --libs webrtc-audio-processing-1))
    else
      flags=($(pkg-config --cflags webrtc-audio-processing | sed 's/-I/-isystem /g')
             $(pkg-config --libs webrtc-audio-processing))
    fi
    g++ -std=c++20 -O2 -Wall -Wextra "$src" "${flags[@]}" -o "$webrtc_ns"
  fi
  if [[ ! -d "$root/bench/peers/node_modules/@jitsi/rnnoise-wasm" ]]; then
    (cd "$root/bench/peers" && npm ci --no-audit --no-fund >/dev/null)
  fi
  peer_args=(--webrtc-ns "$webrtc_ns" --rnnoise "$root/bench/peers/rnnoise.mjs")
fi

work="$root/bench/out/denoise"
rm -rf "$work"
mkdir -p "$work"
python3 "$root/bench/denoise_bench.py" --deep-filter "$build/bin/deep-filter" --work "$work" \
  "${peer_args[@]}" "$@"
