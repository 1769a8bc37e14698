#!/usr/bin/env bash
# The Windows build under Wine against the Linux build, on this machine, in the same rounds and
# interleaved, each figure what a user waits for:
#   - the installed self-test (`--self-test`, start to end; Wine headless, with its null driver);
#   - an image run of a 12-megapixel photo (`--image PHOTO`), from the start to the map of the
#     result card, the window titled "Norvane | Scan result" (not the "Norvane | Scanning"
#     placeholder), seen as X events by app_window_wait;
#   - in the resident instance, from the Ctrl+Shift+A press (XTest) to both capture overlays
#     mapped on two 1920 × 1080 displays, seen as X events by desktop_overlay_latency, with the
#     main window shown and from the tray (see below).
# Each build has an X server of its own, of one kind: Xephyr with two screens side by side as
# two Xinerama heads, shown on a small Xvfb. The Linux build reads them as the two RandR
# monitors that desktop_set_monitors sets; Wine's X11 driver reads the Xinerama heads (RandR off,
# in a Wine prefix of this benchmark's own). One server each, because the Linux build takes the
# shortcut with a grab on the root window, which would take the presses meant for Wine, which
# sees them only through a window of its own desktop that has the keyboard focus.
# Prints every round, the medians and the ratios Windows / Linux.
# Usage: wine_vs_linux.sh [ROUNDS]    (default 5; from the repository; needs build/ and
# build/windows/ built)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../common.sh"
cd "$(dirname "$0")/../.."
root=$(pwd)
rounds=${1:-5}
linux=$root/build/dist
windows=$root/build/windows
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
wait_for=$root/build/bench/app_window_wait
probe=$root/build/bench/desktop_overlay_latency
set_monitors=$root/build/tests/desktop_set_monitors
for tool in "$wait_for" "$probe" "$set_monitors" "$linux/norvane" "$windows/dist/Norvane.exe"; do
  [ -x "$tool" ] || { echo "wine_vs_linux: $tool is missing; build build/ and build/windows/" >&2; exit 1; }
done
headless_prefix=$windows/wineprefix
display_prefix=$windows/wineprefix-bench
work=$(mktemp -d)
servers=()
residents=()
cleanup() {
  for pid in "${residents[@]}"; do kill "$pid" 2>/dev/null || true; done
  WINEPREFIX=$headless_prefix "$wineserver" -k 2>/dev/null || true
  WINEPREFIX=$display_prefix "$wineserver" -k 2>/dev/null || true
  for pid in "${servers[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# The Windows distribution copied as a user would have it, with the tests' shim for Wine.
cp -r "$windows/dist" "$work/Norvane"
while read -r shim; do cp "$shim" "$work/Norvane/"; done <"$windows/windows-test-shims.txt"
photo=$work/photo.jpg
"$root/build/bench/app_photo_ppm" 4032 3024 | cjpeg -quality 90 >"$photo"
windows_photo="Z:${photo//\//\\}"

export TMPDIR=$work XDG_CONFIG_HOME=$work/config HOME=$work
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

wait_file() { for _ in $(seq 100); do [ -s "$1" ] && return 0; sleep 0.1; done; return 1; }
# A two-head Xephyr on a small Xvfb; its display number is left in the file given.
start_two_heads() {
  Xvfb -displayfd 7 -screen 0 640x480x24 -nolisten tcp 7>"$1.host" 2>/dev/null &
  servers+=($!)
  wait_file "$1.host"
  DISPLAY=:$(cat "$1.host") Xephyr -displayfd 7 -noreset +xinerama -nolisten tcp \
    -screen 1920x1080x24 -origin 1920,0 -screen 1920x1080x24 7>"$1" 2>/dev/null &
  servers+=($!)
  wait_file "$1"
}
start_two_heads "$work/linux.display"
start_two_heads "$work/windows.display"
linux_display=:$(cat "$work/linux.display")
windows_display=:$(cat "$work/windows.display")
DISPLAY=$linux_display "$set_monitors" 1920x1080+0+0 1920x1080+1920+0

if [ ! -f "$headless_prefix/.norvane-ready" ]; then
  echo "wine_vs_linux: no headless Wine prefix; run tools/test_windows.sh once" >&2
  exit 1
fi
if [ ! -f "$display_prefix/.norvane-ready" ]; then
  rm -rf "$display_prefix"
  WINEPREFIX=$display_prefix DISPLAY=$windows_display "$wine" wineboot -i >/dev/null 2>&1
  WINEPREFIX=$display_prefix "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v UseXRandR /d N \
    /f >/dev/null 2>&1
  WINEPREFIX=$display_prefix "$wineserver" -w
  touch "$display_prefix/.norvane-ready"
fi
WINEPREFIX=$headless_prefix "$wineserver" -p
WINEPREFIX=$display_prefix "$wineserver" -p
# These displays have no window manager. Told so, Wine's X11 driver keeps its windows to
# itself; otherwise it hands them to one and waits 2 s for its answer each time a window is
# hidden (the capture hides the main window first), which no desktop makes a user wait.
WINEPREFIX=$display_prefix DISPLAY=$windows_display "$wine" reg add \
  'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1

now_ms() { echo $(($(date +%s%N) / 1000000)); }
linux_self_test() { DISPLAY=$linux_display "$linux/norvane" --self-test >/dev/null 2>&1; }
windows_self_test() {
  env -u DISPLAY WINEPREFIX="$headless_prefix" "$wine" "$work/Norvane/Norvane.exe" --self-test \
    >/dev/null 2>&1
}
# Wall time of one run in ms; the run must succeed.
timed() {
  local start
  start=$(now_ms)
  "$@" || { echo "failed: $*" >&2; exit 1; }
  echo $(($(now_ms) - start))
}
# Milliseconds from the start of an image run to its result card; the run must show one.
linux_card() {
  DISPLAY=$linux_display "$wait_for" "Norvane | Scan result" "$linux/norvane" --image "$photo" ||
    { echo "failed: the Linux image run showed no result card" >&2; exit 1; }
}
windows_card() {
  DISPLAY=$windows_display WINEPREFIX=$display_prefix "$wait_for" "Norvane | Scan result" \
    "$wine" "$work/Norvane/Norvane.exe" --image "$windows_photo" ||
    { echo "failed: the Wine image run showed no result card" >&2; exit 1; }
}
# Milliseconds from one shortcut press to both overlays mapped, in the resident instance.
overlays() {
  DISPLAY=$1 "$probe" 2 1 "$2" | awk '/^round/ { print $3 }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# One warm-up of each, so that no round pays for a cold file cache or Wine's first start.
linux_self_test
windows_self_test
linux_card >/dev/null
windows_card >/dev/null

: >"$work/ls" >"$work/ws" >"$work/li" >"$work/wi"
for round in $(seq "$rounds"); do
  ls=$(timed linux_self_test)
  ws=$(timed windows_self_test)
  li=$(linux_card)
  wi=$(windows_card)
  echo "round $round: self-test Linux $ls ms, Wine $ws ms; 12 MP image to card Linux $li ms, Wine $wi ms"
  echo "$ls" >>"$work/ls"; echo "$ws" >>"$work/ws"; echo "$li" >>"$work/li"; echo "$wi" >>"$work/wi"
done

# The shortcut in the resident instances, in two states, each build in the same one:
#   shown: the main window up (started plainly), the keyboard on it; the capture hides it first;
#   tray: started with --background into the tray, the window hidden, another application in
#     front: what the shortcut is for. On Wine's display that application is Wine's Notepad
#     under the pointer (without a window manager the keyboard follows the pointer, and Wine
#     sees keys only through a window of its own desktop); the Linux build's grab on the root
#     window takes the keys wherever they go, and a tray host of its own keeps its window hidden.
# Escape ends each capture; in the shown state it brings the window back under the pointer.
linux_pid=
windows_pid=
start_residents() {
  DISPLAY=$linux_display "$linux/norvane" "$@" >/dev/null 2>&1 &
  linux_pid=$!
  residents+=($!)
  DISPLAY=$windows_display WINEPREFIX=$display_prefix "$wine" "$work/Norvane/Norvane.exe" "$@" \
    >/dev/null 2>&1 &
  windows_pid=$!
  residents+=($!)
}
stop_residents() {
  kill "$linux_pid" "$windows_pid" 2>/dev/null || true
  wait "$linux_pid" "$windows_pid" 2>/dev/null || true
}
# Waits for a visible window of that name on the display and puts the pointer on its middle.
point_at() {
  local window=
  for _ in $(seq 120); do
    window=$(DISPLAY=$1 xdotool search --onlyvisible --name "$2" 2>/dev/null | head -1) || true
    [ -n "$window" ] && break
    sleep 0.5
  done
  [ -n "$window" ] || { echo "failed: no window \"$2\" on $1" >&2; exit 1; }
  eval "$(DISPLAY=$1 xdotool getwindowgeometry --shell "$window")"
  DISPLAY=$1 xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
}
# Rounds of both builds, interleaved, after one of each that is not counted; the figures go
# to the files given.
shortcut_rounds() {
  local state=$1 lo wo
  overlays "$linux_display" "$linux_pid" >/dev/null
  overlays "$windows_display" "$windows_pid" >/dev/null
  for round in $(seq "$rounds"); do
    lo=$(overlays "$linux_display" "$linux_pid")
    wo=$(overlays "$windows_display" "$windows_pid")
    [ -n "$lo" ] && [ -n "$wo" ] || { echo "failed: a capture did not open its overlays" >&2; exit 1; }
    echo "round $round: Ctrl+Shift+A to both overlays mapped, $state: Linux $lo ms, Wine $wo ms"
    echo "$lo" >>"$work/lo-$state"; echo "$wo" >>"$work/wo-$state"
  done
}

start_residents
point_at "$linux_display" "Image review" >/dev/null
point_at "$windows_display" "Image review"
sleep 2  # the start-up's shortcut listener and menus in place
shortcut_rounds shown
stop_residents

dbus-daemon --session --fork --print-address=3 --print-pid=4 3>"$work/bus" 4>"$work/bus.pid"
export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/bus")
servers+=("$(head -n1 "$work/bus.pid")")
DISPLAY=$linux_display trayer --edge top --align left --widthtype request --heighttype pixel \
  --height 32 --SetDockType false >/dev/null 2>&1 &
servers+=($!)
sleep 1
start_residents --background
DISPLAY=$windows_display WINEPREFIX=$display_prefix "$wine" notepad >/dev/null 2>&1 &
residents+=($!)
point_at "$windows_display" "Notepad"
sleep 5  # past the background start's wait for the tray
for display in "$linux_display" "$windows_display"; do
  if DISPLAY=$display xdotool search --onlyvisible --name "Image review" >/dev/null 2>&1; then
    echo "failed: a background start showed its window on $display" >&2
    exit 1
  fi
done
shortcut_rounds tray

ls=$(median <"$work/ls"); ws=$(median <"$work/ws"); li=$(median <"$work/li"); wi=$(median <"$work/wi")
los=$(median <"$work/lo-shown"); wos=$(median <"$work/wo-shown")
lot=$(median <"$work/lo-tray"); wot=$(median <"$work/wo-tray")
echo "median self-test:                  Linux $ls ms, Wine $ws ms, ratio $(ratio "$ws" "$ls")"
echo "median 12 MP image to result card: Linux $li ms, Wine $wi ms, ratio $(ratio "$wi" "$li")"
echo "median shortcut to two overlays, window shown:  Linux $los ms, Wine $wos ms, ratio $(ratio "$wos" "$los")"
echo "median shortcut to two overlays, from the tray: Linux $lot ms, Wine $wot ms, ratio $(ratio "$wot" "$lot")"
