#!/usr/bin/env bash
# A run for one external image file (norvane --image PATH), watched from outside: the card is
# on screen and the main window never is; the run ends when the card is dismissed or expires;
# Details turns it into a windowed run.
# Usage: external_run_test.sh DIST SCRATCH (on an X display)
set -uo pipefail
dist=$1
scratch=$2/external.$$
rm -rf "$scratch" && mkdir -p "$scratch"
export TMPDIR=$scratch
photo=$(dirname "$0")/../../assets/earthrise.jpg
failures=0
pid=
# How long a window may take to show on a loaded machine (a fresh process loads the runtime
# and both models before its card shows a result); nothing here measures speed. A run that a
# click ends must end within `prompt` seconds: below the card's 14 s expiry, which would end
# it just as cleanly without the click.
patience=60
prompt=10
# Nothing of this test outlives it, however it ends.
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Starts a run and waits for its card to show a result; sets pid, card, and X Y WIDTH HEIGHT.
start_run() {
  "$dist/norvane" --image "$1" &
  pid=$!
  card=$(timeout $patience xdotool search --sync --name '^Norvane \| Scan result$' | head -1)
  if [ -z "$card" ]; then fail "$2: no result card"; return 1; fi
  eval "$(xdotool getwindowgeometry --shell "$card")"
  # On the pointer's display (the only one here), 16 pixels from its bottom-right corner.
  read -r screen_w screen_h < <(xdotool getdisplaygeometry)
  [ $((X + WIDTH)) = $((screen_w - 16)) ] && [ $((Y + HEIGHT)) = $((screen_h - 16)) ] \
    || fail "$2: card at ${X},${Y} ${WIDTH}x${HEIGHT}"
  if xdotool search --onlyvisible --name 'Image review' >/dev/null; then
    fail "$2: the main window is on screen"
  fi
  return 0
}
# Waits up to $1 seconds for the run to end; its exit status in ended.
wait_end() {
  local deadline=$((SECONDS + $1))
  while kill -0 "$pid" 2>/dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then ended=running; kill "$pid"; wait "$pid" 2>/dev/null
  else wait "$pid"; ended=$?; fi
}

# 1. The card's close button ends the run.
if start_run "$photo" "close button"; then
  xdotool mousemove $((X + WIDTH - 22)) $((Y + 19)) click 1
  wait_end $prompt
  [ "$ended" = 0 ] || fail "close button: the run did not end cleanly ($ended)"
fi

# 2. With the pointer away the card expires after 14 s and the run ends.
xdotool mousemove 5 5
if start_run "$photo" "expiry"; then
  shown=$SECONDS
  wait_end 25
  [ "$ended" = 0 ] || fail "expiry: the run did not end cleanly ($ended)"
  [ $((SECONDS - shown)) -ge 13 ] || fail "expiry: ended after $((SECONDS - shown)) s"
fi

# 3. Details opens the main window; the run goes on after the card is gone.
if start_run "$photo" "details"; then
  xdotool mousemove $((X + WIDTH - 30)) $((Y + HEIGHT - 18)) click 1
  if timeout $patience xdotool search --sync --onlyvisible --name 'Norvane  \|  Image review' >/dev/null; then
    sleep 1
    kill -0 "$pid" 2>/dev/null || fail "details: the run ended with the window open"
    xdotool search --onlyvisible --name '^Norvane \| Scan' >/dev/null && fail "details: the card stayed"
  else
    fail "details: no main window"
  fi
  kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
fi

# 4. Dismissing the card while the scan runs removes the card, and the run still ends cleanly.
# (That it ends only once the scan has ended is checked in-process, by the application test
# ExternalRunWhoseCardWasDismissedEndsWhenTheScanEnds: from outside, a scan that happens to
# finish within the moments after the click cannot be told from a run that ended too early.)
# A page full of text: its reading takes seconds, so the scan is still running when the card
# is seen and clicked, however soon the file is decoded.
/usr/bin/python3 - >"$scratch/large.jpg" <<'EOF'
import sys
from PIL import Image, ImageDraw, ImageFont
page = Image.new("RGB", (7000, 5000), "white")
draw = ImageDraw.Draw(page)
font = ImageFont.truetype("DejaVuSans.ttf", 44)
line = "Policy number 33881234 effective 01/01/2027 deductible $1,000 insurer North Valley " * 2
for y in range(40, 4960, 64):
    draw.text((40, y), line, font=font, fill="black")
page.save(sys.stdout.buffer, "JPEG", quality=85)
EOF
"$dist/norvane" --image "$scratch/large.jpg" &
pid=$!
card=$(timeout $patience xdotool search --sync --name '^Norvane \| Scanning$' | head -1)
if [ -n "$card" ]; then
  eval "$(xdotool getwindowgeometry --shell "$card")"
  xdotool mousemove $((X + WIDTH - 22)) $((Y + 19)) click 1
  # The card must go before the scan ends: a card still up then would show the result.
  deadline=$((SECONDS + patience * 2))
  while xdotool search --name '^Norvane \| Scanning$' >/dev/null && [ $SECONDS -lt $deadline ]; do
    sleep 0.1
  done
  if xdotool search --name '^Norvane \| Scan' >/dev/null; then
    fail "dismissed while scanning: the card stayed"
  fi
  wait_end $((patience * 2))
  [ "$ended" = 0 ] || fail "dismissed while scanning: the run did not end cleanly ($ended)"
else
  fail "dismissed while scanning: no scanning card"
fi

# 5. A file that cannot be opened ends on its card too, and the card ends the run.
printf 'not an image' >"$scratch/notes.png"
if start_run "$scratch/notes.png" "unreadable"; then
  xdotool mousemove $((X + WIDTH - 22)) $((Y + 19)) click 1
  wait_end $prompt
  [ "$ended" = 0 ] || fail "unreadable: the run did not end cleanly ($ended)"
fi

# 6. A bitmap and an icon are read through the image library's ImageMagick plugin, which the
# program loads from imaging/ beside it at the first of them, and the only plugin loaded (that
# the program's library home reads them is checked by the image library's tests run with it,
# imaging_in_the_programs_library_home).
data=$(dirname "$0")/../data/app
for file in colour_wheel.bmp colour_wheel.ico; do
  if start_run "$data/$file" "$file"; then
    plugins=$(grep -o '[^/ ]*/vips-[^/ ]*\.so$' "/proc/$pid/maps" | sort -u | tr '\n' ' ')
    [ "$plugins" = "imaging/vips-magick.so " ] ||
      fail "$file: image library plugins loaded: '$plugins'"
    kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
  fi
done

# 7. A scoring that fails (an altered model) ends on the card as well.
cp -r "$dist" "$scratch/dist"
printf 'X' | dd of="$scratch/dist/models/frontier-aug26.onnx" bs=1 seek=64 conv=notrunc status=none
dist=$scratch/dist
if start_run "$photo" "failed scoring"; then
  xdotool mousemove $((X + WIDTH - 22)) $((Y + 19)) click 1
  wait_end $prompt
  [ "$ended" = 0 ] || fail "failed scoring: the run did not end cleanly ($ended)"
fi

rm -rf "$scratch"
if [ $failures -gt 0 ]; then echo "$failures failed"; exit 1; fi
echo "external runs: all cases passed"
