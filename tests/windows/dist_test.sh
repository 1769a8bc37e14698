#!/usr/bin/env bash
# The Windows distribution as a user gets it: the zip unpacked into a fresh folder, nothing
# installed, run under Wine from another working folder. Run by tools/test_windows.sh with the
# Wine environment set up.
#   dist_test.sh <Windows build folder> <scratch folder> <test shim DLL>...
set -uo pipefail
build=$1
scratch=$2
shift 2
shims=("$@")
wine=/usr/lib/wine/wine64

failures=0
check() {  # description, then the test's own exit status
  if [ "$2" -eq 0 ]; then echo "ok   $1"; else echo "FAIL $1"; failures=$((failures + 1)); fi
}

rm -rf "$scratch"
mkdir -p "$scratch/unpacked" "$scratch/elsewhere"
zip=$(ls "$build"/Norvane-*-win64.zip)
(cd "$scratch/unpacked" && cmake -E tar xf "$zip")
app=$(ls -d "$scratch"/unpacked/Norvane-*-win64)
# Only the tests need Wine's missing bcryptprimitives.dll; the zip must not carry it.
[ ! -e "$app/bcryptprimitives.dll" ]
check "the zip carries no test shim" $?
for dll in "${shims[@]}"; do cp "$dll" "$app/"; done

# What the zip holds: the programs, the modules and their libraries side by side, the models,
# the assets and icons, and Tcl/Tk's scripts where the Tk layer points Tcl.
missing=()
for f in Norvane.exe norvane_close.exe norvane_app.dll paperwit.dll trayhold.dll trayhold_tray.dll \
    glimcard.dll \
    snapwell.dll norvane_tk.dll norvane_imaging.dll norvane_host.dll onnxruntime.dll \
    libvips-42.dll tcl86.dll tk86.dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll \
    models/veridane-v3.onnx models/frontier-aug26.onnx models/eng.traineddata \
    assets/earthrise.jpg norvane.ico norvane.png lib/tcl8.6/init.tcl lib/tk8.6/tk.tcl; do
  [ -e "$app/$f" ] || missing+=("$f")
done
[ ${#missing[@]} -eq 0 ] || echo "     missing: ${missing[*]}"
check "the distribution is laid out as installed" ${#missing[@]}

cd "$scratch/elsewhere"
expected="Bundled inference, document reading, masking and crop geometry passed."
# The same line as on Linux; a Windows program ends its lines with CR LF.
timeout 180 "$wine" "$app/Norvane.exe" --self-test >"$scratch/self_test.out" 2>"$scratch/self_test.err"
status=$?
out=$(tr -d '\r' <"$scratch/self_test.out")
[ $status -eq 0 ] && [ "$out" = "$expected" ]
check "Norvane.exe --self-test passes and prints its line (status $status: '$out')" $?

# A windowed start has no standard output: the self-test passes silently.
timeout 180 "$wine" "$app/Norvane.exe" --self-test >&- 2>/dev/null
check "the self-test without a standard output passes" $?

# A damaged model fails the self-test with the engine's text, reported on standard error.
cp "$app/models/frontier-aug26.onnx" "$scratch/frontier.onnx"
printf 'x' >>"$app/models/frontier-aug26.onnx"
timeout 180 "$wine" "$app/Norvane.exe" --self-test >/dev/null 2>"$scratch/damaged.err"
status=$?
cp "$scratch/frontier.onnx" "$app/models/frontier-aug26.onnx"
[ $status -eq 1 ] &&
  grep -qxF "norvane: Frontier Aug '26 is missing or damaged. Extract a fresh copy of Norvane." \
    <(tr -d '\r' <"$scratch/damaged.err")
check "a damaged model fails the self-test with the engine's text (status $status)" $?

# An image run of the real executable: its card shows the result and, left alone, expires after
# 14 s, which ends the run.
start=$SECONDS
timeout 120 "$wine" "$app/Norvane.exe" --image "$app/assets/earthrise.jpg" >/dev/null 2>&1
status=$?
took=$((SECONDS - start))
[ $status -eq 0 ] && [ $took -ge 13 ]
check "Norvane.exe --image shows its card until it expires (status $status after $took s)" $?

# The download is the distributed build: its Explorer options write the entries for its own
# path and remove them again.
key='HKCU\Software\Classes\SystemFileAssociations\.png\shell\Tessaridge.Norvane.Scan\command'
timeout 120 "$wine" "$app/Norvane.exe" --enable-explorer >/dev/null 2>&1
status=$?
command_line=$("$wine" reg query "$key" /ve 2>/dev/null | tr -d '\r')
[ $status -eq 0 ] && grep -qiF 'Norvane.exe" --image "%1"' <<<"$command_line"
check "the download's Norvane.exe --enable-explorer writes its entries (status $status)" $?
timeout 120 "$wine" "$app/Norvane.exe" --remove-explorer >/dev/null 2>&1
status=$?
"$wine" reg query "$key" >/dev/null 2>&1
gone=$?
[ $status -eq 0 ] && [ $gone -ne 0 ]
check "the download's Norvane.exe --remove-explorer removes them (status $status)" $?

echo "Distribution checks: $failures failed"
[ $failures -eq 0 ]
