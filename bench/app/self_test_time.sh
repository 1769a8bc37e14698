#!/usr/bin/env bash
# Wall time of the whole installed self-test (`norvane --self-test`), a few runs; target 10 s.
# Usage: self_test_time.sh DIST [RUNS]    (on an X display)
set -euo pipefail
dist=$1
runs=${2:-3}
for i in $(seq "$runs"); do
  start=$(date +%s%N)
  "$dist/norvane" --self-test >/dev/null
  echo "run $i: self-test passed in $(( ($(date +%s%N) - start) / 1000000 )) ms"
done
