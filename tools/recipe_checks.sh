# Sourced by the fetch scripts: checks on what a library's build produced.

# Fails unless the static Tesseract LIBRARY, listed with NM, holds the recogniser and not the
# pre-LSTM engine (whose ambiguity tables alone took most of an engine's set-up). The symbol
# list is read whole before it is searched: a search that stops at its first match would end
# the listing early, and under pipefail that would read as "not there".
check_lstm_only() {  # nm library label
  local nm=$1 library=$2 label=$3 symbols
  symbols=$("$nm" -C "$library")
  if ! grep -q ' T tesseract::TessBaseAPI::Init(' <<<"$symbols"; then
    echo "$label: no recogniser symbols read from $library" >&2
    return 1
  fi
  if grep -q ' T .*UnicharAmbigs::LoadUniversal' <<<"$symbols"; then
    echo "$label: Tesseract still carries its pre-LSTM engine" >&2
    return 1
  fi
}
