#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>

#include "imaging/vips_guard.h"

// How files become images: the format is recognised by the first bytes, and a source over the
// file's bytes goes to the decoder of its format. Reading the file and decoding BMP and ICO are
// each system's own (the imaging layer's own files only).
namespace imaging::detail {

// The formats a photo tool opens, recognised by their first bytes. Everything else is
// refused before any decoder sees it, so a file can never reach libvips's loaders for
// documents, vector graphics or ImageMagick's other coders.
enum class Format { Unknown, Png, Jpeg, Gif, Webp, Tiff, Bmp, Ico };

Format sniff(const std::uint8_t* p, std::size_t n);

// The options of every libvips loader, for pixels read in the given order.
vips::VOption* load_options(Access access = Access::Random);

// One reference to a blob, given back when it goes.
class BlobRef {
  public:
    explicit BlobRef(VipsBlob* blob) : blob(blob) {}
    BlobRef(BlobRef&& other) noexcept : blob(std::exchange(other.blob, nullptr)) {}
    BlobRef(const BlobRef&) = delete;
    BlobRef& operator=(const BlobRef&) = delete;
    ~BlobRef() {
        if (blob) vips_area_unref(VIPS_AREA(blob));
    }
    VipsBlob* blob;
};

// An image file opened for reading: its format, from its first bytes, and a libvips source
// over its bytes that an image loaded from it keeps alive.
struct ImageFile {
    Format format;
    vips::VSource source;
};

// FileNotFoundError, PermissionError or another OSError with the path when the file cannot
// be read; ImageError, before the rest is read, when its first bytes are no image.
// (read_file_posix.cpp: the file itself, read where it lies, so a header costs a few
// kilobytes whatever the file's size; read_file_windows.cpp: the file read whole.)
ImageFile open_image_file(const std::filesystem::path& path);

// The most bands any conversion here takes from an image: four of colour (CMYK) and alpha.
inline constexpr int NARROW_BANDS = 5;

// A stripped TIFF with more than NARROW_BANDS samples per pixel, for reading once from top to
// bottom: read a line at a time, keeping the first NARROW_BANDS samples of each pixel, so that
// the file's full width is never held (libvips's own loader caches lines of every sample).
// header is libvips's reading of the same file. Nothing when the file is not a TIFF of a
// layout this handles; libvips's loader reads it then. (narrow_tiff_posix.cpp: libtiff;
// narrow_tiff_windows.cpp: always nothing, the Windows libvips keeps its libtiff to itself.)
std::optional<vips::VImage> narrow_tiff(const std::filesystem::path& path,
                                        const vips::VImage& header);

// A BMP file, or an icon file's largest picture; raises libvips's VError or ImageError when
// the data cannot be decoded. (load_magick_posix.cpp: ImageMagick's loader in libvips;
// load_wic_windows.cpp: the Windows Imaging Component.)
vips::VImage load_bmp_or_ico(VipsBlob* blob, Format format);

// The path as the user sees it in an error text.
std::string shown_path(const std::filesystem::path& path);

}  // namespace imaging::detail
