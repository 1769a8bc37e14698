#!/usr/bin/env bash
# The resident instance run from outside, as a user's second launches reach it: a background
# start that stays in the tray, a second background launch that does nothing, a --crop launch
# that starts a capture over both displays, a plain launch that opens the window, and the
# tray's "Quit Norvane" that ends it.
#   launch_test.sh DIST SCRATCH SET_MONITORS     (inside an X server started with -noreset)
set -euo pipefail
dist=$1
scratch=$2
set_monitors=$3
rm -rf "$scratch"
mkdir -p "$scratch/tmp" "$scratch/config"
export XDG_CONFIG_HOME=$scratch/config TMPDIR=$scratch/tmp
unset WAYLAND_DISPLAY
"$set_monitors" 1920x1080+0+0 1920x1080+1920+0

pids=()
finish() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  "$set_monitors" || true
}
trap finish EXIT
fail() {
  echo "FAIL: $*" >&2
  cat "$scratch/resident.log" >&2 2>/dev/null || true
  exit 1
}
# waits up to $1 seconds for the command after it to succeed
until_ok() {
  local limit=$1; shift
  local end=$((SECONDS + limit))
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.1
  done
}
visible_main() { xdotool search --onlyvisible --name "Image review" >/dev/null 2>&1; }
hidden_main() { ! visible_main; }
# Names are extended regular expressions: the bar is escaped, or the tray icon's window matches.
overlays() { xdotool search --onlyvisible --name '^Norvane \| Select area$' 2>/dev/null | wc -l; }
two_overlays() { [ "$(overlays)" -eq 2 ]; }
no_overlays() { [ "$(overlays)" -eq 0 ]; }

# A session bus and a tray host of this test's own.
dbus-daemon --session --fork --print-address=3 --print-pid=4 3>"$scratch/bus" 4>"$scratch/bus.pid"
export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$scratch/bus")
pids+=("$(head -n1 "$scratch/bus.pid")")
trayer --edge top --align left --widthtype request --heighttype pixel --height 32 \
  --SetDockType false &
pids+=($!)
sleep 1

echo "== a background start with a tray stays hidden"
"$dist/norvane" --background >"$scratch/resident.log" 2>&1 &
resident=$!
pids+=("$resident")
socket="$TMPDIR/tessaridge-norvane-$(id -u)/desktop.sock"
until_ok 20 test -S "$socket" || fail "the resident instance bound no socket"
sleep 4.5  # past the 3.5 s re-check of the tray
hidden_main || fail "the window showed although the tray icon is visible"

echo "== a second background launch does nothing"
timeout 10 "$dist/norvane" --background || fail "the second background launch failed"
sleep 0.5
hidden_main || fail "a background launch opened the window"
kill -0 "$resident" || fail "the resident instance ended"

echo "== a second launch with --crop starts a capture over both displays"
timeout 10 "$dist/norvane" --crop || fail "the --crop launch failed"
until_ok 5 two_overlays || fail "no overlay on each display (saw $(overlays))"
hidden_main || fail "the capture showed the window"
sleep 0.5  # the overlay takes the keyboard once Tk has drawn and shown it
xdotool key Escape
until_ok 3 no_overlays || fail "Escape left the overlays"
sleep 0.3
hidden_main || fail "Escape showed a window that was hidden when the capture began"

echo "== a second plain launch opens the window"
timeout 10 "$dist/norvane" || fail "the plain launch failed"
until_ok 3 visible_main || fail "the window did not open"

echo "== the tray's Quit Norvane ends the resident instance"
xdotool mousemove 16 16 click 3 sleep 0.6 key Down Down Down Down Down Return
until_ok 8 bash -c "! kill -0 $resident 2>/dev/null" || fail "Quit Norvane left the instance running"
wait "$resident" || fail "the resident instance ended with status $?"
[ ! -e "$socket" ] || fail "the session socket was left behind"
# GTK's own warnings from the tray's thread are not the application's errors.
if grep -v -e 'Gdk-CRITICAL' -e '^$' "$scratch/resident.log" >&2; then
  fail "the instance wrote errors"
fi
echo "all launches behaved"
