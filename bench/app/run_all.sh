#!/usr/bin/env bash
# Runs the review application's benchmarks against a build's dist/ folder on a virtual display:
# time of `norvane --image` to its result card against a Python window and `wish` (targets: at
# most 2.5 × the Python window on a 12-megapixel photo, 1.7 × on a 1-megapixel one), the
# GUI-thread stall while a scan runs (target 50 ms), the self-test's time (target 10 s), the
# resident memory of an idle instance against a Python window and `wish` (target 35 MiB) and the
# peak memory of a 35-megapixel scan (target 1.6 × the image's RGB size), then where that scan's
# memory goes, stage by stage.
# Usage: run_all.sh [BUILD]    (default: build/ of the work tree)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/app_photo_ppm" 4032 3024 | cjpeg -quality 90 >"$work/photo_4032.jpg"
"$build/bench/app_photo_ppm" 1152 864 | cjpeg -quality 90 >"$work/photo_1152.jpg"
"$build/bench/app_photo_ppm" 7000 5000 | cjpeg -quality 90 >"$work/photo_7000.jpg"
on_display() { xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" "$@" 2>/dev/null; }

echo "== result card, 4032 x 3024 JPEG"
on_display "$here/card_latency.sh" "$build/dist" "$work/photo_4032.jpg" 15
echo "== result card, 1152 x 864 JPEG"
on_display "$here/card_latency.sh" "$build/dist" "$work/photo_1152.jpg" 15
echo "== GUI-thread stall, 4032 x 3024 JPEG"
on_display "$build/bench/app_gui_stall" "$work/photo_4032.jpg" external
on_display "$build/bench/app_gui_stall" "$work/photo_4032.jpg"
echo "== self-test"
on_display "$here/self_test_time.sh" "$build/dist" 3
echo "== idle instance, resident memory"
on_display "$here/idle_memory.sh" "$build/dist" 7
echo "== peak memory, 7000 x 5000 JPEG"
on_display "$here/scan_memory.sh" "$build/dist" "$work/photo_7000.jpg"
echo "== stages of that scan, without the window"
"$build/bench/app_scan_stages" "$work/photo_7000.jpg"
