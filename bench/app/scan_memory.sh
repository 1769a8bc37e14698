#!/usr/bin/env bash
# Peak resident memory of `norvane --image PHOTO` for a 7000 × 5000 JPEG (35 megapixels), from
# the start until the result card is closed, against the target of 1.6 times the image's RGB
# size (1.6 × 105,000,000 bytes: one copy of the pixels plus working buffers).
# Usage: scan_memory.sh DIST [PHOTO]    (on an X display)
set -euo pipefail
dist=$(cd "$1" && pwd)
build=$(dirname "$dist")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
photo=${2:-$work/photo.jpg}
[ -f "$photo" ] || "$build/bench/app_photo_ppm" 7000 5000 | cjpeg -quality 90 >"$photo"
export TMPDIR=$work

/usr/bin/time -f "%M" -o "$work/peak" "$dist/norvane" --image "$photo" &
timer=$!
card=$(timeout 60 xdotool search --sync --name '^Norvane \| Scan result$' | head -1)
eval "$(xdotool getwindowgeometry --shell "$card")"
xdotool mousemove $((X + WIDTH - 22)) $((Y + 19)) click 1
wait $timer
peak_kib=$(cat "$work/peak")
rgb=$((7000 * 5000 * 3))
echo "peak resident memory: $((peak_kib / 1024)) MiB ($((peak_kib * 1024 * 100 / rgb))% of the image's RGB size; target at most 160%)"
