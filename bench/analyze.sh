#!/usr/bin/env bash
# Wall time and memory of analyze_audio on a 60-minute MP3 and a 60-minute WAV, against the
# decoder alone writing to /dev/null. Usage: bench/analyze.sh [BUILD_DIR]  (needs bin/bench_analyze)
# BASELINE may name another build's bench_analyze, timed in the same rounds for a side-by-side
# comparison.
set -euo pipefail

build=${1:-build}
driver="$build/bin/bench_analyze"
[[ -x $driver ]] || { echo "missing $driver (ninja -C $build bench_analyze)" >&2; exit 1; }
ffmpeg=${FFMPEG:-$(command -v ffmpeg)}
runs=${RUNS:-3}
baseline=${BASELINE:-}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

echo "making 60-minute test files in $tmp ..."
# Pink noise under a slow tone sweep: broadband content that the codec cannot skip over.
src='anoisesrc=d=3600:c=pink:a=0.2:r=44100[n];sine=f=440:d=3600:r=44100,volume=0.3[s];[n][s]amix=inputs=2,aformat=channel_layouts=stereo'
"$ffmpeg" -nostdin -loglevel error -filter_complex "$src" -c:a libmp3lame -b:a 192k "$tmp/long.mp3"
"$ffmpeg" -nostdin -loglevel error -filter_complex "$src" -c:a pcm_s16le "$tmp/long.wav"

now() { date +%s.%N; }

decode_alone() {
  local t0 t1
  t0=$(now)
  "$ffmpeg" -nostdin -loglevel error -i "$1" -f f32le -ac 1 -ar 16000 - > /dev/null
  t1=$(now)
  echo "$t1 - $t0" | bc -l
}

# The same decode into a pipe read by cat: what any pipe reader pays on top of the decoder.
decode_piped() {
  local t0 t1
  t0=$(now)
  "$ffmpeg" -nostdin -loglevel error -i "$1" -f f32le -ac 1 -ar 16000 - | cat > /dev/null
  t1=$(now)
  echo "$t1 - $t0" | bc -l
}

# Prints "seconds peak_rss_kb". The RSS is the driver's own high-water mark, which it reads from
# /proc/self/status: GNU time's figure would be the larger of it and the decoder's, since the
# decoder is a reaped child of the driver.
analysis() {
  local t0 t1
  t0=$(now)
  "${2:-$driver}" "$1" > "$tmp/out.txt"
  t1=$(now)
  echo "$(echo "$t1 - $t0" | bc -l) $(sed -n 's/.*own_peak_rss_kb=\([0-9]*\).*/\1/p' "$tmp/out.txt")"
}

min() { if [[ -z $1 ]] || (($(echo "$2 < $1" | bc -l))); then echo "$2"; else echo "$1"; fi; }

printf '%-10s %10s %10s %11s %7s %7s %14s %11s %7s  %s\n' file decode_s piped_s analysis_s ratio piped driver_rss_MB \
  baseline_s ratio answer
for f in long.mp3 long.wav; do
  best_dec=""
  best_pipe=""
  best_ana=""
  best_base=""
  rss_max=0
  for ((i = 0; i < runs; i++)); do
    best_dec=$(min "$best_dec" "$(decode_alone "$tmp/$f")")
    best_pipe=$(min "$best_pipe" "$(decode_piped "$tmp/$f")")
    if [[ -n $baseline ]]; then
      read -r a _ < <(analysis "$tmp/$f" "$baseline")
      best_base=$(min "$best_base" "$a")
    fi
    read -r a rss < <(analysis "$tmp/$f")
    best_ana=$(min "$best_ana" "$a")
    ((rss > rss_max)) && rss_max=$rss
  done
  if [[ -n $baseline ]]; then
    base_cols=$(printf '%11.3f %7.3f' "$best_base" "$(echo "$best_base / $best_dec" | bc -l)")
  else
    base_cols=$(printf '%11s %7s' - -)
  fi
  printf '%-10s %10.3f %10.3f %11.3f %7.3f %7.3f %14.1f %s  %s\n' "$f" "$best_dec" "$best_pipe" "$best_ana" \
    "$(echo "$best_ana / $best_dec" | bc -l)" "$(echo "$best_pipe / $best_dec" | bc -l)" \
    "$(echo "$rss_max / 1024" | bc -l)" "$base_cols" "$(cat "$tmp/out.txt")"
done
echo "(best of $runs runs each; ratio = analysis / decode alone, target <= 1.05; piped = decode into"
echo " cat / decode alone, the cost of any pipe reader; driver RSS target < 40 MB)"
