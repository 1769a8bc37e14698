# The ONNX Runtime library that Norvane ships, shared by the scripts that fetch it (Linux and
# Windows): source this file, do not run it.
#
# onnxruntime-node 1.29.0 and later bundle a telemetry SDK: creating an environment writes a
# session identifier and a debug log into the temporary folder, and the library carries an
# event collector built to upload. 1.27.0 is the newest release without it (1.28 exists only
# as a development build). A version bump must keep the check below passing; it is there so
# that a newer library cannot bring the collector back unnoticed.

ORT_NODE_VERSION=1.27.0

# Strings that only the bundled telemetry SDK puts into the library: the collector's endpoint
# path, its debug log's file name and its platform layer's logging tag.
ORT_TELEMETRY_MARKERS=(OneCollector mat-debug- MATSDK)

# Fails (status 1, with the reason on standard error) when the library file holds any of the
# markers, as bytes or as UTF-16 text (the form a Windows library keeps many strings in), or
# cannot be read.
ort_refuse_telemetry() {
  local library=$1 marker wide i c
  if [ ! -f "$library" ] || [ ! -r "$library" ]; then
    echo "ONNX Runtime: cannot read $library" >&2
    return 1
  fi
  for marker in "${ORT_TELEMETRY_MARKERS[@]}"; do
    wide=
    for ((i = 0; i < ${#marker}; i++)); do
      c=${marker:i:1}
      [[ $c == [A-Za-z0-9] ]] || c="\\$c"
      wide+="$c\\x00"
    done
    if LC_ALL=C grep -q -a -F -e "$marker" -- "$library" ||
       LC_ALL=C grep -q -a -P -e "$wide" -- "$library"; then
      echo "ONNX Runtime: $library contains a telemetry SDK (it holds \"$marker\");" \
        "refused: pin a version without one in tools/onnxruntime_pin.sh" >&2
      return 1
    fi
  done
  return 0
}
