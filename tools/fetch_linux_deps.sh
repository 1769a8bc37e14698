#!/usr/bin/env bash
# Builds the Linux libraries that Norvane takes from Debian's source packages instead of its
# binary packages, into deps/linux/prefix (include/, lib/, lib/pkgconfig/), where
# cmake/platform_posix.cmake finds them ahead of the system's. Each library is described by a
# file of its own in tools/linux_deps/, which sets
#   SOURCE_TARBALL[package], SOURCE_VERSION[package]   the Debian source it is built from,
#   LINUX_DEP_VERSION[name]                            its version, part of its stamp,
#   LINUX_DEP_NEEDS[name]                              names built before it (may be empty),
#   LINUX_DEP_OUTPUTS[name]                            files that must exist after its build,
# and defines build_<name>, run in deps/linux/build/<name> with the variables below.
# Nothing of the system's apt state changes (tools/debian_apt.sh). A library is rebuilt only
# when its version, its recipe or what it is built on changes (a stamp per library under
# deps/linux/stamps), so a second run is quick. Build logs are in deps/linux/logs.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
source tools/debian_apt.sh
source tools/debian_source.sh
source tools/recipe_checks.sh

DEBIAN_SUITE=bookworm
linux=$root/deps/linux
prefix=$linux/prefix
sources=$linux/sources
builds=$linux/build
stamps=$linux/stamps
logs=$linux/logs
jobs=$(nproc)
mkdir -p "$prefix/include" "$prefix/lib/pkgconfig" "$sources" "$builds" "$stamps" "$logs"
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig${PKG_CONFIG_PATH:+:$PKG_CONFIG_PATH}

declare -A SOURCE_TARBALL=() SOURCE_VERSION=()
declare -A LINUX_DEP_VERSION=() LINUX_DEP_NEEDS=() LINUX_DEP_OUTPUTS=()
for recipe in tools/linux_deps/*.sh; do
  [ -e "$recipe" ] || continue
  # shellcheck source=/dev/null
  source "$recipe"
done
[ ${#LINUX_DEP_VERSION[@]} -gt 0 ] || exit 0

# A fresh copy of a package's upstream tree in $builds/<name>/src; prints its path.
unpack() {  # package name
  debian_source_unpack "$sources" "$1" "$builds/$2/src"
  echo "$builds/$2/src"
}

# --- stamps ---------------------------------------------------------------------------------
compiler_id="$(c++ --version | head -n 1) $(cc --version | head -n 1)"
recipe_key() {  # name
  local name=$1 dep
  {
    echo "${LINUX_DEP_VERSION[$name]}"
    echo "$compiler_id"
    declare -f "build_$name" unpack debian_source_unpack check_lstm_only
    for dep in ${LINUX_DEP_NEEDS[$name]}; do cat "$stamps/$dep" 2>/dev/null || echo "missing $dep"; done
  } | sha256sum | awk '{print $1}'
}
is_current() {  # name key
  local name=$1 key=$2 output
  [ "$(cat "$stamps/$name" 2>/dev/null)" = "$key" ] || return 1
  for output in ${LINUX_DEP_OUTPUTS[$name]}; do [ -e "$output" ] || return 1; done
}

# Runs one library's build when it is not current, its output in logs/<name>.log.
step() {  # name
  local name=$1 key status
  key=$(recipe_key "$name")
  is_current "$name" "$key" && return 0
  echo "linux deps: building $name ${LINUX_DEP_VERSION[$name]}"
  rm -f "$stamps/$name"
  mkdir -p "$builds/$name"
  # set -e holds inside the build only outside a condition, hence the status taken by hand.
  set +e
  ( set -e; cd "$builds/$name"; "build_$name" ) > "$logs/$name.log" 2>&1
  status=$?
  set -e
  if [ $status -ne 0 ]; then
    echo "linux deps: $name failed; the end of $logs/$name.log:" >&2
    tail -n 30 "$logs/$name.log" >&2
    return 1
  fi
  local output
  for output in ${LINUX_DEP_OUTPUTS[$name]}; do
    [ -e "$output" ] || { echo "linux deps: $name left no $output" >&2; return 1; }
  done
  echo "$key" > "$stamps/$name"
}

debian_sources_fetch "$linux/apt" "$sources" "$DEBIAN_SUITE" "linux deps"

# Libraries whose dependencies are all built run side by side, wave after wave; each build
# inside uses every core as well.
declare -A done_deps=()
left=("${!LINUX_DEP_VERSION[@]}")
while [ ${#left[@]} -gt 0 ]; do
  ready=() waiting=()
  for name in "${left[@]}"; do
    ok=1
    for dep in ${LINUX_DEP_NEEDS[$name]}; do [ -n "${done_deps[$dep]:-}" ] || ok=0; done
    if [ $ok -eq 1 ]; then ready+=("$name"); else waiting+=("$name"); fi
  done
  [ ${#ready[@]} -gt 0 ] || { echo "linux deps: circular needs among ${waiting[*]}" >&2; exit 1; }
  pids=()
  for name in "${ready[@]}"; do step "$name" & pids+=($!); done
  failed=0
  for i in "${!pids[@]}"; do wait "${pids[$i]}" || failed=1; done
  [ $failed -eq 0 ] || exit 1
  for name in "${ready[@]}"; do done_deps[$name]=1; done
  left=("${waiting[@]}")
done
echo "linux deps: ready in $prefix"
