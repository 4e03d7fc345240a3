#!/usr/bin/env bash
# Start-up of the app against a trivial page in WebKitGTK's own MiniBrowser, side by side under one
# Xvfb: time from exec to the first painted frame, and the PSS of each whole process tree (at that
# frame and once settled). Runs A B C A B C … and prints the medians and the ratios app/trivial.
# The app paints without the GL compositor; "trivial_cpu" is MiniBrowser painting the same way, so
# the second ratio shows what the page itself costs beside that choice.
# Usage: bench/startup.sh [BUILD_DIR]   (needs bin/bench_first_paint; RUNS=7 by default)
set -euo pipefail
build=${1:-build}
app=$(realpath "$build/bin/velquarion-audio")
probe="$build/bin/bench_first_paint"
[[ -x $probe ]] || { echo "missing $probe (ninja -C $build bench_first_paint)" >&2; exit 1; }
mini=${MINIBROWSER:-$(ls /usr/lib/*/webkit2gtk-4.1/MiniBrowser 2>/dev/null | head -n1)}
[[ -x $mini ]] || { echo "WebKitGTK's MiniBrowser was not found" >&2; exit 1; }
runs=${RUNS:-7}

tmp=$(mktemp -d)
trap '[[ -n ${KEEP:-} ]] || rm -rf "$tmp"' EXIT
# The reference page: a heading and a paragraph, nothing else.
cat > "$tmp/trivial.html" <<'HTML'
<!doctype html><html><head><meta charset="utf-8"><title>t</title></head>
<body><h1>Trivial page</h1><p>One paragraph of text, nothing else on this page.</p>
<p>Second paragraph so that the probe area holds text.</p></body></html>
HTML

inner=$(cat <<'INNER'
set -euo pipefail
fresh() { rm -rf "$tmp/home"; mkdir -p "$tmp/home"; }
one() {  # $1 = label, rest = command
  local label=$1; shift
  fresh
  XDG_DATA_HOME="$tmp/home/data" XDG_CACHE_HOME="$tmp/home/cache" XDG_CONFIG_HOME="$tmp/home/config" \
    "$probe" --settle 3 -- "$@" | sed "s/^/$label /" >> "$tmp/results.txt"
}
for ((i = 0; i < runs; i++)); do
  one app "$app"
  # MiniBrowser opens at the top-left corner too; its toolbar stays above the probe area.
  one trivial "$mini" "file://$tmp/trivial.html"
  one trivial_cpu env WEBKIT_DISABLE_COMPOSITING_MODE=1 "$mini" "file://$tmp/trivial.html"
done
INNER
)
export tmp probe app mini runs
: > "$tmp/results.txt"
GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 xvfb-run -a -s "-screen 0 1280x1024x24 -br" \
  dbus-run-session -- bash -c "$inner"

median() { sort -n | awk '{a[NR]=$1} END {if (NR%2) print a[(NR+1)/2]; else printf "%.3f\n", (a[NR/2]+a[NR/2+1])/2}'; }
field() { grep "^$1 " "$tmp/results.txt" | sed -n "s/.*$2=\([0-9.]*\).*/\1/p"; }
printf '%-12s %14s %10s %17s\n' "" first_paint_s pss_MiB settled_pss_MiB
for who in app trivial trivial_cpu; do
  printf '%-12s %14s %10s %17s\n' "$who" "$(field $who first_paint_s | median)" "$(field $who pss_mib | median)" \
    "$(field $who settled_pss_mib | median)"
done
# Ratios pair by pair (run i of the app against run i of the trivial page), then their median.
ratio() { paste <(field app "$2") <(field "$1" "$2") | awk '$2 > 0 {print $1 / $2}' | median; }
for ref in trivial trivial_cpu; do
  echo "ratio app/$ref (median of pairs): first paint $(ratio $ref first_paint_s), PSS at paint $(ratio $ref pss_mib), settled PSS $(ratio $ref settled_pss_mib)"
done
