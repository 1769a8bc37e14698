#!/usr/bin/env bash
# The fetch scripts' refusal of an ONNX Runtime library that carries a telemetry SDK: the
# markers are found as bytes and as UTF-16 text, near-misses pass, unreadable files fail, and
# the library the build ships passes.
# Usage: runtime_pin_test.sh DIST SCRATCH
set -uo pipefail
dist=$1
scratch=$2/runtime_pin.$$
rm -rf "$scratch" && mkdir -p "$scratch"
trap 'rm -rf "$scratch"' EXIT
source "$(dirname "$0")/../../tools/onnxruntime_pin.sh"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# name | content (printf format) | expected status of the check
cases=(
  "collector path|ELF..xx/OneCollector/1.0yy|1"
  "debug log name|..%%s/mat-debug-%%d.log..|1"
  "platform tag|..MATSDK.PAL..|1"
  "collector path as UTF-16|..O\0n\0e\0C\0o\0l\0l\0e\0c\0t\0o\0r\0..|1"
  "debug log name as UTF-16|m\0a\0t\0-\0d\0e\0b\0u\0g\0-\0|1"
  "marker after a NUL byte|\0\0\0OneCollector|1"
  "none of them|ELF onnxruntime telemetry events|0"
  "a marker cut short|OneCollecto mat-debug MATSD|0"
  "other case|onecollector MAT-DEBUG-|0"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name content expected <<<"$entry"
  printf "$content" >"$scratch/library"
  ort_refuse_telemetry "$scratch/library" 2>"$scratch/err"
  status=$?
  [ "$status" = "$expected" ] || fail "$name: status $status, expected $expected"
  if [ "$expected" = 1 ] && ! grep -q "telemetry SDK" "$scratch/err"; then
    fail "$name: no reason given: $(cat "$scratch/err")"
  fi
done

ort_refuse_telemetry "$scratch/missing" 2>/dev/null && fail "a missing file passed"
ort_refuse_telemetry "$scratch" 2>/dev/null && fail "a folder passed"
ort_refuse_telemetry "$dist/libonnxruntime.so.1" || fail "the shipped library is refused"

if [ $failures -gt 0 ]; then echo "$failures failed"; exit 1; fi
echo "runtime pin: all cases passed"
