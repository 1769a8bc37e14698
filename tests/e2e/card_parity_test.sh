#!/usr/bin/env bash
# The result card of an image run, Linux against Windows: the same program (card_report) scans
# a JPEG, a PNG, a BMP, an icon, a damaged file and the sample document in each build, the
# Windows one under Wine; the cards must agree on every title, guide text, document summary,
# score line and document panel. Only the damaged file's error text is each system's own (its
# JPEG library words it), so it must merely be there.
#   card_parity_test.sh <Linux build folder> <Windows build folder> <scratch folder>
# Run by tools/test_windows.sh with the Wine environment set up.
set -uo pipefail
linux=$1
windows=$2
scratch=$3
here=$(cd "$(dirname "$0")" && pwd)
data=$here/../data
wine=/usr/lib/wine/wine64

rm -rf "$scratch" && mkdir -p "$scratch/images"
cp "$here/../../assets/earthrise.jpg" "$data/app/grey_gradient.png" "$data/app/colour_wheel.bmp" \
  "$data/app/colour_wheel.ico" "$data/paperwit/sample_turned_exif6.jpg" "$scratch/images/"
head -c 20000 "$here/../../assets/earthrise.jpg" >"$scratch/images/damaged.jpg"
files=(earthrise.jpg grey_gradient.png colour_wheel.bmp colour_wheel.ico damaged.jpg
  sample_turned_exif6.jpg)

timeout 300 xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
  "$linux/tests/card_report" "$scratch/images" "${files[@]}" >"$scratch/linux.txt" 2>/dev/null
linux_status=$?
timeout 300 "$wine" "$windows/tests/card_report.exe" "Z:$scratch/images" "${files[@]}" \
  2>/dev/null | tr -d '\r' >"$scratch/windows.txt"
windows_status=${PIPESTATUS[0]}
if [ $linux_status -ne 0 ] || [ $windows_status -ne 0 ]; then
  echo "FAIL card reports: Linux status $linux_status, Windows status $windows_status"
  exit 1
fi

failures=0
check() {
  if [ "$2" -eq 0 ]; then echo "ok   $1"; else echo "FAIL $1"; failures=$((failures + 1)); fi
}
# The damaged file's message line apart, the reports are the same.
strip_damaged_message() { awk '/^file: /{f=$2} !(f=="damaged.jpg" && /^message: /)' "$1"; }
diff <(strip_damaged_message "$scratch/linux.txt") <(strip_damaged_message "$scratch/windows.txt")
check "every card shows the same on Windows as on Linux" $?
[ "$(grep -c '^file: ' "$scratch/windows.txt")" -eq ${#files[@]} ]
check "a card for each of the ${#files[@]} files" $?

block() { awk -v f="$2" '/^file: /{on=($2==f)} on' "$1"; }
block "$scratch/windows.txt" damaged.jpg | grep -qx 'title: Cannot open this image' &&
  block "$scratch/windows.txt" damaged.jpg | grep -q '^message: ..*'
check "the damaged file's card says it cannot be opened, with the library's error text" $?
sample=$(block "$scratch/windows.txt" sample_turned_exif6.jpg)
grep -q 'Policy number  ·  •••• 1234' <<<"$sample" && grep -q 'Deductible  ·  \$1,000' <<<"$sample" &&
  grep -qx 'document: Insurance document · Expiration date 01/01/2028' <<<"$sample" &&
  ! grep -q 33881234 <<<"$sample"
check "the sample document reads through the Windows Tesseract, masked" $?
[ $failures -eq 0 ]
