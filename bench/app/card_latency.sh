#!/usr/bin/env bash
# Time from the start of `norvane --image PHOTO` until its card shows the result (the window
# titled "Norvane | Scan result", not the "Norvane | Scanning" placeholder), against two
# anchors timed in the same rounds, one after another: a Python window that imports tkinter,
# numpy and Pillow (what a script written for the same job starts with), and a bare Tk window
# (`wish`). Each time is taken on X events by app_window_wait. Prints every round, then the
# medians and the ratios to the Python window (targets: 2.5 for a 12-megapixel photo, 1.7 for
# a 1-megapixel one).
# Usage: card_latency.sh DIST [PHOTO] [ROUNDS] [EARLIER_DIST]    (on an X display; a 4032 × 3024
# JPEG is made with the build's photo generator and cjpeg when PHOTO is not given or empty; 15
# rounds by default). With EARLIER_DIST (another build's dist/, e.g. of the last landed
# version), that build is timed in the same rounds too, and the ratio of the two is printed.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../common.sh"
dist=$(cd "$1" && pwd)
build=$(dirname "$dist")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
photo=${2:-$work/photo.jpg}
[ -n "$photo" ] || photo=$work/photo.jpg
rounds=${3:-15}
earlier=${4:+$(cd "$4" && pwd)}
[ -f "$photo" ] || "$build/bench/app_photo_ppm" 4032 3024 | cjpeg -quality 90 >"$photo"
wait_for=$build/bench/app_window_wait
# The instance keeps its session folder and preferences inside the scratch folder.
export TMPDIR=$work XDG_CONFIG_HOME=$work/config HOME=$work

write_window_anchors "$work"

: >"$work/norvane" >"$work/python" >"$work/wish" >"$work/earlier"
for i in $(seq "$rounds"); do
  n=$("$wait_for" "Norvane | Scan result" "$dist/norvane" --image "$photo")
  p=$("$wait_for" "Anchor | Python" /usr/bin/python3 "$work/anchor.py")
  w=$("$wait_for" "Anchor | wish" wish "$work/anchor.tcl")
  echo "$n" >>"$work/norvane"; echo "$p" >>"$work/python"; echo "$w" >>"$work/wish"
  e=
  if [ -n "$earlier" ]; then
    e=$("$wait_for" "Norvane | Scan result" "$earlier/norvane" --image "$photo")
    echo "$e" >>"$work/earlier"
  fi
  echo "round $i: norvane $n ms, Python window $p ms, wish $w ms${e:+, earlier build $e ms}"
done
n=$(median <"$work/norvane"); p=$(median <"$work/python"); w=$(median <"$work/wish")
size=$(basename "$photo")
awk -v n="$n" -v p="$p" -v w="$w" -v size="$size" -v r="$rounds" 'BEGIN {
  printf "medians of %d rounds, %s: norvane to the result card %.0f ms; Python window %.0f ms; wish %.0f ms\n", r, size, n, p, w
  printf "ratio to the Python window %.2f, to wish %.2f\n", n / p, n / w }'
if [ -n "$earlier" ]; then
  e=$(median <"$work/earlier")
  awk -v n="$n" -v e="$e" -v p="$p" 'BEGIN {
    printf "earlier build %.0f ms, ratio to the Python window %.2f; this build takes %.2f of its time\n", e, e / p, n / e }'
fi
