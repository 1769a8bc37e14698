#!/usr/bin/env bash
# Time from the start of `norvane --image PHOTO` until its card's window is on screen, seen from
# outside (the card's window mapped and findable by name), over several runs; target 250 ms.
# Usage: card_latency.sh DIST [PHOTO] [RUNS]    (on an X display; a 4032 × 3024 JPEG is made
# with the build's photo generator and cjpeg when PHOTO is not given)
set -euo pipefail
dist=$(cd "$1" && pwd)
build=$(dirname "$dist")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
photo=${2:-$work/photo.jpg}
runs=${3:-5}
[ -f "$photo" ] || "$build/bench/app_photo_ppm" 4032 3024 | cjpeg -quality 90 >"$photo"
export TMPDIR=$work

for i in $(seq "$runs"); do
  start=$(date +%s%N)
  "$dist/norvane" --image "$photo" &
  pid=$!
  # Polled every few milliseconds: xdotool's own --sync waits in half-second steps.
  until xdotool search --onlyvisible --name '^Norvane \| Scan' >/dev/null 2>&1; do
    kill -0 $pid 2>/dev/null || { echo "run $i: the process ended without a card"; exit 1; }
    sleep 0.003
  done
  shown=$(date +%s%N)
  echo "run $i: card on screen after $(( (shown - start) / 1000000 )) ms"
  kill $pid; wait $pid 2>/dev/null || true
done
