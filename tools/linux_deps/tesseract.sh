# Tesseract for the document reader: the upstream version of Debian's own binary package, as a
# static position-independent library that links into the reader's module, so nothing new
# ships beside the modules. Only the LSTM recogniser: the pre-LSTM engine (whose ambiguity
# tables alone take most of an engine's set-up), training tools, OpenMP, archive and download
# support and the debugging window are left out. It is built on the Leptonica of
# tools/linux_deps/leptonica.sh.
# Compiled at -O2 like Debian's package, so every reading matches the one Debian's library
# gives; Tesseract's runtime-chosen SIMD variants stay, and the cached answer "no" to
# -march=native keeps the library portable.
SOURCE_TARBALL[tesseract]=tesseract_5.3.0.orig.tar.gz
SOURCE_VERSION[tesseract]=5.3.0
LINUX_DEP_VERSION[tesseract]=5.3.0
LINUX_DEP_NEEDS[tesseract]="leptonica"
LINUX_DEP_OUTPUTS[tesseract]="$prefix/lib/libtesseract.a $prefix/lib/pkgconfig/tesseract.pc
  $prefix/include/tesseract/baseapi.h"

build_tesseract() {
  local src
  src=$(unpack tesseract tesseract)
  rm -rf build
  cmake -S "$src" -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-O2 \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib -DBUILD_SHARED_LIBS=OFF \
    -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
    -DSW_BUILD=OFF -DDISABLED_LEGACY_ENGINE=ON -DBUILD_TRAINING_TOOLS=OFF -DBUILD_TESTS=OFF \
    -DOPENMP_BUILD=OFF -DCMAKE_DISABLE_FIND_PACKAGE_OpenMP=ON -DDISABLE_ARCHIVE=ON \
    -DDISABLE_CURL=ON -DGRAPHICS_DISABLED=ON -DENABLE_OPENCL=OFF \
    -DCMAKE_DISABLE_FIND_PACKAGE_TIFF=ON -DCOMPILER_SUPPORTS_MARCH_NATIVE=OFF \
    -DINSTALL_CONFIGS=OFF -DLeptonica_DIR="$prefix/lib/cmake/leptonica"
  if grep -q -e '-march=native' -e '-mtune=native' build/compile_commands.json; then
    echo "linux deps: Tesseract compiles for the building machine's processor" >&2
    return 1
  fi
  cmake --build build -j "$jobs"
  cmake --install build
  check_lstm_only nm "$prefix/lib/libtesseract.a" "linux deps"
}
