#!/usr/bin/env bash
# The Windows build under Wine against the Linux build, on this machine, in the same rounds and
# interleaved: the installed self-test (`--self-test`, start to end), and an image run of a
# 12-megapixel photo (`--image PHOTO`, start to the result card: the run's end minus the card's
# 14 s expiry, which starts when the result is shown). Prints every round, the medians and the
# ratios Windows / Linux.
# Usage: wine_vs_linux.sh [ROUNDS]    (from the repository, on an X display for the Linux build;
# needs build/ and build/windows/ built; Wine runs headless with the null driver)
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
rounds=${1:-5}
linux=$root/build/dist
windows=$root/build/windows
wine=/usr/lib/wine/wine64
work=$(mktemp -d)
trap 'rm -rf "$work"; /usr/lib/wine/wineserver -k 2>/dev/null || true' EXIT

# The Windows distribution copied as a user would have it, with the tests' shim for Wine.
cp -r "$windows/dist" "$work/Norvane"
while read -r shim; do cp "$shim" "$work/Norvane/"; done <"$windows/windows-test-shims.txt"
photo=$work/photo.jpg
"$root/build/bench/app_photo_ppm" 4032 3024 | cjpeg -quality 90 >"$photo"

export TMPDIR=$work XDG_CONFIG_HOME=$work/config HOME=$work
export WINEPREFIX=$windows/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
/usr/lib/wine/wineserver -p

now_ms() { echo $(($(date +%s%N) / 1000000)); }
linux_run() { "$linux/norvane" "$@" >/dev/null 2>&1; }
windows_run() { env -u DISPLAY "$wine" "$work/Norvane/Norvane.exe" "$@" >/dev/null 2>&1; }
# Wall time of one run in ms; the run must succeed.
timed() {
  local start
  start=$(now_ms)
  "$@" || { echo "failed: $*" >&2; exit 1; }
  echo $(($(now_ms) - start))
}
median() { sort -n | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : int((v[NR/2]+v[NR/2+1])/2)}'; }

# One warm-up of each, so that no round pays for a cold file cache or Wine's first start.
linux_run --self-test
windows_run --self-test

: >"$work/ls" >"$work/ws" >"$work/li" >"$work/wi"
for round in $(seq "$rounds"); do
  ls=$(timed linux_run --self-test)
  ws=$(timed windows_run --self-test)
  li=$(($(timed linux_run --image "$photo") - 14000))
  wi=$(($(timed windows_run --image "$photo") - 14000))
  echo "round $round: self-test Linux $ls ms, Wine $ws ms; 12 MP image to card Linux $li ms, Wine $wi ms"
  echo "$ls" >>"$work/ls"; echo "$ws" >>"$work/ws"; echo "$li" >>"$work/li"; echo "$wi" >>"$work/wi"
done
ls=$(median <"$work/ls"); ws=$(median <"$work/ws"); li=$(median <"$work/li"); wi=$(median <"$work/wi")
echo "median self-test:          Linux $ls ms, Wine $ws ms, ratio $(awk -v a="$ws" -v b="$ls" 'BEGIN{printf "%.2f", a/b}')"
echo "median 12 MP image run:    Linux $li ms, Wine $wi ms, ratio $(awk -v a="$wi" -v b="$li" 'BEGIN{printf "%.2f", a/b}')"
