#!/usr/bin/env bash
# Wall time of run_job converting a 6.6-second clip and a 10-minute file, against the same converter
# command run alone. Usage: bench/job_overhead.sh [BUILD_DIR]  (needs bin/bench_job_overhead)
# FORMAT (default mp3) and RUNS (default 5) may be set in the environment; BASELINE may name another
# build's bench_job_overhead, timed in the same rounds for a side-by-side comparison.
set -euo pipefail

build=${1:-build}
driver="$build/bin/bench_job_overhead"
[[ -x $driver ]] || { echo "missing $driver (ninja -C $build bench_job_overhead)" >&2; exit 1; }
ffmpeg=${FFMPEG:-$(command -v ffmpeg)}
format=${FORMAT:-mp3}
runs=${RUNS:-5}
baseline=${BASELINE:-}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

echo "making a 6.6-second and a 10-minute stereo WAV in $tmp ..."
for clip in clip:6.6 long:600; do
  name=${clip%%:*}
  d=${clip#*:}
  src="anoisesrc=d=$d:c=pink:a=0.2:r=44100[n];sine=f=440:d=$d:r=44100,volume=0.3[s];[n][s]amix=inputs=2,aformat=channel_layouts=stereo"
  "$ffmpeg" -nostdin -loglevel error -filter_complex "$src" -c:a pcm_s16le "$tmp/$name.wav"
done

# The codec arguments run_job uses for the format (the same table as the job runner).
case $format in
  mp3) codec=(-c:a libmp3lame -b:a 192k) ;;
  m4a | aac) codec=(-c:a aac -b:a 192k) ;;
  ogg | oga) codec=(-c:a libvorbis -b:a 192k) ;;
  opus) codec=(-c:a libopus -b:a 192k) ;;
  wv) codec=(-frame_size 4096) ;;
  *) codec=() ;;
esac

now() { date +%s.%N; }

alone() {
  local t0 t1
  rm -f "$tmp/alone.$format"
  t0=$(now)
  "$ffmpeg" -y -nostdin -loglevel error -progress pipe:1 -nostats -i "$1" "${codec[@]}" "$tmp/alone.$format" > /dev/null
  t1=$(now)
  echo "$t1 - $t0" | bc -l
}

# run_job through a driver ($1) on a file ($2).
job() {
  local t0 t1
  rm -rf "$tmp/out"
  t0=$(now)
  "$1" "$2" "$tmp/out" "$format" > "$tmp/answer.txt"
  t1=$(now)
  echo "$t1 - $t0" | bc -l
}

min() { if [[ -z $1 ]] || (($(echo "$2 < $1" | bc -l))); then echo "$2"; else echo "$1"; fi; }

printf '%-8s %-6s %10s %10s %7s %12s %7s  %s\n' format file ffmpeg_s run_job_s ratio baseline_s ratio answer
for name in clip long; do
  best_alone=""
  best_job=""
  best_base=""
  # Interleaved rounds: a busy moment of the machine hits every contender alike.
  for ((i = 0; i < runs; i++)); do
    best_alone=$(min "$best_alone" "$(alone "$tmp/$name.wav")")
    best_job=$(min "$best_job" "$(job "$driver" "$tmp/$name.wav")")
    [[ -n $baseline ]] && best_base=$(min "$best_base" "$(job "$baseline" "$tmp/$name.wav")")
  done
  if [[ -n $baseline ]]; then
    base_cols=$(printf '%12.3f %7.3f' "$best_base" "$(echo "$best_base / $best_alone" | bc -l)")
  else
    base_cols=$(printf '%12s %7s' - -)
  fi
  printf '%-8s %-6s %10.3f %10.3f %7.3f %s  %s\n' "$format" "$name" "$best_alone" "$best_job" \
    "$(echo "$best_job / $best_alone" | bc -l)" "$base_cols" "$(cat "$tmp/answer.txt")"
done
echo "(best of $runs interleaved runs each; target ratio <= 1.10 on the 6.6 s clip, <= 1.03 on 10 minutes)"
