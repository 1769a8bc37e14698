#!/usr/bin/env bash
# Puts ONNX Runtime into deps/onnxruntime: the shared library from the pinned onnxruntime-node
# npm package, the C/C++ headers from Debian's libonnxruntime-dev. Where the system has the
# headers installed, they are used instead. Nothing of the system's apt state changes: the
# headers package is fetched through a private apt configuration under deps/apt
# (tools/debian_apt.sh), which asks only for the package lists.
# The library's version is pinned in tools/onnxruntime_pin.sh, and a library that carries a
# telemetry SDK is refused, fetched or already in place.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/onnxruntime_pin.sh
ORT_DEV_VERSION=1.21
ORT_SUITE=trixie
dest=deps/onnxruntime
mkdir -p "$dest/lib"

case "$(uname -m)" in
  x86_64) arch=x64 ;;
  aarch64) arch=arm64 ;;
  *) echo "ONNX Runtime: no library for $(uname -m)" >&2; exit 1 ;;
esac

if [ ! -f "$dest/lib/libonnxruntime.so.1" ] || [ "$(cat "$dest/lib/VERSION" 2>/dev/null)" != "$ORT_NODE_VERSION" ]; then
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  (cd "$tmp" && npm pack --silent "onnxruntime-node@$ORT_NODE_VERSION" >/dev/null)
  tar -xzf "$tmp"/onnxruntime-node-*.tgz -C "$tmp" "package/bin/napi-v6/linux/$arch/libonnxruntime.so.1"
  ort_refuse_telemetry "$tmp/package/bin/napi-v6/linux/$arch/libonnxruntime.so.1"
  rm -f "$dest/lib/VERSION"
  cp "$tmp/package/bin/napi-v6/linux/$arch/libonnxruntime.so.1" "$dest/lib/"
  echo "$ORT_NODE_VERSION" > "$dest/lib/VERSION"
fi
# Also the library already in place: it may come from before the check existed.
ort_refuse_telemetry "$dest/lib/libonnxruntime.so.1"

if [ -f /usr/include/onnxruntime/onnxruntime_cxx_api.h ] || [ -f "$dest/include/onnxruntime/onnxruntime_cxx_api.h" ]; then
  exit 0
fi

source tools/debian_apt.sh
apt_dir=$(pwd)/deps/apt
debian_apt_setup "$apt_dir" "$ORT_SUITE" || { echo "ONNX Runtime headers: no package lists" >&2; exit 1; }
version=$(apt-cache "${apt_opts[@]}" madison libonnxruntime-dev | awk -v v="$ORT_DEV_VERSION" '$3 ~ "^"v {print $3; exit}')
if [ -z "$version" ]; then
  echo "ONNX Runtime headers: libonnxruntime-dev $ORT_DEV_VERSION not found in $ORT_SUITE" >&2
  exit 1
fi
(cd "$apt_dir/cache" && apt-get "${apt_opts[@]}" -q download "libonnxruntime-dev=$version" >/dev/null)
rm -rf "$apt_dir/pkg"
dpkg-deb -x "$apt_dir"/cache/libonnxruntime-dev_*.deb "$apt_dir/pkg"
mkdir -p "$dest/include"
rm -rf "$dest/include/onnxruntime"
cp -r "$apt_dir/pkg/usr/include/onnxruntime" "$dest/include/"
echo "ONNX Runtime headers $version in $dest/include"
