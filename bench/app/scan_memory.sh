#!/usr/bin/env bash
# Peak resident memory of `norvane --image PHOTO` for a 7000 × 5000 JPEG (35 megapixels), from
# the start until the result card is closed, against the target of 1.6 times the image's RGB
# size (1.6 × 105,000,000 bytes = 160 MiB: one copy of the pixels plus working buffers).
# Timed in the same rounds, in turn, as anchors: the same file opened for a scan and nothing
# else (app_open_image: its header, the pixel limit and the one upright RGB copy, with the image
# library loaded), and opened by Pillow as a photo tool does (open_pillow.py). The scan's peak
# less the first is what reading and scoring the image add to holding it. Beside the peak, the
# scan's peak of private memory: what the program allocated, without the library pages it maps.
# Usage: scan_memory.sh DIST [PHOTO] [ROUNDS] [EARLIER_DIST]    (on an X display; 5 rounds by
# default). With EARLIER_DIST (another build's dist/, e.g. of the last landed version), that
# build's scan is measured in the same rounds too.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../common.sh"
here=$(cd "$(dirname "$0")" && pwd)
dist=$(cd "$1" && pwd)
build=$(dirname "$dist")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
photo=${2:-$work/photo.jpg}
[ -n "$photo" ] || photo=$work/photo.jpg
rounds=${3:-5}
earlier=${4:+$(cd "$4" && pwd)}
[ -f "$photo" ] || "$build/bench/app_photo_ppm" 7000 5000 | cjpeg -quality 90 >"$photo"
# The instance keeps its session folder and preferences inside the scratch folder.
export TMPDIR=$work XDG_CONFIG_HOME=$work/config HOME=$work

# Peak resident KiB of one external run, closed by its card's close button once it shows the
# result; its peak of private memory (see private_peak.py) goes to $work/private_peak.
scan_peak() {
  /usr/bin/time -f "%M" -o "$work/peak" "$1/norvane" --image "$photo" &
  local timer=$! card program
  program=$(pgrep -P "$timer" -x norvane || true)
  while [ -z "$program" ] && kill -0 "$timer" 2>/dev/null; do
    program=$(pgrep -P "$timer" -x norvane || true)
  done
  /usr/bin/python3 "$here/private_peak.py" "$program" >"$work/private_peak" &
  local follower=$!
  card=$(timeout 60 xdotool search --sync --name '^Norvane \| Scan result$' | head -1)
  eval "$(xdotool getwindowgeometry --shell "$card")"
  xdotool mousemove $((X + WIDTH - 22)) $((Y + 19)) click 1
  wait $timer
  wait $follower
  cat "$work/peak"
}

: >"$work/scan" >"$work/open" >"$work/pillow" >"$work/earlier" >"$work/private"
for i in $(seq "$rounds"); do
  s=$(scan_peak "$dist")
  a=$(cat "$work/private_peak")
  echo "$a" >>"$work/private"
  o=$("$build/bench/app_open_image" "$photo" | cut -d' ' -f1)
  p=$(/usr/bin/python3 "$here/open_pillow.py" "$photo" | cut -d' ' -f1)
  echo "$s" >>"$work/scan"; echo "$o" >>"$work/open"; echo "$p" >>"$work/pillow"
  e=
  if [ -n "$earlier" ]; then
    e=$(scan_peak "$earlier")
    echo "$e" >>"$work/earlier"
  fi
  echo "round $i: scan $((s / 1024)) MiB (private $((a / 1024)) MiB), open for a scan $((o / 1024)) MiB, Pillow open $((p / 1024)) MiB${e:+, earlier build: scan $((e / 1024)) MiB}"
done
s=$(median <"$work/scan"); o=$(median <"$work/open"); p=$(median <"$work/pillow")
a=$(median <"$work/private")
read -r width height < <("$build/bench/app_open_image" "$photo" | cut -d' ' -f3 | tr x ' ')
awk -v s="$s" -v o="$o" -v p="$p" -v a="$a" -v rgb=$((width * height * 3)) -v r="$rounds" 'BEGIN {
  printf "medians of %d rounds: scan %.0f MiB (%.2f of the RGB size; target at most 1.60), open for a scan %.0f MiB, Pillow open %.0f MiB\n", r, s / 1024, s * 1024 / rgb, o / 1024, p / 1024
  printf "the scan'"'"'s private memory at its peak %.0f MiB (%.2f of the RGB size); the rest of its peak is the pages of the libraries and files it maps\n", a / 1024, a * 1024 / rgb
  printf "scan / Pillow open %.2f; reading and scoring add %.0f MiB to holding the image\n", s / p, (s - o) / 1024 }'
if [ -n "$earlier" ]; then
  e=$(median <"$work/earlier")
  awk -v s="$s" -v e="$e" 'BEGIN {
    printf "earlier build: scan %.0f MiB; this build holds %.2f of it\n", e / 1024, s / e }'
fi
