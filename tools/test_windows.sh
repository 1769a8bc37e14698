#!/usr/bin/env bash
# Builds Norvane for Windows (the root project with the mingw-w64 toolchain, after the Windows
# dependencies are fetched) and runs its tests under Wine, headless, in a Wine prefix of the
# build's own. Exits non-zero when a build or a test fails.
#   tools/test_windows.sh [build folder]      (default: build/windows)
# NORVANE_WIN_ONLY=<pattern> runs only the test binaries whose names hold the pattern.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-build/windows}
case $build in /*) ;; *) build=$root/$build ;; esac

wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
for tool in x86_64-w64-mingw32-g++-posix "$wine"; do
  command -v "$tool" >/dev/null || { echo "test_windows: $tool is missing; run tools/setup.sh" >&2; exit 1; }
done

bash tools/fetch_onnxruntime.sh
bash tools/fetch_windows_deps.sh
# Configured again each run: a configuration made before the dependencies were there picks
# them up now.
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)"

# Wine without a display: the null graphics driver gives real windows, menus and hotkeys
# with no X server; no Mono or Gecko installs, no debug chatter.
export WINEPREFIX=$build/wineprefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
if [ ! -f "$WINEPREFIX/.norvane-ready" ]; then
  rm -rf "$WINEPREFIX"
  "$wine" wineboot -i >/dev/null 2>&1
  "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
  "$wineserver" -w
  touch "$WINEPREFIX/.norvane-ready"
fi

# The HTTPS client's tests talk to a local release server whose certificate comes from a CA
# made for this build, which nobody trusts. Wine's WinHTTP does not take a CA added to the
# prefix's root store, so only the failure paths can be checked against a real TLS server.
certs=$build/release-certs
if [ ! -f "$certs/server.pem" ]; then
  rm -rf "$certs" && mkdir -p "$certs"
  (
    cd "$certs"
    key="-newkey rsa:2048 -nodes"
    openssl req -x509 $key -keyout ca.key -out ca.pem -days 3650 -subj "/CN=Release Test CA" \
      -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign
    openssl req $key -keyout server.key -out server.csr -subj "/CN=127.0.0.1"
    printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n' >server.ext
    openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 3650 \
      -extfile server.ext -out server.pem
  ) >/dev/null 2>&1
fi
server=
xvfb=
x11_prefix=$build/wineprefix-x11
x11_display=
dual_host=
dual=
dual_prefix=$build/wineprefix-dual
dual_display=
cleanup() {
  [ -z "$server" ] || kill "$server" 2>/dev/null || true
  "$wineserver" -k 2>/dev/null || true
  if [ -n "$xvfb" ]; then
    WINEPREFIX=$x11_prefix "$wineserver" -k 2>/dev/null || true
    kill "$xvfb" 2>/dev/null || true
  fi
  if [ -n "$dual" ]; then
    WINEPREFIX=$dual_prefix "$wineserver" -k 2>/dev/null || true
    kill "$dual" 2>/dev/null || true
  fi
  [ -z "$dual_host" ] || kill "$dual_host" 2>/dev/null || true
}
python3 tests/trayhold/release_server.py "$certs/server.pem" "$certs/server.key" >"$certs/port" &
server=$!
trap cleanup EXIT
for _ in $(seq 100); do [ -s "$certs/port" ] && break; sleep 0.1; done
NORVANE_TEST_UNTRUSTED_PORT=$(cat "$certs/port")
export NORVANE_TEST_UNTRUSTED_PORT

# One wineserver for the whole run, so each test process starts quickly; it is ended at exit.
"$wineserver" -p

# Tests that must see the screen run in a second prefix, with Wine's X11 driver on a virtual
# display of their own, started at the first such test.
start_x11() {
  [ -z "$xvfb" ] || return 0
  rm -f "$build/xvfb.display"
  Xvfb -displayfd 7 -screen 0 1920x1080x24 -nolisten tcp 7>"$build/xvfb.display" 2>/dev/null &
  xvfb=$!
  for _ in $(seq 100); do [ -s "$build/xvfb.display" ] && break; sleep 0.1; done
  x11_display=:$(cat "$build/xvfb.display")
  if [ ! -f "$x11_prefix/.norvane-ready" ]; then
    rm -rf "$x11_prefix"
    WINEPREFIX=$x11_prefix DISPLAY=$x11_display "$wine" wineboot -i >/dev/null 2>&1
    WINEPREFIX=$x11_prefix "$wineserver" -w
    touch "$x11_prefix/.norvane-ready"
  fi
  WINEPREFIX=$x11_prefix "$wineserver" -p
  # The virtual display has no window manager. Wine's X11 driver would hand its windows to one
  # and, each time it hides one, wait 2 s for an answer that never comes (a closing window, the
  # stand-in tray losing its last icon); told there is none, it keeps its windows to itself.
  WINEPREFIX=$x11_prefix DISPLAY=$x11_display "$wine" reg add 'HKCU\Software\Wine\X11 Driver' \
    /v Managed /d N /f >/dev/null 2>&1
}

# Tests that need two displays run in a third prefix, on an X server with two Xinerama heads of
# 1920 × 1080 side by side. Xvfb lays all its screens at the same origin, and Wine reads a
# single display from Xvfb's RandR; Xephyr (shown on an Xvfb of its own) places its second
# screen where -origin says, and Wine's X11 driver takes the heads as displays once it is told
# not to use RandR.
start_dual() {
  [ -z "$dual" ] || return 0
  rm -f "$build/dual-host.display" "$build/dual.display"
  Xvfb -displayfd 7 -screen 0 640x480x24 -nolisten tcp 7>"$build/dual-host.display" 2>/dev/null &
  dual_host=$!
  for _ in $(seq 100); do [ -s "$build/dual-host.display" ] && break; sleep 0.1; done
  DISPLAY=:$(cat "$build/dual-host.display") Xephyr -displayfd 7 +xinerama -nolisten tcp \
    -screen 1920x1080x24 -origin 1920,0 -screen 1920x1080x24 7>"$build/dual.display" 2>/dev/null &
  dual=$!
  for _ in $(seq 100); do [ -s "$build/dual.display" ] && break; sleep 0.1; done
  dual_display=:$(cat "$build/dual.display")
  if [ ! -f "$dual_prefix/.norvane-ready" ]; then
    rm -rf "$dual_prefix"
    WINEPREFIX=$dual_prefix DISPLAY=$dual_display "$wine" wineboot -i >/dev/null 2>&1
    WINEPREFIX=$dual_prefix "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v UseXRandR /d N \
      /f >/dev/null 2>&1
    WINEPREFIX=$dual_prefix "$wineserver" -w
    touch "$dual_prefix/.norvane-ready"
  fi
  WINEPREFIX=$dual_prefix "$wineserver" -p
  # No window manager here either (see start_x11).
  WINEPREFIX=$dual_prefix DISPLAY=$dual_display "$wine" reg add 'HKCU\Software\Wine\X11 Driver' \
    /v Managed /d N /f >/dev/null 2>&1
}

# Test binaries that link the modules find them, and the DLLs beside them, in dist/.
export WINEPATH="Z:$build/dist"

# The main window's test starts the installed build from a copy of dist/ with the tests' DLLs;
# its screenshot goes beside the Linux ones, and its text is read by the Windows Tesseract.
if [ -x "$build/tests/installed/Norvane.exe" ]; then
  app_copy=$build/main_window_app
  rm -rf "$app_copy" && cp -r "$build/dist" "$app_copy"
  cp "$build/tests/installed/Norvane.exe" "$root"/deps/windows/test-shims/*.dll "$app_copy/"
  to_windows() { local path=${1//\//\\}; echo "Z:$path"; }
  NORVANE_TEST_APP_DIR=$(to_windows "$app_copy")
  NORVANE_SCREENSHOT_DIR=$(to_windows "$root/build/screenshots/windows")
  NORVANE_TEST_OCR=$(to_windows "$root/deps/windows/prefix/bin/tesseract.exe")
  mkdir -p "$root/build/screenshots/windows"
  export NORVANE_TEST_APP_DIR NORVANE_SCREENSHOT_DIR NORVANE_TEST_OCR
fi

passed=0
failed=0
failed_names=()
# Each line: a test binary and the VAR=value settings it runs with.
while read -r test environment; do
  [ -n "$test" ] || continue
  name=$(basename "$test" .exe)
  driver=()
  case " $environment " in
    *" NORVANE_WINE_DISPLAY=x11 "*)
      start_x11
      driver=(WINEPREFIX="$x11_prefix" DISPLAY="$x11_display")
      ;;
    *" NORVANE_WINE_DISPLAY=x11-dual "*)
      start_dual
      driver=(WINEPREFIX="$dual_prefix" DISPLAY="$dual_display")
      ;;
  esac
  echo "== $name (Wine)"
  if env $environment "${driver[@]}" timeout 240 "$wine" "$test" --gtest_brief=1 --gtest_color=no; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    failed_names+=("$name")
  fi
done < <(grep "${NORVANE_WIN_ONLY:-.}" "$build/windows-tests.txt")

echo "Windows test binaries: $passed passed, $failed failed${failed_names:+ (${failed_names[*]})}"

# The distribution zip unpacked into a fresh folder and run from there.
dist_failed=0
if [ -z "${NORVANE_WIN_ONLY:-}" ] || [[ distribution == *"$NORVANE_WIN_ONLY"* ]]; then
  echo "== distribution (Wine)"
  mapfile -t shims < "$build/windows-test-shims.txt"
  bash tests/windows/dist_test.sh "$build" "$build/dist_test" "${shims[@]}" || dist_failed=1
fi

# The result card of an image run against the Linux build's, in the same run.
cards_failed=0
if [ -z "${NORVANE_WIN_ONLY:-}" ] || [[ cards == *"$NORVANE_WIN_ONLY"* ]]; then
  echo "== cards against Linux (Wine)"
  if [ ! -x "$root/build/tests/card_report" ]; then
    echo "SKIPPED: no Linux build in build/ to compare with (tools/test.sh builds one first)"
  else
    bash tests/e2e/card_parity_test.sh "$root/build" "$build" "$build/cards_test" || cards_failed=1
  fi
fi

# The installed build's window icon, read from the X side: Wine keeps a window's icon inside
# its process and publishes it to the X server.
icon_failed=0
if [ -n "${app_copy:-}" ] && { [ -z "${NORVANE_WIN_ONLY:-}" ] || [[ main_window == *"$NORVANE_WIN_ONLY"* ]]; }; then
  echo "== main window icon (Wine)"
  start_x11
  # The test before has closed its instance; a new one started while it lingers would hand its
  # start over to it (one instance per user) and end.
  for _ in $(seq 30); do
    DISPLAY=$x11_display xdotool search --name "Image review" >/dev/null 2>&1 || break
    sleep 1
  done
  WINEPREFIX=$x11_prefix DISPLAY=$x11_display "$wine" "$app_copy/Norvane.exe" >/dev/null 2>&1 &
  app_pid=$!
  shown=
  for _ in $(seq 90); do
    DISPLAY=$x11_display xdotool search --name "Image review" >/dev/null 2>&1 && { shown=1; break; }
    sleep 1
  done
  sleep 2
  if [ -n "$shown" ] &&
    DISPLAY=$x11_display /usr/bin/python3 tests/windows/x_window_icon.py "Image review" \
      assets/icons/norvane.ico; then
    echo "ok   the window icon is norvane.ico's"
  else
    echo "FAIL the window icon is not norvane.ico's"
    icon_failed=1
  fi
  kill "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
fi
[ "$failed" -eq 0 ] && [ "$dist_failed" -eq 0 ] && [ "$cards_failed" -eq 0 ] &&
  [ "$icon_failed" -eq 0 ]
