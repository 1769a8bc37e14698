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

# The thread sanitizer on the code whose threads and processes meet: the session channel,
# the FIFO and the module loader.
[ -f build/tsan/build.ninja ] || cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs"
TSAN_OPTIONS=halt_on_error=1 ctest --preset tsan -j "$jobs" --timeout 300
