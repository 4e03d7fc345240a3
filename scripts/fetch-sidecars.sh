#!/usr/bin/env bash
# Installs the programs Velquarion Audio runs beside its executable into binaries/:
#   binaries/deep-filter        the noise remover, built from denoiser/ with CMake when needed
#   binaries/velquarion-ffmpeg  a copy of the system's ffmpeg
# Usage: scripts/fetch-sidecars.sh [FOLDER]
#   FOLDER: a folder holding a portable velquarion-audio executable; both programs are then
#   also installed beside it (restart Velquarion Audio afterwards). A folder that the system's
#   package manager installed is refused.
# BUILD_DIR (default: build) is the CMake build folder. Running it again changes nothing that is
# already up to date.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
bin_dir="$root/binaries"

say() { printf 'fetch-sidecars: %s\n' "$*"; }
die() { printf 'fetch-sidecars: %s\n' "$*" >&2; exit 1; }

target=""
if (($# > 1)); then
  die "usage: scripts/fetch-sidecars.sh [FOLDER]"
elif (($# == 1)); then
  [[ -d "$1" ]] || die "$1 is not a folder"
  [[ -f "$1/velquarion-audio" && -x "$1/velquarion-audio" ]] ||
    die "$1 does not hold an installed velquarion-audio executable"
  target="$(cd "$1" && pwd)"
  # The package manager owns an installed .deb's folder; copies there would break its records.
  if command -v dpkg-query >/dev/null && dpkg-query -S "$target/velquarion-audio" >/dev/null 2>&1; then
    die "$target belongs to an installed package: reinstall it with the system's package manager instead"
  fi
fi

# Copies $1 to $2 unless $2 already holds the same bytes; the copy goes to a temporary name
# first, so a running program is never half overwritten.
install_program() {
  local src="$1" dest="$2"
  if [[ -f "$dest" && ! -L "$dest" ]] && cmp -s "$src" "$dest"; then
    say "up to date: $dest"
    return
  fi
  local tmp
  tmp="$(mktemp "$(dirname "$dest")/.$(basename "$dest").XXXXXX")"
  if ! cp -L "$src" "$tmp" || ! chmod 755 "$tmp" || ! mv -f "$tmp" "$dest"; then
    rm -f "$tmp"
    die "could not install $dest"
  fi
  say "installed: $dest (from $src)"
}

mkdir -p "$bin_dir"

# The noise remover: (re)built with CMake; an up-to-date build does nothing.
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  say "configuring the build in $build"
  generator=()
  command -v ninja >/dev/null && generator=(-G Ninja)
  cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release >/dev/null ||
    die "configuring the build failed (scripts/install-deps installs what it needs)"
fi
say "building deep-filter in $build"
cmake --build "$build" --target deep-filter >/dev/null || die "building deep-filter failed"
[[ -x "$build/bin/deep-filter" ]] || die "the build did not produce $build/bin/deep-filter"
install_program "$build/bin/deep-filter" "$bin_dir/deep-filter"

# The converter: the system's ffmpeg, found on PATH (never our own copy).
ffmpeg_missing=0
system_ffmpeg=""
IFS=: read -r -a path_dirs <<<"${PATH:-}"
for d in "${path_dirs[@]}" /usr/bin /usr/local/bin; do
  [[ -n "$d" && -f "$d/ffmpeg" && -x "$d/ffmpeg" ]] || continue
  candidate="$(readlink -f "$d/ffmpeg")"
  [[ "$candidate" == "$(readlink -f "$bin_dir")"/* ]] && continue
  system_ffmpeg="$candidate"
  break
done
if [[ -n "$system_ffmpeg" ]]; then
  install_program "$system_ffmpeg" "$bin_dir/velquarion-ffmpeg"
else
  ffmpeg_missing=1
  say "ffmpeg was not found on this system, so binaries/velquarion-ffmpeg was not installed." >&2
  say "Install ffmpeg (for example: sudo apt install ffmpeg) and run this script again." >&2
fi

if [[ -n "$target" ]]; then
  install_program "$bin_dir/deep-filter" "$target/deep-filter"
  if [[ -f "$bin_dir/velquarion-ffmpeg" ]]; then
    install_program "$bin_dir/velquarion-ffmpeg" "$target/velquarion-ffmpeg"
  fi
  say "restart Velquarion Audio to use them"
fi
exit "$ffmpeg_missing"
