#pragma once

#include <optional>

#include "host/export.h"
#include "imaging/imaging.h"

// Turning an image into what the text recogniser reads: upright, grey, neither too small nor
// too flat, within the size caps, dark text on a light ground.
namespace paperwit {

struct Prepared {
    imaging::Image gray;  // 8-bit single band; every recognised box is in its pixels
    double scale = 1;     // the factor chosen for the upright grey image (1 within the dead band)
    bool inverted = false;
};

// The smallest of the caps: the longer side at most 2,200 pixels, the area at most 3,000,000,
// enlargement at most twofold.
NV_EXPORT double scale_factor(int width, int height);
// The size the recogniser sees: unchanged when the factor is within 0.05 of 1.
NV_EXPORT imaging::Size scaled_size(int width, int height);

// Nothing when the image is under 36 pixels on its shorter side or too flat to hold text.
NV_EXPORT std::optional<Prepared> prepare(const imaging::Image& image);

}  // namespace paperwit
