#include "paperwit/prepare.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace paperwit {
namespace {

constexpr int MIN_SIDE = 36;
constexpr int FLAT_SIDE = 80;        // flatness is judged on an 80 × 80 copy ...
constexpr double MIN_DEVIATION = 5;  // ... whose grey levels must spread at least this much
constexpr int DARK_SIDE = 64;        // darkness on a 64 × 64 copy ...
constexpr int DARK_MEDIAN = 105;     // ... whose median below this means light text on dark
constexpr double MAX_SIDE = 2200;
constexpr double MAX_AREA = 3'000'000;
constexpr double MAX_ENLARGEMENT = 2.0;
constexpr double DEAD_BAND = 0.05;
constexpr std::int64_t WHOLE_GREY_PIXELS = 16'000'000;

// The thumbnails only feed a deviation and a median, so any smoothing filter serves.
constexpr imaging::Filter THUMBNAIL_FILTER = imaging::Filter::Bicubic;

int scaled(int side, double scale) {
    return std::max(1, static_cast<int>(std::nearbyint(side * scale)));
}

}  // namespace

double scale_factor(int width, int height) {
    double w = width, h = height;
    return std::min({MAX_SIDE / std::max(w, h), std::sqrt(MAX_AREA / (w * h)), MAX_ENLARGEMENT});
}

imaging::Size scaled_size(int width, int height) {
    double scale = scale_factor(width, height);
    if (!(std::abs(scale - 1) > DEAD_BAND)) return {width, height};
    return {scaled(width, scale), scaled(height, scale)};
}

std::optional<Prepared> prepare(const imaging::Image& image) {
    imaging::Image gray = imaging::to_grey(imaging::exif_transpose(image));
    const int w = gray.width(), h = gray.height();
    // The flatness thumbnail and the scaled copy each read the whole grey image. Up to a size
    // where its copy is small beside the colour image and the libraries, it is made once and
    // read from memory, which is quicker; above it, each of them computes the grey levels
    // again as it reads them, and no full-size grey copy is ever held beside the colour one.
    if (std::int64_t(w) * h <= WHOLE_GREY_PIXELS) gray = imaging::in_memory(gray);
    if (std::min(w, h) < MIN_SIDE) return std::nullopt;
    auto flat = imaging::band_stats(imaging::resize(gray, FLAT_SIDE, FLAT_SIDE, THUMBNAIL_FILTER));
    if (flat.stddev.at(0) < MIN_DEVIATION) return std::nullopt;

    Prepared out;
    out.scale = scale_factor(w, h);
    if (std::abs(out.scale - 1) > DEAD_BAND) {
        gray = imaging::in_memory(imaging::resize(gray, scaled(w, out.scale), scaled(h, out.scale),
                                                  imaging::Filter::Lanczos));
    } else {
        out.scale = 1;
    }
    auto dark = imaging::band_stats(imaging::resize(gray, DARK_SIDE, DARK_SIDE, THUMBNAIL_FILTER));
    if (dark.median.at(0) < DARK_MEDIAN) {
        gray = imaging::in_memory(imaging::invert(gray));
        out.inverted = true;
    }
    out.gray = std::move(gray);
    return out;
}

}  // namespace paperwit
