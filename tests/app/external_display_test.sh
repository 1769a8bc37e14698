#!/usr/bin/env bash
# The card of `norvane --image PATH` opens on the display under the pointer: the screen is split
# into two displays side by side and the pointer put on each in turn.
# Usage: external_display_test.sh DIST SCRATCH SET_MONITORS   (X server of 3840 × 1080, -noreset)
set -uo pipefail
dist=$1
scratch=$2/displays.$$
set_monitors=$3
rm -rf "$scratch" && mkdir -p "$scratch"
export TMPDIR=$scratch
photo=$(dirname "$0")/../../assets/earthrise.jpg
failures=0
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; "$set_monitors"; rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

"$set_monitors" 1920x1080+0+0 1920x1080+1920+0 || { echo "cannot split the screen"; exit 1; }
# pointer x, expected right edge of the card (16 pixels in from its display's right edge)
for row in "300 1904" "2500 3824"; do
  read -r pointer_x right <<<"$row"
  xdotool mousemove "$pointer_x" 300
  "$dist/norvane" --image "$photo" &
  pid=$!
  card=$(timeout 20 xdotool search --sync --name '^Norvane \| Scan' | head -1)
  if [ -z "$card" ]; then
    fail "pointer at $pointer_x: no card"
  else
    eval "$(xdotool getwindowgeometry --shell "$card")"
    [ $((X + WIDTH)) = "$right" ] && [ $((Y + HEIGHT)) = 1064 ] \
      || fail "pointer at $pointer_x: card at ${X},${Y} ${WIDTH}x${HEIGHT}"
  fi
  kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; pid=
done

if [ $failures -gt 0 ]; then echo "$failures failed"; exit 1; fi
echo "card placement: all cases passed"
