# Leptonica, the image library under Tesseract: the upstream version of Debian's liblept5, as a
# static position-independent library that links into the reader's module beside Tesseract, at
# -O2 like Debian's package. No image-format libraries: the reader hands it the pixels in
# memory, and so no process maps liblept5 or the GIF and JPEG 2000 libraries it brings, which
# nothing else here loads. Its speed is Debian's: its calls staying inside the module changes
# Tesseract's time by no more than the noise of a shared machine.
SOURCE_TARBALL[leptonlib]=leptonlib_1.82.0.orig.tar.gz
SOURCE_VERSION[leptonlib]=1.82.0
LINUX_DEP_VERSION[leptonica]=1.82.0
LINUX_DEP_NEEDS[leptonica]=""
LINUX_DEP_OUTPUTS[leptonica]="$prefix/lib/libleptonica.a $prefix/lib/pkgconfig/lept.pc
  $prefix/lib/cmake/leptonica/LeptonicaConfig.cmake $prefix/include/leptonica/allheaders.h"

build_leptonica() {
  local src package no_formats=()
  src=$(unpack leptonlib leptonica)
  for package in GIF JPEG PNG TIFF ZLIB PkgConfig; do
    no_formats+=("-DCMAKE_DISABLE_FIND_PACKAGE_$package=ON")
  done
  # WebP and OpenJPEG are looked for by header and library name as well; a header folder set
  # to "NO" ends both searches unfound.
  no_formats+=(-DWEBP_INCLUDE_DIR=NO -DWEBPMUX_INCLUDE_DIR=NO -DJP2K_INCLUDE_DIR=NO)
  rm -rf build
  cmake -S "$src" -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE=-O2 \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib -DBUILD_SHARED_LIBS=OFF \
    -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DSW_BUILD=OFF -DBUILD_PROG=OFF "${no_formats[@]}"
  if grep -q -E '^#define HAVE_LIB' build/src/config_auto.h; then
    echo "linux deps: Leptonica found an image-format library" >&2
    return 1
  fi
  cmake --build build -j "$jobs"
  cmake --install build
}
