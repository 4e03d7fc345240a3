#!/usr/bin/env bash
# Frame gaps and time to picture in the real window with a 60-minute MP3.
# Usage: bench/page.sh [BUILD_DIR] [FILE]  (FILE: an MP3 to use instead of making one)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
app=$(realpath "$build/bin/velquarion-audio")
[[ -x $app ]] || { echo "missing $app (make build)" >&2; exit 1; }
ffmpeg=${FFMPEG:-$(command -v ffmpeg)}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
file=${2:-}
if [[ -z $file ]]; then
  echo "making a 60-minute MP3 in $tmp ..."
  file="$tmp/long take.mp3"
  "$ffmpeg" -nostdin -loglevel error -filter_complex \
    'anoisesrc=d=3600:c=pink:a=0.2:r=44100[n];sine=f=440:d=3600:r=44100,volume=0.3[s];[n][s]amix=inputs=2,aformat=channel_layouts=stereo' \
    -c:a libmp3lame -b:a 192k "$file"
fi

# The window's and the media engine's chatter goes to a log; the figures to the terminal.
VELQ_APP="$app" GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 \
  xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- node bench/page_frames.mjs "$file" \
  2>"$tmp/window.log" >"$tmp/figures.txt" || { cat "$tmp/window.log" "$tmp/figures.txt" >&2; exit 1; }
grep -v '^SpiRegistry' "$tmp/figures.txt"
