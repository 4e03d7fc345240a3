#!/usr/bin/env bash
# Wall time of run_job converting a 10-minute file, against the same converter command run alone.
# Usage: bench/job_overhead.sh [BUILD_DIR]  (needs bin/bench_job_overhead)
# FORMAT (default mp3) and RUNS (default 3) may be set in the environment.
set -euo pipefail

build=${1:-build}
driver="$build/bin/bench_job_overhead"
[[ -x $driver ]] || { echo "missing $driver (ninja -C $build bench_job_overhead)" >&2; exit 1; }
ffmpeg=${FFMPEG:-$(command -v ffmpeg)}
format=${FORMAT:-mp3}
runs=${RUNS:-3}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

echo "making a 10-minute stereo WAV in $tmp ..."
src='anoisesrc=d=600:c=pink:a=0.2:r=44100[n];sine=f=440:d=600:r=44100,volume=0.3[s];[n][s]amix=inputs=2,aformat=channel_layouts=stereo'
"$ffmpeg" -nostdin -loglevel error -filter_complex "$src" -c:a pcm_s16le "$tmp/long.wav"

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
  "$ffmpeg" -y -nostdin -loglevel error -progress pipe:1 -nostats -i "$tmp/long.wav" "${codec[@]}" \
    "$tmp/alone.$format" > /dev/null
  t1=$(now)
  echo "$t1 - $t0" | bc -l
}

# The duration probe every job makes first: the converter started once more, reading the header.
probe() {
  local t0 t1
  t0=$(now)
  "$ffmpeg" -nostdin -hide_banner -i "$tmp/long.wav" 2> /dev/null || true
  t1=$(now)
  echo "$t1 - $t0" | bc -l
}

job() {
  local t0 t1
  rm -rf "$tmp/out"
  t0=$(now)
  "$driver" "$tmp/long.wav" "$tmp/out" "$format" > "$tmp/answer.txt"
  t1=$(now)
  echo "$t1 - $t0" | bc -l
}

best_alone=""
best_job=""
best_probe=""
for ((i = 0; i < runs; i++)); do
  a=$(alone)
  p=$(probe)
  j=$(job)
  if [[ -z $best_probe ]] || (($(echo "$p < $best_probe" | bc -l))); then best_probe=$p; fi
  if [[ -z $best_alone ]] || (($(echo "$a < $best_alone" | bc -l))); then best_alone=$a; fi
  if [[ -z $best_job ]] || (($(echo "$j < $best_job" | bc -l))); then best_job=$j; fi
done

printf '%-8s %12s %12s %8s %10s  %s\n' format ffmpeg_s run_job_s ratio probe_s answer
printf '%-8s %12.3f %12.3f %8.3f %10.3f  %s\n' "$format" "$best_alone" "$best_job" \
  "$(echo "$best_job / $best_alone" | bc -l)" "$best_probe" "$(cat "$tmp/answer.txt")"
echo "(best of $runs runs each; run_job includes its duration probe; target ratio <= 1.03)"
