#!/usr/bin/env bash
# Sets up a Debian machine for Norvane and builds it: system packages, ONNX Runtime and the
# libraries built from source into deps/, then the release build in build/. Safe to run again;
# quick when everything is in place.
# With --no-run it stops after the build; otherwise it starts Norvane (or, without a display,
# runs the self-test on a virtual one).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
run_after=1
[ "${1:-}" = "--no-run" ] && run_after=0

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

# 1. Debian packages.
mapfile -t wanted < <(grep -v -e '^#' -e '^$' tools/apt-packages.txt)
missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
command -v npm >/dev/null || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# 2. ONNX Runtime, and the libraries built from Debian's sources.
bash tools/fetch_onnxruntime.sh
bash tools/fetch_linux_deps.sh

# 3. Build.
jobs=$(nproc)
[ -f build/build.ninja ] || cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"

[ $run_after -eq 1 ] || exit 0
if [ -x build/dist/norvane ]; then
  if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    exec build/dist/norvane
  else
    echo "No display: running the self-test on a virtual display."
    exec xvfb-run -a build/dist/norvane --self-test
  fi
fi
