#include <algorithm>
#include <cmath>

#include "host/errors.h"
#include "norvane_app/engine/engine.h"

namespace engine {
namespace {

constexpr int SCALED_SHORT_SIDE = 440;
constexpr int WINDOW = 384;
constexpr int LONG_SIDE_LIMIT = 16384;

constexpr float MEAN[3] = {0.485f, 0.456f, 0.406f};
constexpr float STD[3] = {0.229f, 0.224f, 0.225f};

// round(side × 440 / shorter) with halves to even: the product is exact, the quotient the
// nearest double, and nearbyint rounds to even in the default rounding mode.
std::int64_t scaled_side(int side, int shorter) {
    double exact =
        static_cast<double>(static_cast<std::int64_t>(side) * SCALED_SHORT_SIDE) / shorter;
    return static_cast<std::int64_t>(std::nearbyint(exact));
}

}  // namespace

void check_pixel_count(Size size) {
    if (size.width <= 0 || size.height <= 0 ||
        static_cast<std::int64_t>(size.width) * size.height > MAX_PIXELS)
        throw host::ValueError("Empty image or above 35 megapixels");
}

TensorGeometry tensor_geometry(Size size) {
    check_pixel_count(size);
    const int w = size.width, h = size.height;
    const int shorter = std::min(w, h);
    TensorGeometry g;
    g.scaled_width = scaled_side(w, shorter);
    g.scaled_height = scaled_side(h, shorter);
    g.window_left = (g.scaled_width - WINDOW) / 2;
    g.window_top = (g.scaled_height - WINDOW) / 2;
    if (std::max(g.scaled_width, g.scaled_height) > LONG_SIDE_LIMIT) {
        // Only the window's own part of the source is resampled. at × side / scaled is the
        // nearest double of the exact quotient whenever the product is exact in a double, as
        // it is for every image short of extreme ones; beyond, it is within an ulp of it.
        auto edge = [](std::int64_t at, int side, std::int64_t scaled) {
            const __int128 product = static_cast<__int128>(at) * side;
            if (product <= (__int128(1) << 53))
                return static_cast<double>(product) / static_cast<double>(scaled);
            return static_cast<double>(static_cast<std::int64_t>(product / scaled)) +
                   static_cast<double>(static_cast<std::int64_t>(product % scaled)) /
                       static_cast<double>(scaled);
        };
        g.source_box = std::array<double, 4>{edge(g.window_left, w, g.scaled_width),
                                             edge(g.window_top, h, g.scaled_height),
                                             edge(g.window_left + WINDOW, w, g.scaled_width),
                                             edge(g.window_top + WINDOW, h, g.scaled_height)};
    }
    return g;
}

Tensor preprocess(const Image& image) {
    // Turning keeps the pixel count, so the refusal can come first: an empty image never
    // reaches the image library, which has its own wording for it.
    check_pixel_count({image.width(), image.height()});
    const Image upright = imaging::to_rgb(imaging::exif_transpose(image));
    const TensorGeometry geometry = tensor_geometry({upright.width(), upright.height()});

    Image window;
    if (geometry.source_box) {
        const auto& [left, top, right, bottom] = *geometry.source_box;
        window = imaging::resample_box(upright, left, top, right, bottom, WINDOW, WINDOW,
                                       imaging::Filter::Bilinear);
    } else {
        const int left = static_cast<int>(geometry.window_left);
        const int top = static_cast<int>(geometry.window_top);
        window = imaging::crop(
            imaging::resize(upright, static_cast<int>(geometry.scaled_width),
                            static_cast<int>(geometry.scaled_height), imaging::Filter::Bilinear),
            {left, top, left + WINDOW, top + WINDOW});
    }
    const std::vector<std::uint8_t> rgb = imaging::pixels(window);
    if (rgb.size() != std::size_t(WINDOW) * WINDOW * 3)
        throw host::RuntimeError("The image library returned a window of the wrong size");

    Tensor tensor;
    constexpr std::size_t plane = std::size_t(WINDOW) * WINDOW;
    tensor.values.resize(3 * plane);
    // A lookup per channel and 8-bit value gives the same 32-bit result as the arithmetic
    // ((p / 255) − mean) / std done on every pixel.
    float table[3][256];
    for (int c = 0; c < 3; ++c)
        for (int p = 0; p < 256; ++p)
            table[c][p] = (static_cast<float>(p) / 255.0f - MEAN[c]) / STD[c];
    float* red = tensor.values.data();
    float* green = red + plane;
    float* blue = green + plane;
    for (std::size_t i = 0; i < plane; ++i) {
        red[i] = table[0][rgb[3 * i]];
        green[i] = table[1][rgb[3 * i + 1]];
        blue[i] = table[2][rgb[3 * i + 2]];
    }
    return tensor;
}

}  // namespace engine
