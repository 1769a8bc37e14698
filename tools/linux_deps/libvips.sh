# libvips for the image layer: the upstream version and Debian patches of Debian's own binary
# package, compiled with its flags, so that every image decodes to the same pixels, with only
# what Norvane reads, converts and draws: JPEG, PNG (through libpng, as Debian's build reads
# it), WebP, GIF, TIFF, EXIF, lcms2 for CMYK, pango and cairo for text, and ImageMagick, as
# a plugin, for BMP and ICO. Debian's build also links OpenEXR, HDF5, matio, FITS, SVG,
# PDF, FFTW, libgsf, orc, the palette quantisers and OpenJPEG, about a hundred libraries that
# every start maps and partly keeps resident although nothing here reaches them. The shared
# libraries go beside the modules (cmake/platform_posix.cmake), one copy for all of them.
SOURCE_TARBALL[vips]=vips_8.14.1.orig.tar.gz
SOURCE_VERSION[vips]=8.14.1
LINUX_DEP_VERSION[libvips]=8.14.1
LINUX_DEP_NEEDS[libvips]=""
LINUX_DEP_OUTPUTS[libvips]="$prefix/lib/libvips.so.42 $prefix/lib/libvips-cpp.so.42
  $prefix/lib/vips-magick.so $prefix/lib/pkgconfig/vips-cpp.pc"

build_libvips() {
  local src patches series patch
  src=$(unpack vips libvips)
  # Debian's fixes, security fixes among them, in the order of its series file; the newest
  # revision fetched for this upstream version.
  patches=$(ls "$sources"/vips_8.14.1-*.debian.tar.xz | sort -V | tail -n 1)
  mkdir -p debian
  tar -xJf "$patches" -C debian --strip-components=1
  series=debian/patches/series
  while read -r patch; do
    case $patch in ''|'#'*) continue ;; esac
    patch -d "$src" -p1 --forward --quiet < "debian/patches/$patch"
  done < "$series"
  rm -rf build
  # Debian's compiler flags without its debugging information, which changes no code.
  CFLAGS="-O2 -fstack-protector-strong -Wformat -Werror=format-security" \
  CXXFLAGS="-O2 -fstack-protector-strong -Wformat -Werror=format-security" \
  CPPFLAGS="-D_FORTIFY_SOURCE=2" LDFLAGS="-Wl,-z,relro -Wl,-z,now" \
  meson setup build "$src" --buildtype=plain --wrap-mode=nodownload --prefix="$prefix" \
    --libdir=lib -Ddeprecated=false -Dexamples=false -Dcplusplus=true -Ddoxygen=false \
    -Dgtk_doc=false -Dintrospection=false -Dvapi=false -Dmodules=enabled \
    -Djpeg=enabled -Dpng=enabled -Dspng=disabled -Dwebp=enabled -Dtiff=enabled \
    -Dexif=enabled -Dlcms=enabled -Dzlib=enabled -Dpangocairo=enabled -Dfontconfig=enabled \
    -Dmagick=enabled -Dmagick-package=MagickCore -Dmagick-module=enabled \
    -Dcfitsio=disabled -Dcgif=disabled -Dfftw=disabled -Dgsf=disabled -Dheif=disabled \
    -Dimagequant=disabled -Dquantizr=disabled -Djpeg-xl=disabled -Dmatio=disabled \
    -Dnifti=disabled -Dopenexr=disabled -Dopenjpeg=disabled -Dopenslide=disabled \
    -Dorc=disabled -Dpdfium=disabled -Dpoppler=disabled -Drsvg=disabled
  ninja -C build -j "$jobs"
  ninja -C build install
  # The ImageMagick plugin lies outside the folder whose plugins libvips loads as it starts:
  # the image layer loads it at the first BMP or icon (src/imaging/load_magick_posix.cpp).
  mv "$prefix/lib/vips-modules-8.14/vips-magick.so" "$prefix/lib/vips-magick.so"
  rmdir "$prefix/lib/vips-modules-8.14"
  # Nothing beyond what is named above may have been found.
  local needed
  needed=$(readelf -d "$prefix/lib/libvips.so.42" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p')
  if grep -q -E 'OpenEXR|hdf5|matio|cfitsio|rsvg|poppler|fftw|gsf|orc|imagequant|cgif|openjp2|heif|jxl|openslide|Magick' <<<"$needed"; then
    echo "linux deps: libvips links more than it should: $needed" >&2
    return 1
  fi
}
