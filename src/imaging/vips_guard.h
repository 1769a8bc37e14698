#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>
#include <vips/vips8>

#include "imaging/imaging.h"

// The one place where libvips's failures become ours. Only the imaging layer's own files
// include this header.
namespace imaging::detail {

// Starts libvips once per process; safe to call from any thread.
void ensure_vips();

// Throws ImageError with libvips's message (the error buffer when text is null), then clears
// libvips's error buffer so the next failure does not repeat this one's text.
[[noreturn]] void throw_vips_error(const char* text = nullptr);

// Runs f, turning a libvips VError into ImageError with libvips's own message.
template <class F>
decltype(auto) guarded(F&& f) {
    ensure_vips();
    // libvips also logs failures it recovers from; they must not prefix the next real one.
    vips_error_clear();
    try {
        return std::forward<F>(f)();
    } catch (const vips::VError& error) {
        throw_vips_error(error.what());
    }
}

// How many tiles libvips has failed to compute since it started.
unsigned tile_failures();

// Runs f, which computes pixels (decodes, writes to memory), and fails with ImageError when
// a tile of the pipeline failed meanwhile. libvips can lose such a failure between its
// worker threads (a truncated file then sometimes decodes "successfully", part grey); it
// always reports it as a warning, which this watches for. A failure on another thread at
// the same moment fails this call too.
template <class F>
decltype(auto) computed(F&& f) {
    return guarded([&]() -> decltype(auto) {
        unsigned before = tile_failures();
        decltype(auto) result = std::forward<F>(f)();
        if (tile_failures() != before) throw_vips_error();
        return result;
    });
}

// The libvips image of a non-empty image; ValueError for an empty one.
const vips::VImage& checked(const Image& image);

// The same bands in 8 bits: 16-bit samples keep their brightness (the high byte), other
// formats are clipped.
vips::VImage to_8bit(const vips::VImage& image);

// 8-bit pixels with the interpretation their band count implies (grey or sRGB, with alpha).
vips::VImage as_uchar(const vips::VImage& image);

// The ITU-R 601 luma of an 8-bit RGB image, rounded, computed a region at a time when its
// pixels are read: no grey copy of the whole image is ever made.
vips::VImage luma(const vips::VImage& rgb);

// The pixels of an 8-bit image, interleaved, computed straight into the vector.
std::vector<std::uint8_t> read_pixels(const vips::VImage& image);

}  // namespace imaging::detail
