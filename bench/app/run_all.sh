#!/usr/bin/env bash
# Runs the review application's benchmarks against a build's dist/ folder on a virtual display:
# card latency of `norvane --image` (target 250 ms), the GUI-thread stall while a scan runs
# (target 50 ms), the self-test's time (target 10 s) and the peak memory of a 35-megapixel scan
# (target 3 × the image's RGB size).
# Usage: run_all.sh [BUILD]    (default: build/ of the work tree)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/app_photo_ppm" 4032 3024 | cjpeg -quality 90 >"$work/photo_4032.jpg"
"$build/bench/app_photo_ppm" 7000 5000 | cjpeg -quality 90 >"$work/photo_7000.jpg"
on_display() { xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" "$@" 2>/dev/null; }

echo "== card latency, 4032 x 3024 JPEG"
on_display "$here/card_latency.sh" "$build/dist" "$work/photo_4032.jpg" 5
echo "== GUI-thread stall, 4032 x 3024 JPEG"
on_display "$build/bench/app_gui_stall" "$work/photo_4032.jpg" external
on_display "$build/bench/app_gui_stall" "$work/photo_4032.jpg"
echo "== self-test"
on_display "$here/self_test_time.sh" "$build/dist" 3
echo "== peak memory, 7000 x 5000 JPEG"
on_display "$here/scan_memory.sh" "$build/dist" "$work/photo_7000.jpg"
