#!/usr/bin/env bash
# Resident memory of an idle instance: a plain `norvane` start whose window shows the sample
# and has not scanned, read from /proc once it has sat idle for a while, against two anchors
# measured the same way in the same rounds: a Python window that imports tkinter, numpy and
# Pillow (what a script written for the same job starts with) and a bare Tk window (`wish`).
# Also counts the instance's threads, the shared libraries it maps, how many of its threads are
# idle image-library workers, and
# how long those workers outlive the start (the library ends a worker that has been idle for a
# while; none should be left then).
# Prints every round, then the medians and the ratios (target: at most 35 MiB, no idle workers
# beyond what a scan needs).
# Usage: idle_memory.sh DIST [ROUNDS] [EARLIER_DIST]    (on an X display; 7 rounds by default).
# With EARLIER_DIST (another build's dist/), that build is measured in the same rounds too.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../common.sh"
dist=$(cd "$1" && pwd)
rounds=${2:-7}
earlier=${3:+$(cd "$3" && pwd)}
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
# How long each program sits idle after its window maps before it is measured: the preview
# draws the sample once the window has its size, and the start's own threads have ended.
settle=3

write_window_anchors "$work"

# How long, at most, the idle image-library workers are waited for after the measurement.
linger_limit=30

workers_of() {
  local n=0 task
  for task in /proc/$1/task/*; do
    [ "$(cat "$task/comm" 2>/dev/null)" = "libvips worker" ] && n=$((n + 1))
  done
  echo $n
}

# Starts a program in a fresh home (so each instance is the primary one), waits for its window,
# lets it settle and prints "RSS_KIB THREADS WORKERS LINGER LIBRARIES", LINGER being the seconds after
# that until no idle image-library worker was left (only with WAIT_WORKERS=1; "-" when they
# outlived the limit) and LIBRARIES the number of shared-library files mapped at the measurement;
# the program is then ended.
measure() {
  local title=$1; shift
  local home=$work/home.$RANDOM
  mkdir -p "$home"
  HOME=$home TMPDIR=$home XDG_CONFIG_HOME=$home/.config "$@" >/dev/null 2>&1 &
  pid=$!
  if ! timeout 60 xdotool search --sync --onlyvisible --name "$title" >/dev/null; then
    echo "no window titled '$title'" >&2
    exit 1
  fi
  sleep $settle
  local rss threads workers linger=0 libraries
  rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status")
  libraries=$(awk '$6 ~ /\.so(\.[0-9]+)*$/ { print $6 }' "/proc/$pid/maps" | sort -u | wc -l)
  threads=$(ls "/proc/$pid/task" | wc -l)
  workers=$(workers_of "$pid")
  if [ "${WAIT_WORKERS:-0}" = 1 ]; then
    while [ "$(workers_of "$pid")" -gt 0 ]; do
      [ $linger -ge $linger_limit ] && { linger=-; break; }
      sleep 1; linger=$((linger + 1))
    done
  fi
  kill "$pid"; wait "$pid" 2>/dev/null || true; pid=
  rm -rf "$home"
  echo "$rss $threads $workers $linger $libraries"
}

: >"$work/norvane" >"$work/python" >"$work/wish" >"$work/earlier" >"$work/libraries" >"$work/earlier_libraries"
for i in $(seq "$rounds"); do
  read -r n threads workers linger libraries < <(WAIT_WORKERS=1 measure 'Image review' "$dist/norvane")
  read -r p _ _ _ _ < <(measure 'Anchor | Python' /usr/bin/python3 "$work/anchor.py")
  read -r w _ _ _ _ < <(measure 'Anchor | wish' wish "$work/anchor.tcl")
  echo "$n" >>"$work/norvane"; echo "$p" >>"$work/python"; echo "$w" >>"$work/wish"
  echo "$libraries" >>"$work/libraries"
  e=
  if [ -n "$earlier" ]; then
    read -r e _ _ _ earlier_libraries < <(measure 'Image review' "$earlier/norvane")
    echo "$e" >>"$work/earlier"; echo "$earlier_libraries" >>"$work/earlier_libraries"
  fi
  if [ "$linger" = - ]; then left="some still there ${linger_limit} s later"; else left="none left ${linger} s later"; fi
  echo "round $i: norvane $((n / 1024)) MiB ($threads threads, $libraries libraries, $workers idle image-library workers, $left)," \
    "Python window $((p / 1024)) MiB, wish $((w / 1024)) MiB${e:+, earlier build $((e / 1024)) MiB ($earlier_libraries libraries)}"
done
n=$(median <"$work/norvane"); p=$(median <"$work/python"); w=$(median <"$work/wish")
l=$(median <"$work/libraries")
awk -v n="$n" -v p="$p" -v w="$w" -v r="$rounds" -v l="$l" 'BEGIN {
  printf "medians of %d rounds: idle norvane %.1f MiB (target at most 35), %d libraries mapped; Python window %.1f MiB; wish %.1f MiB\n", r, n / 1024, l, p / 1024, w / 1024
  printf "ratio to the Python window %.2f, to wish %.2f\n", n / p, n / w }'
if [ -n "$earlier" ]; then
  e=$(median <"$work/earlier"); el=$(median <"$work/earlier_libraries")
  awk -v n="$n" -v e="$e" -v el="$el" 'BEGIN {
    printf "earlier build %.1f MiB, %d libraries mapped; this build holds %.2f of its memory\n", e / 1024, el, n / e }'
fi
