#!/usr/bin/env bash
# The whole test suite: sets up what is missing, builds the release and the sanitizer builds,
# and runs every test (unit, end-to-end, Windows under Wine) in the release build and the unit
# tests in the sanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh --no-run
jobs=$(nproc)

ctest --preset release -j "$jobs" --timeout 300

# The Windows code, cross-built with mingw-w64 and run under Wine.
bash tools/test_windows.sh build/windows

[ -f build/asan/build.ninja ] || cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --preset asan -j "$jobs" --timeout 600
# The review window in-process: its scan worker, the posts to the GUI thread and the window's
# end meet there.
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan -R '^app_window_test$' --output-on-failure --timeout 600
# The tray's GTK thread, the shortcut listener and the resident application in-process, each
# on a virtual display of its own, and the resident executable with its second launches.
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan -R '^(trayhold_display_test|desktop_app_test|desktop_launch)$' \
  -j 3 --output-on-failure --timeout 900
# The desktop services' tests in one process with leak detection: the release checks leave
# nothing behind, neither at the end nor in the death test's children that exit mid-check.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  build/asan/tests/trayhold_test

# The thread sanitizer on the code whose threads and processes meet: the session channel,
# the FIFO, the module loader and the scan worker.
[ -f build/tsan/build.ninja ] || cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs"
TSAN_OPTIONS=halt_on_error=1 ctest --preset tsan -j "$jobs" --timeout 300
# And the review window's scan worker against the GUI thread. The image library, the inference
# runtime and the recogniser are not instrumented: their own locks are invisible here, so only
# what instrumented code does is reported.
# GLib's slice allocator hands memory from thread to thread unseen; plain malloc it can follow.
G_SLICE=always-malloc \
  TSAN_OPTIONS=halt_on_error=1:ignore_noninstrumented_modules=1:suppressions=$PWD/tools/tsan.supp \
  ctest --test-dir build/tsan -R '^app_window_test$' --output-on-failure --timeout 600
