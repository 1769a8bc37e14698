#!/usr/bin/env bash
# Times the capture from outside on a two-display 1920 × 1080 desktop (a virtual X screen of
# 3840 × 1080 split into two monitors): from the Ctrl+Shift+A press to both overlays mapped,
# and the application's resident memory while they are up. Target: under 300 ms. The frozen
# screenshots (one RGB copy per display) and the two photo images (Tk keeps 4 bytes a pixel)
# are what a capture should add: about 12 + 16 MiB for two 1920 × 1080 displays.
#   bench/desktop/overlay_latency.sh [BUILD] [ROUNDS]      (BUILD defaults to build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
rounds=${2:-15}
[ -x "$build/bench/desktop_overlay_latency" ] || { echo "build $build first" >&2; exit 1; }
exec xvfb-run -a -s "-screen 0 3840x1080x24 -noreset -nolisten tcp" bash -c '
  set -euo pipefail
  build=$1 rounds=$2
  scratch=$(mktemp -d)
  trap "kill \$pid 2>/dev/null || true; \"$build/tests/desktop_set_monitors\"; rm -rf \"$scratch\"" EXIT
  "$build/tests/desktop_set_monitors" 1920x1080+0+0 1920x1080+1920+0
  XDG_CONFIG_HOME=$scratch/config TMPDIR=$scratch "$build/dist/norvane" &
  pid=$!
  # The window is up and the shortcut listener has taken its grab.
  for _ in $(seq 100); do xdotool search --onlyvisible --name "Image review" >/dev/null 2>&1 && break; sleep 0.1; done
  sleep 1
  "$build/bench/desktop_overlay_latency" 2 "$rounds" "$pid"
' bench "$build" "$rounds"
