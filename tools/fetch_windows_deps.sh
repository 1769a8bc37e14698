#!/usr/bin/env bash
# Fetches and cross-builds the libraries of the Windows build into deps/windows/prefix
# (include/, lib/, bin/ for the DLLs), where cmake/windows_deps.cmake finds them:
#   Tcl/Tk, PCRE2, Leptonica and Tesseract from Debian's source packages, built with mingw-w64;
#   libvips (one DLL, headers and C++ wrapper sources) and ONNX Runtime from npm;
#   the test-only bcryptprimitives.dll that Wine 8 lacks, into deps/windows/test-shims.
# Nothing of the system's apt state changes: the sources come through a private apt
# configuration (tools/debian_apt.sh) under deps/windows/apt. Each library is rebuilt only when
# its version or its recipe below changes (a stamp per library under deps/windows/stamps), so a
# second run is quick. Build logs are in deps/windows/logs.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
source tools/debian_apt.sh
source tools/debian_source.sh
source tools/recipe_checks.sh
source tools/onnxruntime_pin.sh

TCL_VERSION=8.6.13
TK_VERSION=8.6.13
PCRE2_VERSION=10.42
LEPTONICA_VERSION=1.82.0
TESSERACT_VERSION=5.3.0
LIBVIPS_NPM_VERSION=1.3.3  # @img/sharp-libvips-*: libvips 8.18.6
DEBIAN_SUITE=bookworm

win=$root/deps/windows
prefix=$win/prefix
sources=$win/sources
builds=$win/build
stamps=$win/stamps
logs=$win/logs
jobs=$(nproc)
host=x86_64-w64-mingw32
cc=$host-gcc-posix
cxx=$host-g++-posix
for tool in "$cc" "$cxx" "$host-dlltool" "$host-objdump" "$host-nm" cmake ninja make npm; do
  command -v "$tool" >/dev/null || { echo "windows deps: $tool is missing; run tools/setup.sh" >&2; exit 1; }
done
mkdir -p "$prefix/include" "$prefix/lib" "$prefix/bin" "$sources" "$builds" "$stamps" "$logs"

# --- stamps ---------------------------------------------------------------------------------
# A library's key: its version, the text of its build function and of the helpers below, the
# compiler's version and the keys of the libraries it is built on. Its stamp holds the key of
# the last good build.
compiler_id="$("$cxx" --version | head -n 1) $(sha256sum < cmake/mingw-w64.cmake)"
recipe_key() {  # name version [dependency names...]
  local name=$1 version=$2 dep
  shift 2
  {
    echo "$version"
    echo "$compiler_id"
    declare -f "build_$name" unpack debian_source_unpack check_lstm_only npm_unpack cmake_build check_imports
    echo "$WINDOWS_SYSTEM_DLLS"
    cat "$toolchain"
    for dep in "$@"; do cat "$stamps/$dep" 2>/dev/null || echo "missing $dep"; done
  } | sha256sum | awk '{print $1}'
}
# Up to date when the stamp matches and every listed output is still in place.
is_current() {  # name key outputs...
  local name=$1 key=$2 output
  shift 2
  [ "$(cat "$stamps/$name" 2>/dev/null)" = "$key" ] || return 1
  for output in "$@"; do [ -e "$output" ] || return 1; done
}

# --- sources --------------------------------------------------------------------------------
# Debian source packages: the upstream tarball of the wanted upstream version, fetched once.
declare -A SOURCE_TARBALL=(
  [tcl8.6]="tcl8.6_${TCL_VERSION}+dfsg.orig.tar.gz"
  [tk8.6]="tk8.6_${TK_VERSION}.orig.tar.gz"
  [pcre2]="pcre2_${PCRE2_VERSION}.orig.tar.gz"
  [leptonlib]="leptonlib_${LEPTONICA_VERSION}.orig.tar.gz"
  [tesseract]="tesseract_${TESSERACT_VERSION}.orig.tar.gz"
)
declare -A SOURCE_VERSION=(
  [tcl8.6]=$TCL_VERSION [tk8.6]=$TK_VERSION [pcre2]=$PCRE2_VERSION
  [leptonlib]=$LEPTONICA_VERSION [tesseract]=$TESSERACT_VERSION
)
fetch_debian_sources() {
  debian_sources_fetch "$win/apt" "$sources" "$DEBIAN_SUITE" "windows deps"
}

# A fresh copy of a package's upstream tree in $builds/<name>/src; prints its path.
unpack() {  # package name
  debian_source_unpack "$sources" "$1" "$builds/$2/src"
  echo "$builds/$2/src"
}

# An npm package's tarball, unpacked into $builds/npm/<name>; prints the package folder.
npm_unpack() {  # spec name
  local dir=$builds/npm/$2
  rm -rf "$dir"
  mkdir -p "$dir"
  # npm's cache goes with the rest into deps/, and npm asks the registry nothing else.
  (cd "$dir" && npm pack --silent --cache "$win/npm-cache" --no-update-notifier "$1" >/dev/null &&
     tar -xzf ./*.tgz && rm -f ./*.tgz)
  echo "$dir/package"
}

# A CMake toolchain for the libraries: the project's mingw-w64 one, which also finds what
# earlier steps installed into the prefix.
toolchain=$builds/toolchain.cmake
cat > "$toolchain.new" <<EOF
include($root/cmake/mingw-w64.cmake)
list(APPEND CMAKE_FIND_ROOT_PATH $prefix)
EOF
cmp -s "$toolchain.new" "$toolchain" && rm "$toolchain.new" || mv "$toolchain.new" "$toolchain"

cmake_build() {  # source build [cmake options...]
  local source=$1 build=$2
  shift 2
  rm -rf "$build"
  cmake -S "$source" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON "$@"
  cmake --build "$build" -j "$jobs"
  # The DLLs must run on any x86-64 Windows, whatever processor built them.
  if grep -q -e '-march=native' -e '-mtune=native' "$build/compile_commands.json"; then
    echo "windows deps: $source compiles for the building machine's processor" >&2
    return 1
  fi
  cmake --install "$build"
}

# A DLL must not need a library that the distribution does not ship or Windows lacks.
check_imports() {  # dll allowed-dll-name...
  local dll=$1 name
  shift
  local allowed=" ${*,,} "
  while read -r name; do
    name=${name,,}
    case $name in api-ms-win-*) continue ;; esac
    [[ $allowed == *" $name "* ]] || { echo "windows deps: $dll imports $name" >&2; return 1; }
  done < <("$host-objdump" -p "$dll" | awk '/DLL Name:/ {print $3}')
}
WINDOWS_SYSTEM_DLLS="kernel32.dll user32.dll gdi32.dll advapi32.dll shell32.dll ole32.dll
  oleaut32.dll comdlg32.dll comctl32.dll imm32.dll uxtheme.dll netapi32.dll userenv.dll
  ws2_32.dll msvcrt.dll ntdll.dll bcrypt.dll shlwapi.dll"

# --- the libraries --------------------------------------------------------------------------

# Tcl's Windows build links the zlib DLL it carries prebuilt in compat/zlib; zlib's own sources
# beside it are compiled into tcl86.dll instead, so nothing prebuilt is shipped.
build_tcl() {
  local src
  src=$(unpack tcl8.6 tcl)
  mkdir -p "$builds/tcl/build"
  cd "$builds/tcl/build"
  "$src/win/configure" --host=$host --enable-64bit --enable-threads --prefix="$prefix" CC="$cc"
  sed -i -e 's|^\(LIBS\t\t= .*\) \$(shell \$(CYGPATH) .*libz\.dll\.a.)$|\1|' \
         -e 's|^ZLIB_DLL_FILE\t\t= zlib1\.dll$|ZLIB_DLL_FILE\t\t=|' \
         -e 's|^TCL_OBJS = \${GENERIC_OBJS} \${WIN_OBJS} |&${ZLIB_OBJS} |' Makefile
  make -j "$jobs"
  make install
  check_imports "$prefix/bin/tcl86.dll" $WINDOWS_SYSTEM_DLLS
}

build_tk() {
  local src
  src=$(unpack tk8.6 tk)
  mkdir -p "$builds/tk/build"
  cd "$builds/tk/build"
  "$src/win/configure" --host=$host --enable-64bit --enable-threads --prefix="$prefix" CC="$cc" \
    --with-tcl="$builds/tcl/build"
  make -j "$jobs"
  # The DLL, headers and script library; not the widget demos, which nothing ships.
  rm -rf "$prefix/lib/tk8.6"
  make install-binaries install-libraries
  check_imports "$prefix/bin/tk86.dll" tcl86.dll $WINDOWS_SYSTEM_DLLS
}

# 8-bit code units with Unicode and its properties; the JIT compiles for x86-64 Windows.
build_pcre2() {
  local src
  src=$(unpack pcre2 pcre2)
  cmake_build "$src" "$builds/pcre2/build" -DPCRE2_BUILD_PCRE2_8=ON -DPCRE2_BUILD_PCRE2_16=OFF \
    -DPCRE2_BUILD_PCRE2_32=OFF -DPCRE2_SUPPORT_UNICODE=ON -DPCRE2_SUPPORT_JIT=ON \
    -DPCRE2_BUILD_PCRE2GREP=OFF -DPCRE2_BUILD_TESTS=OFF -DBUILD_STATIC_LIBS=ON
}

# No image-format libraries: Norvane hands Leptonica the pixels in memory.
build_leptonica() {
  local src package
  src=$(unpack leptonlib leptonica)
  local no_formats=()
  for package in GIF JPEG PNG TIFF ZLIB PkgConfig OpenJPEG WebP; do
    no_formats+=("-DCMAKE_DISABLE_FIND_PACKAGE_$package=ON")
  done
  cmake_build "$src" "$builds/leptonica/build" -DSW_BUILD=OFF -DBUILD_PROG=OFF "${no_formats[@]}"
}

# The LSTM recogniser alone: the pre-LSTM engine (whose ambiguity tables alone take most of an
# engine's set-up), training tools, OpenMP, archive and download support and the debugging
# window are left out. Tesseract compiles one file for the building machine's processor whenever
# the compiler accepts -march=native; the cached answer "no" keeps it portable (the SIMD
# variants are chosen at run time).
build_tesseract() {
  local src
  src=$(unpack tesseract tesseract)
  # Its Windows branch names the socket library Ws2_32, which a case-sensitive file system
  # does not find among mingw's libraries.
  sed -i 's/set(LIB_Ws2_32 Ws2_32)/set(LIB_Ws2_32 ws2_32)/' "$src/CMakeLists.txt"
  cmake_build "$src" "$builds/tesseract/build" -DSW_BUILD=OFF -DBUILD_TRAINING_TOOLS=OFF \
    -DBUILD_TESTS=OFF -DOPENMP_BUILD=OFF -DCMAKE_DISABLE_FIND_PACKAGE_OpenMP=ON \
    -DDISABLE_ARCHIVE=ON -DDISABLE_CURL=ON -DGRAPHICS_DISABLED=ON -DENABLE_OPENCL=OFF \
    -DCMAKE_DISABLE_FIND_PACKAGE_TIFF=ON -DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON \
    -DCOMPILER_SUPPORTS_MARCH_NATIVE=OFF -DINSTALL_CONFIGS=OFF -DDISABLED_LEGACY_ENGINE=ON \
    -DLeptonica_DIR="$prefix/lib/cmake/leptonica"
  check_lstm_only "$host-nm" "$prefix/lib/libtesseract53.a" "windows deps"
}

# libvips as one DLL with everything it uses inside, its headers (glib's among them) in
# include/libvips, and an import library made from the DLL's own export table.
build_libvips() {
  local dll dev
  dll=$(npm_unpack "@img/sharp-libvips-win32-x64@$LIBVIPS_NPM_VERSION" libvips-win32)
  dev=$(npm_unpack "@img/sharp-libvips-dev@$LIBVIPS_NPM_VERSION" libvips-dev)
  local want have
  want=$(sed -n 's/^ *"vips": "\(.*\)",*$/\1/p' "$dll/versions.json")
  have=$(sed -n 's/^ *"vips": "\(.*\)",*$/\1/p' "$dev/versions.json")
  [ -n "$want" ] && [ "$want" = "$have" ] || {
    echo "windows deps: libvips DLL $want and headers $have differ" >&2; return 1; }
  cp "$dll/lib/libvips-42.dll" "$prefix/bin/"
  rm -rf "$prefix/include/libvips" "$prefix/lib/libvips" "$prefix/src/libvips-cpp"
  mkdir -p "$prefix/include/libvips" "$prefix/lib/libvips" "$prefix/src/libvips-cpp"
  cp -r "$dev/include/." "$prefix/include/libvips/"
  rm -f "$prefix/include/libvips/index.js"
  cp -r "$dll/lib/glib-2.0" "$prefix/lib/libvips/"
  cp "$dev/cplusplus/"*.cpp "$prefix/src/libvips-cpp/"
  {
    echo "LIBRARY libvips-42.dll"
    echo "EXPORTS"
    "$host-objdump" -p "$dll/lib/libvips-42.dll" |
      awk '/^\[Ordinal\/Name Pointer\] Table/ {on = 1; next} on && /^\t\[/ {print $NF} on && /^$/ {on = 0}'
  } > "$builds/npm/libvips.def"
  grep -q '^vips_init$' "$builds/npm/libvips.def" || {
    echo "windows deps: no exports read from libvips-42.dll" >&2; return 1; }
  "$host-dlltool" -d "$builds/npm/libvips.def" -l "$prefix/lib/libvips.dll.a"
  echo "$want" > "$prefix/lib/libvips/VERSION"
}

# The DLL from the same onnxruntime-node release as the Linux library; Norvane opens it at
# run time, so there is no import library.
build_onnxruntime() {
  local package
  package=$(npm_unpack "onnxruntime-node@$ORT_NODE_VERSION" onnxruntime)
  ort_refuse_telemetry "$package/bin/napi-v6/win32/x64/onnxruntime.dll"
  cp "$package/bin/napi-v6/win32/x64/onnxruntime.dll" "$prefix/bin/"
  rm -rf "$builds/npm/onnxruntime"
}

# Test-only: Wine 8 has no bcryptprimitives.dll, which libvips-42.dll imports for ProcessPrng.
build_test_shims() {
  mkdir -p "$win/test-shims"
  "$cc" -O2 -Wall -Wextra -shared -static-libgcc -o "$win/test-shims/bcryptprimitives.dll" \
    "$root/tests/windows/shims/bcryptprimitives.c" -lbcrypt
}

# --- running --------------------------------------------------------------------------------
# Runs one library's build when it is not current, its output in logs/<name>.log.
step() {  # name version "dependencies" outputs...
  local name=$1 version=$2 deps=$3 key
  shift 3
  # shellcheck disable=SC2086
  key=$(recipe_key "$name" "$version" $deps)
  is_current "$name" "$key" "$@" && return 0
  echo "windows deps: building $name $version"
  rm -f "$stamps/$name"
  local status
  # set -e holds inside the build only outside a condition, hence the status taken by hand.
  set +e
  ( set -e; "build_$name" ) > "$logs/$name.log" 2>&1
  status=$?
  set -e
  if [ $status -ne 0 ]; then
    echo "windows deps: $name failed; the end of $logs/$name.log:" >&2
    tail -n 30 "$logs/$name.log" >&2
    return 1
  fi
  echo "$key" > "$stamps/$name"
}

fetch_debian_sources

# Independent chains run side by side; each build inside uses every core as well.
pids=()
names=()
run_chain() { "$@" & pids+=($!); names+=("$*"); }
chain_tcltk() {
  # Tk builds against Tcl's build tree, which therefore counts as an output of Tcl's.
  step tcl "$TCL_VERSION" "" "$prefix/bin/tcl86.dll" "$prefix/lib/tcl8.6/init.tcl" \
    "$builds/tcl/build/tclConfig.sh" &&
    step tk "$TK_VERSION" "tcl" "$prefix/bin/tk86.dll" "$prefix/lib/tk8.6/tk.tcl"
}
chain_ocr() {
  step leptonica "$LEPTONICA_VERSION" "" "$prefix/include/leptonica/allheaders.h" \
    "$prefix/lib/cmake/leptonica/LeptonicaConfig.cmake" &&
    step tesseract "$TESSERACT_VERSION" "leptonica" "$prefix/include/tesseract/baseapi.h"
}
run_chain chain_tcltk
run_chain chain_ocr
run_chain step pcre2 "$PCRE2_VERSION" "" "$prefix/include/pcre2.h"
run_chain step libvips "$LIBVIPS_NPM_VERSION" "" "$prefix/bin/libvips-42.dll" "$prefix/lib/libvips.dll.a"
run_chain step onnxruntime "$ORT_NODE_VERSION" "" "$prefix/bin/onnxruntime.dll"
run_chain step test_shims "$(sha256sum < tests/windows/shims/bcryptprimitives.c | cut -c 1-16)" "" "$win/test-shims/bcryptprimitives.dll"
failed=0
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || { echo "windows deps: ${names[$i]} failed" >&2; failed=1; }
done
[ $failed -eq 0 ] || exit 1
# A library already in place may come from before the telemetry check existed.
ort_refuse_telemetry "$prefix/bin/onnxruntime.dll"
echo "windows deps: ready in $prefix"
