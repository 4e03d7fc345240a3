#!/usr/bin/env bash
# Wall time and memory of analyze_audio on a 60-minute MP3 and a 60-minute WAV, against the
# decoder alone writing to /dev/null. Usage: bench/analyze.sh [BUILD_DIR]  (needs bin/bench_analyze)
# BASELINE may name another build's bench_analyze, timed in the same rounds for a side-by-side
# comparison. BENCH_FILES may name a folder that keeps the test files between runs.
set -euo pipefail

build=${1:-build}
driver="$build/bin/bench_analyze"
[[ -x $driver ]] || { echo "missing $driver (ninja -C $build bench_analyze)" >&2; exit 1; }
ffmpeg=${FFMPEG:-$(command -v ffmpeg)}
runs=${RUNS:-3}
baseline=${BASELINE:-}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

files=${BENCH_FILES:-$tmp}
mkdir -p "$files"
# Pink noise under a slow tone sweep: broadband content that the codec cannot skip over.
src='anoisesrc=d=3600:c=pink:a=0.2:r=44100[n];sine=f=440:d=3600:r=44100,volume=0.3[s];[n][s]amix=inputs=2,aformat=channel_layouts=stereo'
for f in long.mp3 long.wav; do
  [[ -s $files/$f ]] && continue
  echo "making $files/$f (60 minutes) ..."
  codec=$([[ $f == *.mp3 ]] && echo "libmp3lame -b:a 192k" || echo pcm_s16le)
  # shellcheck disable=SC2086 # the codec's options are separate words
  "$ffmpeg" -nostdin -loglevel error -filter_complex "$src" -c:a $codec "$files/.$f"
  mv "$files/.$f" "$files/$f"
done

now() { date +%s.%N; }
elapsed() { echo "$2 - $1" | bc -l; }

# The decoder alone writing the same samples to /dev/null, two ways: the plain command, and the
# analysis's own decoder arguments (header lines on stderr, output buffered into 32 KiB writes
# rather than one write per decoded frame). The faster of the two is the reference, so the
# analysis is never measured against a slowed-down decoder.
decode_alone() {
  local t0 t1 t2
  t0=$(now)
  "$ffmpeg" -nostdin -loglevel error -i "$1" -f f32le -ac 1 -ar 16000 - > /dev/null
  t1=$(now)
  "$ffmpeg" -nostdin -hide_banner -nostats -loglevel level+info -i "$1" -f f32le -ac 1 -ar 16000 \
    -flush_packets 0 - > /dev/null 2>&1
  t2=$(now)
  min "$(elapsed "$t0" "$t1")" "$(elapsed "$t1" "$t2")"
}

# The same decode into a pipe read by cat: what any pipe reader pays on top of the decoder.
decode_piped() {
  local t0 t1
  t0=$(now)
  "$ffmpeg" -nostdin -hide_banner -nostats -loglevel level+info -i "$1" -f f32le -ac 1 -ar 16000 \
    -flush_packets 0 - 2> /dev/null | cat > /dev/null
  t1=$(now)
  elapsed "$t0" "$t1"
}

# Prints "seconds peak_rss_kb". The RSS is the driver's own high-water mark, which it reads from
# /proc/self/status: GNU time's figure would be the larger of it and the decoder's, since the
# decoder is a reaped child of the driver.
analysis() {
  local t0 t1
  t0=$(now)
  "${2:-$driver}" "$1" > "$tmp/out.txt"
  t1=$(now)
  echo "$(elapsed "$t0" "$t1") $(sed -n 's/.*own_peak_rss_kb=\([0-9]*\).*/\1/p' "$tmp/out.txt")"
}

min() { if [[ -z $1 ]] || (($(echo "$2 < $1" | bc -l))); then echo "$2"; else echo "$1"; fi; }
# The median of the numbers given.
median() {
  printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {h = int((NR + 1) / 2); print (NR % 2) ? v[h] : (v[h] + v[h + 1]) / 2}'
}
ratio() { echo "$1 / $2" | bc -l; }

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-9s %9s %9s %10s %7s %8s %7s %14s %11s %7s  %s\n' file decode_s piped_s analysis_s ratio r_median \
  piped driver_rss_MB baseline_s ratio answer
for f in long.mp3 long.wav; do
  dec=() pipe=() ana=() base=()
  rss_max=0
  # The commands take turns within each round, so a change in the machine's load touches all.
  for ((i = 0; i < runs; i++)); do
    dec+=("$(decode_alone "$files/$f")")
    pipe+=("$(decode_piped "$files/$f")")
    if [[ -n $baseline ]]; then
      read -r a _ < <(analysis "$files/$f" "$baseline")
      base+=("$a")
    fi
    read -r a rss < <(analysis "$files/$f")
    ana+=("$a")
    ((rss > rss_max)) && rss_max=$rss
  done
  best() { local m=""; for v in "$@"; do m=$(min "$m" "$v"); done; echo "$m"; }
  best_dec=$(best "${dec[@]}") best_pipe=$(best "${pipe[@]}") best_ana=$(best "${ana[@]}")
  if [[ -n $baseline ]]; then
    best_base=$(best "${base[@]}")
    base_cols=$(printf '%11.3f %7.3f' "$best_base" "$(ratio "$best_base" "$best_dec")")
  else
    base_cols=$(printf '%11s %7s' - -)
  fi
  printf '%-9s %9.3f %9.3f %10.3f %7.3f %8.3f %7.3f %14.1f %s  %s\n' "$f" "$best_dec" "$best_pipe" "$best_ana" \
    "$(ratio "$best_ana" "$best_dec")" "$(ratio "$(median "${ana[@]}")" "$(median "${dec[@]}")")" \
    "$(ratio "$best_pipe" "$best_dec")" "$(ratio "$rss_max" 1024)" "$base_cols" "$(cat "$tmp/out.txt")"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "(best of $runs runs each, the commands taking turns; ratio = analysis / decode alone, target <= 1.05;"
echo " r_median = the same with medians; piped = decode into cat / decode alone, the cost of any pipe"
echo " reader; driver RSS target < 40 MB)"
