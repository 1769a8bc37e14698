#pragma once

#include <utility>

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
    try {
        return std::forward<F>(f)();
    } catch (const vips::VError& error) {
        throw_vips_error(error.what());
    }
}

// The libvips image of a non-empty image; ValueError for an empty one.
const vips::VImage& checked(const Image& image);

// 8-bit pixels with the interpretation their band count implies (grey or sRGB, with alpha).
vips::VImage as_uchar(const vips::VImage& image);

}  // namespace imaging::detail
