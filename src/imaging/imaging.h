#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/errors.h"
#include "host/export.h"
#include "imaging/pixel_box.h"

namespace vips {
class VImage;
}

// The image operations every module shares, over libvips. Nothing else calls libvips.
// Images are immutable values: every operation returns a new image and leaves its input alone.
// An image may be a lazy recipe (an opened file, a chain of operations) until its pixels are
// read; in_memory() decodes it once so later steps never touch the file again.
namespace imaging {

// A failure of the image library: a file that is no image it can read, damaged pixels, an
// operation that cannot be done. It is an OS error, so callers that catch OS errors catch it.
class NV_EXPORT ImageError : public host::OSError {
  public:
    explicit ImageError(const std::string& text) : host::OSError(text) {}
};

enum class Filter { Nearest, Bilinear, Bicubic, Lanczos };

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size&) const = default;
};

// How an opened file's pixels will be read: in any order (crops, turns, repeated reads), or
// once from top to bottom, which lets the decoder stream the file instead of holding all of it
// decoded. A sequential image read out of order, or twice, fails with ImageError.
enum class Access { Random, Sequential };

struct Rgb {
    std::uint8_t red = 0, green = 0, blue = 0;
};

class NV_EXPORT Image {
  public:
    Image();  // an empty 0 × 0 image

    // Opens a file lazily (header read, pixels decoded on first use); the image keeps the file
    // open until it goes. FileNotFoundError when the file is missing, ImageError when it is no
    // image the library can read. Only PNG, JPEG, GIF, WebP, TIFF, BMP and ICO files are read
    // (recognised by their content); an icon file gives its largest picture.
    static Image open(const std::filesystem::path& path, Access access = Access::Random);
    // Decodes an encoded image held in memory (PNG, JPEG, ...); ImageError when it cannot.
    static Image decode(const std::vector<std::uint8_t>& bytes);
    // A copy of 8-bit interleaved pixels: bands 1 (grey), 2 (grey+alpha), 3 (RGB) or 4 (RGBA).
    static Image from_pixels(const std::uint8_t* data, int width, int height, int bands);
    static Image solid(int width, int height, Rgb colour);

    int width() const;
    int height() const;
    int bands() const;  // 1 grey, 2 grey+alpha, 3 RGB, 4 RGBA
    bool empty() const { return width() == 0 || height() == 0; }

    // The libvips image, for the imaging layer's own files only.
    const vips::VImage& vips() const;
    explicit Image(vips::VImage image);

  private:
    std::shared_ptr<const vips::VImage> image_;
};

// How many worker threads the image library runs each operation on. It starts with one, so
// that an instance that has not scanned holds no idle workers (the library keeps every worker
// it ever started); a scan raises it to scan_threads() before its first operation.
NV_EXPORT void set_worker_threads(int count);
// The workers of a scan: one per logical processor, at most four (the scan's reader, its
// engine and the model runtime's own threads share the processors).
NV_EXPORT int scan_threads();

// Width and height as stored in the file, read from its header before any pixel is decoded
// (for a JPEG turned by EXIF, the stored, unturned size).
NV_EXPORT Size stored_size(const std::filesystem::path& path);

// Turned upright by its EXIF orientation; an image without the tag comes back unchanged.
NV_EXPORT Image exif_transpose(const Image& image);

// Mode conversions: palette and grey expand to colour, alpha is dropped by to_rgb and to_grey
// (composited on nothing: simply removed), added as opaque by to_rgba.
NV_EXPORT Image to_rgb(const Image& image);
NV_EXPORT Image to_rgba(const Image& image);
NV_EXPORT Image to_grey(const Image& image);

// Decoded once into memory; every later operation on the result works on that copy.
NV_EXPORT Image in_memory(const Image& image);

// in_memory(to_rgb(exif_transpose(image))) with one copy of the pixels: the RGB result is all
// that is ever held, whatever the image's bands and depth, and a turn is written straight into
// it. The image is read once from top to bottom, so a sequentially opened file suits it.
NV_EXPORT Image upright_rgb(const Image& image);

// Resized to exactly width × height; downscaling filters with a support widened by the scale
// (antialiased), as photo tools do.
NV_EXPORT Image resize(const Image& image, int width, int height, Filter filter);
// The source box (left, top, right, bottom), with fractional edges, resampled to width × height.
NV_EXPORT Image resample_box(const Image& image, double left, double top, double right,
                             double bottom, int width, int height, Filter filter);
// Cut to the box (right and bottom exclusive); ValueError when the box leaves the image or is
// empty.
NV_EXPORT Image crop(const Image& image, const PixelBox& box);
// Shrunk to fit inside max_width × max_height with the aspect ratio kept; never enlarged. A
// large shrink first takes block means by a whole factor, down to at least twice the size,
// then applies the filter.
NV_EXPORT Image thumbnail(const Image& image, int max_width, int max_height,
                          Filter filter = Filter::Bilinear);
// Scaled up or down to the largest size that fits inside width × height, aspect ratio kept.
NV_EXPORT Image contain(const Image& image, int width, int height, Filter filter);
// Each value v becomes 255 − v on every colour band (alpha kept).
NV_EXPORT Image invert(const Image& image);

// A rectangle outline whose outer edge runs through (left, top) and (right, bottom), both
// drawn, growing inwards by line_width pixels; what falls outside the image is clipped.
NV_EXPORT Image draw_rectangle(const Image& image, const PixelBox& outer, Rgb colour,
                               int line_width);
// Text drawn with its top-left at (x, y) in the font family (e.g. "DejaVu Sans") at a height
// of pixel_size pixels, in colour.
NV_EXPORT Image draw_text(const Image& image, int x, int y, const std::string& text,
                          const std::string& font_family, int pixel_size, Rgb colour);

// Per-band statistics over all pixels.
struct BandStats {
    std::vector<double> mean;
    std::vector<double> stddev;  // population form
    std::vector<int> median;     // lowest level at which more than half the pixels are at or below
    std::vector<int> minimum;
    std::vector<int> maximum;
};
NV_EXPORT BandStats band_stats(const Image& image);

// 8-bit interleaved pixels, row by row, with the image's own bands.
NV_EXPORT std::vector<std::uint8_t> pixels(const Image& image);
NV_EXPORT std::vector<std::uint8_t> encode_png(const Image& image);
NV_EXPORT void save_png(const Image& image, const std::filesystem::path& path);

}  // namespace imaging
