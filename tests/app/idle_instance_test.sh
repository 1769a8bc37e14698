#!/usr/bin/env bash
# An instance that shows its window and has not scanned holds no idle image-library workers
# beyond the one or two that drawing the sample needed (the library keeps every worker it
# starts; with one per processor it kept a dozen or more idle for good), and has not loaded
# ImageMagick, which only a BMP or an icon needs.
# Usage: idle_instance_test.sh DIST SCRATCH (on an X display)
set -uo pipefail
dist=$1
scratch=$2/idle.$$
rm -rf "$scratch" && mkdir -p "$scratch/home"
export TMPDIR=$scratch HOME=$scratch/home XDG_CONFIG_HOME=$scratch/home/.config
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

"$dist/norvane" &
pid=$!
if ! timeout 60 xdotool search --sync --onlyvisible --name 'Image review' >/dev/null; then
  fail "the main window did not show"
else
  # The preview draws the sample once the window has its size.
  sleep 1
  workers=0
  for task in /proc/$pid/task/*; do
    [ "$(cat "$task/comm")" = "libvips worker" ] && workers=$((workers + 1))
  done
  echo "idle image-library workers: $workers"
  [ "$workers" -le 2 ] || fail "$workers idle image-library workers"
  # ImageMagick, with the libraries it brings, is loaded at the first BMP or icon, not before.
  magick=$(grep -o '[^/ ]*Magick[^/ ]*\.so[^/ ]*$\|vips-magick\.so$' "/proc/$pid/maps" | sort -u | tr '\n' ' ')
  [ -z "$magick" ] || fail "ImageMagick loaded before any BMP or icon: $magick"
fi
kill "$pid"; wait "$pid" 2>/dev/null; pid=
[ $failures = 0 ] && echo "all passed"
exit $((failures > 0))
