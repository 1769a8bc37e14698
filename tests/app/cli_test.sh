#!/usr/bin/env bash
# The command line of the real executable: exit statuses and messages, the self-test passing
# and failing with the engine's text, and the runs an empty image leaves alone.
# Usage: cli_test.sh DIST SCRATCH (on an X display)
set -uo pipefail
dist=$1
scratch=$2/cli.$$
rm -rf "$scratch" && mkdir -p "$scratch"
export TMPDIR=$scratch  # a resident session of this test's own
failures=0
pid=
# Nothing of this test outlives it, however it ends.
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The usage lines, wrapped as the standard parser wraps them at 80 columns.
usage_line='usage: norvane [-h]
               [--image PATH | --crop | --self-test | --background | --enable-explorer | --remove-explorer]
               [IMAGE]'
success_line='Bundled inference, document reading, masking and crop geometry passed.'

# args (one word per |), status, stdout must equal ("" = empty, * = anything),
# stderr must equal ("" = empty, * = anything, ~TEXT = the usage lines and "norvane: error: TEXT")
cases=(
  "--help|0|*|"
  "shot.png|--crop|2||~Choose a single image or action."
  "--background|shot.png|2||~Choose a single image or action."
  "--image|a.png|b.png|2||~Choose a single image or action."
  "--image|a.png|--crop|2||~*"
  "--crop|--self-test|2||~*"
  "--bogus|2||~*"
  "--image|2||~*"
  "--image|-dash.png|2||~argument --image: expected one argument"
  "--crop=0|2||~argument --crop: ignored explicit argument '0'"
  "--crop=1|2||~argument --crop: ignored explicit argument '1'"
  "--self-test=1|2||~argument --self-test: ignored explicit argument '1'"
  "a.png|b.png|2||~*"
  "--enable-explorer|2||"
  "--remove-explorer|2||"
  "--self-test|0|$success_line|"
  "|--self-test|0|$success_line|"
)
for row in "${cases[@]}"; do
  IFS='|' read -r -a fields <<<"$row|end"  # the marker keeps a trailing empty field
  n=$((${#fields[@]} - 1))
  args=("${fields[@]:0:n-3}")
  want_status=${fields[n-3]}; want_out=${fields[n-2]}; want_err=${fields[n-1]}
  out=$("$dist/norvane" "${args[@]}" 2>"$scratch/err"); status=$?
  err=$(cat "$scratch/err")
  label="norvane ${args[*]}"
  [ "$status" = "$want_status" ] || fail "$label: status $status, wanted $want_status"
  [ "$want_out" = "*" ] || [ "$out" = "$want_out" ] || fail "$label: stdout '$out'"
  case $want_err in
    "*") ;;
    "~*") [ "$(head -3 <<<"$err")" = "$usage_line" ] && grep -q '^norvane: error: .' <<<"$err" \
            && ! grep -q 'Choose a single' <<<"$err" || fail "$label: stderr '$err'" ;;
    "~"*) [ "$err" = "$usage_line"$'\n'"norvane: error: ${want_err#\~}" ] || fail "$label: stderr '$err'" ;;
    *) [ "$err" = "$want_err" ] || fail "$label: stderr '$err'" ;;
  esac
done

# Without a standard output stream a passing self-test prints nothing and ends with status 0.
"$dist/norvane" --self-test >&- 2>"$scratch/err"; status=$?
[ "$status" = 0 ] && [ ! -s "$scratch/err" ] || fail "self-test without stdout: status $status, '$(cat "$scratch/err")'"

# The help begins with the same usage lines as the errors and names the description and the
# metavars.
help=$("$dist/norvane" --help)
[ "$(head -3 <<<"$help")" = "$usage_line" ] || fail "help's usage: '$(head -3 <<<"$help")'"
for word in "Norvane desktop image review" "--image PATH" "IMAGE"; do
  grep -qF -- "$word" <<<"$help" || fail "help lacks '$word'"
done

# An altered model fails the self-test with the engine's own text, before any window.
cp -r "$dist" "$scratch/dist"
printf 'X' | dd of="$scratch/dist/models/veridane-v3.onnx" bs=1 seek=100 conv=notrunc status=none
out=$("$scratch/dist/norvane" --self-test 2>"$scratch/err"); status=$?
[ "$status" = 1 ] || fail "altered model: status $status"
[ -z "$out" ] || fail "altered model: stdout '$out'"
[ "$(cat "$scratch/err")" = "norvane: Veridane v3 is missing or damaged. Extract a fresh copy of Norvane." ] \
  || fail "altered model: stderr '$(cat "$scratch/err")'"

# A missing model too.
cp "$dist/models/veridane-v3.onnx" "$scratch/dist/models/veridane-v3.onnx"
rm "$scratch/dist/models/frontier-aug26.onnx"
"$scratch/dist/norvane" --self-test >/dev/null 2>"$scratch/err"; status=$?
[ "$status" = 1 ] && grep -qF "Frontier Aug '26 is missing or damaged." "$scratch/err" \
  || fail "missing model: status $status, stderr '$(cat "$scratch/err")'"

# An empty image counts as none, each form alone on the line: the run is a plain start with
# the window and the session; a second plain start forwards "open" to it and ends at once.
for form in "--image=" "--image|" ""; do
  IFS='|' read -r -a args <<<"$form|end"  # one word per |, the marker keeps an empty last one
  args=("${args[@]:0:${#args[@]}-1}")
  label="norvane$(printf " '%s'" "${args[@]}")"
  "$dist/norvane" "${args[@]}" &
  pid=$!
  if timeout 20 xdotool search --sync --onlyvisible --name 'Norvane  \|  Image review' >/dev/null; then
    timeout 20 "$dist/norvane"; second=$?
    [ "$second" = 0 ] || fail "second start after $label: status $second"
    kill -0 "$pid" 2>/dev/null || fail "$label: the resident instance ended after the second start"
  else
    fail "$label: no window"
  fi
  kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
  # The window of this run is gone before the next one looks for its own.
  timeout 10 bash -c "while xdotool search --onlyvisible --name 'Norvane  \|  Image review' >/dev/null; do sleep 0.1; done"
done

rm -rf "$scratch"
if [ $failures -gt 0 ]; then echo "$failures failed"; exit 1; fi
echo "command line: all cases passed"
