#!/usr/bin/env bash
# Start-up of the app against a trivial page in WebKitGTK's own MiniBrowser, side by side under one
# Xvfb: time from exec to the first complete frame (the app's header bars and tool list drawn, the
# trivial page's text drawn), and the PSS of each whole process tree (at the first paint and once
# settled).
#
# Every side is measured warm, as every launch after a user's first: each has a home of its own,
# made by one untimed launch, and every timed launch reuses it. The app paints without the GL
# compositor; "trivial_cpu" is MiniBrowser painting the same way (WEBKIT_DISABLE_COMPOSITING_MODE=1)
# and is the reference the app is held against; "trivial" (MiniBrowser's default, composited) is
# shown for information. Rounds are interleaved (app, base, trivial_cpu, trivial; the next round
# starting one side further on) and the ratios are the median of the ratios of each round's pair.
#
# Usage: bench/startup.sh [BUILD_DIR]   (needs bin/bench_first_paint; RUNS=9 by default)
#   BASELINE=/path/to/an/earlier/velquarion-audio adds it as "base", measured the same way.
set -euo pipefail
build=${1:-build}
app=$(realpath "$build/bin/velquarion-audio")
probe=$(realpath "$build/bin/bench_first_paint")
[[ -x $probe ]] || { echo "missing $probe (ninja -C $build bench_first_paint)" >&2; exit 1; }
mini=${MINIBROWSER:-$(ls /usr/lib/*/webkit2gtk-4.1/MiniBrowser 2>/dev/null | head -n1)}
[[ -x $mini ]] || { echo "WebKitGTK's MiniBrowser was not found" >&2; exit 1; }
base=${BASELINE:+$(realpath "$BASELINE")}
runs=${RUNS:-9}

tmp=$(mktemp -d)
trap '[[ -n ${KEEP:-} ]] || rm -rf "$tmp"' EXIT
# The reference page: a heading and two paragraphs, nothing else.
cat > "$tmp/trivial.html" <<'HTML'
<!doctype html><html><head><meta charset="utf-8"><title>t</title></head>
<body><h1>Trivial page</h1><p>One paragraph of text, nothing else on this page.</p>
<p>Second paragraph so that the probe area holds text.</p></body></html>
HTML

inner=$(cat <<'INNER'
set -euo pipefail
# Both windows open at the top-left corner of the screen (no window manager).
# The app: the sidebar's header bar, its "Tools" label and the five tool rows, and the content's
# header bar. Its footer (the version arrives later) and the drop zone (under the pointer) are left out.
app_regions=(--region 0,0,234,262 --region 237,0,663,46)
# MiniBrowser: the page's text, below its toolbar (whose address entry and progress keep changing).
trivial_regions=(--region 0,45,600,140)
one() {  # $1 = label, $2 = timed or warm-up, rest = command
  local label=$1 timed=$2; shift 2
  local regions=("${app_regions[@]}")
  [[ $label == trivial* ]] && regions=("${trivial_regions[@]}")
  local home="$tmp/home-$label" out
  mkdir -p "$home"
  out=$(XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" XDG_CONFIG_HOME="$home/config" \
    "$probe" --settle 2 "${regions[@]}" -- "$@")
  [[ $timed == timed ]] && echo "$label $out" >> "$tmp/results.txt"
  return 0
}
side() {  # $1 = label, $2 = timed or warm-up
  case $1 in
    app) one app "$2" "$app" ;;
    base) one base "$2" "$base" ;;
    trivial_cpu) one trivial_cpu "$2" env WEBKIT_DISABLE_COMPOSITING_MODE=1 "$mini" "file://$tmp/trivial.html" ;;
    trivial) one trivial "$2" "$mini" "file://$tmp/trivial.html" ;;
  esac
}
labels=(app ${base:+base} trivial_cpu trivial)
for label in "${labels[@]}"; do side "$label" warm-up; done
# Each round starts one side further on, so that no side always follows the same other one.
for ((i = 0; i < runs; i++)); do
  for ((k = 0; k < ${#labels[@]}; k++)); do side "${labels[(i + k) % ${#labels[@]}]}" timed; done
done
INNER
)
export tmp probe app base mini runs
: > "$tmp/results.txt"
GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 xvfb-run -a -s "-screen 0 1280x1024x24 -br" \
  dbus-run-session -- bash -c "$inner" 2> >(grep -v -i 'dbus\|a11y\|atspi' >&2)

who_all=(app ${base:+base} trivial_cpu trivial)
median() { sort -n | awk '{a[NR]=$1} END {if (NR%2) print a[(NR+1)/2]; else printf "%.3f\n", (a[NR/2]+a[NR/2+1])/2}'; }
field() { grep "^$1 " "$tmp/results.txt" | sed -n "s/.*[ ]$2=\([0-9.-]*\).*/\1/p"; }
echo "warm launches, $runs rounds, medians (seconds, MiB)"
printf '%-12s %12s %12s %15s %10s %17s\n' "" complete_s first_paint_s cpu_at_paint_s pss_mib settled_pss_mib
for who in "${who_all[@]}"; do
  printf '%-12s %12s %12s %15s %10s %17s\n' "$who" "$(field "$who" complete_s | median)" \
    "$(field "$who" first_paint_s | median)" "$(field "$who" cpu_at_paint_s | median)" "$(field "$who" pss_mib | median)" \
    "$(field "$who" settled_pss_mib | median)"
done
# Ratios pair by pair (round i of one side against round i of the other), then their median.
ratio() { paste <(field "$1" "$3") <(field "$2" "$3") | awk '$2 > 0 {print $1 / $2}' | median; }
for who in ${base:+base} app; do
  for ref in trivial_cpu trivial; do
    printf '%-28s complete %s, first paint %s, CPU at paint %s, PSS at paint %s, settled PSS %s\n' "ratio $who/$ref:" \
      "$(ratio "$who" $ref complete_s)" "$(ratio "$who" $ref first_paint_s)" "$(ratio "$who" $ref cpu_at_paint_s)" \
      "$(ratio "$who" $ref pss_mib)" "$(ratio "$who" $ref settled_pss_mib)"
  done
done
[[ -z $base ]] || echo "ratio app/base (median of pairs): complete $(ratio app base complete_s)"
echo "the goal: app/trivial_cpu complete <= 1.10"
