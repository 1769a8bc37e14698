#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "imaging/resample.h"
#include "imaging/vips_guard.h"

namespace imaging {

using vips::VImage;

namespace {

double triangle(double x) {
    x = std::abs(x);
    return x < 1.0 ? 1.0 - x : 0.0;
}

double cubic(double x) {
    constexpr double a = -0.5;
    x = std::abs(x);
    if (x < 1.0) return ((a + 2.0) * x - (a + 3.0)) * x * x + 1.0;
    if (x < 2.0) return (((x - 5.0) * x + 8.0) * x - 4.0) * a;
    return 0.0;
}

double sinc(double x) {
    if (x == 0.0) return 1.0;
    x *= std::numbers::pi;
    return std::sin(x) / x;
}

double lanczos3(double x) {
    return std::abs(x) < 3.0 ? sinc(x) * sinc(x / 3.0) : 0.0;
}

// The source pixels one output pixel draws on and their weights, summing to 1.
struct Taps {
    int first = 0;
    std::vector<float> weights;
};

// Output pixel i is centred on source position from + (i + 0.5) × scale; when shrinking,
// the kernel is stretched by the scale so that every source pixel contributes.
std::vector<Taps> taps_for(int in_size, double from, double to, int out_size, Filter filter) {
    double scale = (to - from) / out_size;
    std::vector<Taps> all(out_size);
    if (from == 0.0 && to == in_size && out_size == in_size) {  // this axis keeps its size
        for (int i = 0; i < out_size; ++i) all[i] = {i, {1.0f}};
        return all;
    }
    if (filter == Filter::Nearest) {
        for (int i = 0; i < out_size; ++i) {
            int x = int(std::floor(from + (i + 0.5) * scale));
            all[i].first = std::clamp(x, 0, in_size - 1);
            all[i].weights = {1.0f};
        }
        return all;
    }
    double (*kernel)(double) = filter == Filter::Bilinear  ? triangle
                               : filter == Filter::Bicubic ? cubic
                                                           : lanczos3;
    double support = filter == Filter::Bilinear ? 1.0 : filter == Filter::Bicubic ? 2.0 : 3.0;
    double stretch = std::max(scale, 1.0);
    support *= stretch;
    for (int i = 0; i < out_size; ++i) {
        double centre = from + (i + 0.5) * scale;
        int low = std::max(int(std::floor(centre - support + 0.5)), 0);
        int high = std::min(int(std::floor(centre + support + 0.5)), in_size);
        if (high <= low) {  // a box at the very edge: the nearest pixel stands in
            low = std::clamp(int(std::floor(centre)), 0, in_size - 1);
            high = low + 1;
        }
        std::vector<double> w(high - low);
        double sum = 0.0;
        for (int x = low; x < high; ++x) sum += w[x - low] = kernel((x - centre + 0.5) / stretch);
        Taps& taps = all[i];
        taps.first = low;
        taps.weights.resize(w.size());
        for (std::size_t k = 0; k < w.size(); ++k)
            taps.weights[k] = float(sum != 0.0 ? w[k] / sum : 1.0 / double(w.size()));
    }
    return all;
}

}  // namespace

namespace detail {

VImage convolve_box(const VImage& source, double left, double top, double right, double bottom,
                    int width, int height, Filter filter) {
    VImage in = as_uchar(source);
    std::vector<Taps> columns = taps_for(in.width(), left, right, width, filter);
    std::vector<Taps> rows = taps_for(in.height(), top, bottom, height, filter);

    // Only the hull of the pixels the taps reach is decoded.
    int x0 = in.width(), x1 = 0, y0 = in.height(), y1 = 0;
    for (const Taps& t : columns) {
        x0 = std::min(x0, t.first);
        x1 = std::max(x1, t.first + int(t.weights.size()));
    }
    for (const Taps& t : rows) {
        y0 = std::min(y0, t.first);
        y1 = std::max(y1, t.first + int(t.weights.size()));
    }
    int hull_w = x1 - x0, hull_h = y1 - y0, bands = in.bands();
    VImage hull = in.crop(x0, y0, hull_w, hull_h);
    unsigned failures = tile_failures();
    std::vector<std::uint8_t> src = read_pixels(hull);
    if (tile_failures() != failures) throw_vips_error();

    // Horizontal pass into floats, then the vertical pass rounds once at the end.
    std::vector<float> across(std::size_t(hull_h) * width * bands);
    for (int y = 0; y < hull_h; ++y) {
        const std::uint8_t* line = src.data() + std::size_t(y) * hull_w * bands;
        float* out = across.data() + std::size_t(y) * width * bands;
        for (int x = 0; x < width; ++x) {
            const Taps& t = columns[x];
            for (int b = 0; b < bands; ++b) {
                float sum = 0.0f;
                const std::uint8_t* p = line + std::size_t(t.first - x0) * bands + b;
                for (float w : t.weights) {
                    sum += w * float(*p);
                    p += bands;
                }
                out[std::size_t(x) * bands + b] = sum;
            }
        }
    }
    std::vector<std::uint8_t> result(std::size_t(width) * height * bands);
    std::size_t stride = std::size_t(width) * bands;
    std::vector<float> line(stride);
    for (int y = 0; y < height; ++y) {
        const Taps& t = rows[y];
        std::fill(line.begin(), line.end(), 0.0f);
        for (std::size_t k = 0; k < t.weights.size(); ++k) {
            const float* in_row = across.data() + std::size_t(t.first - y0 + int(k)) * stride;
            float w = t.weights[k];
            for (std::size_t i = 0; i < stride; ++i) line[i] += w * in_row[i];
        }
        std::uint8_t* out = result.data() + std::size_t(y) * stride;
        for (std::size_t i = 0; i < stride; ++i)
            out[i] = std::uint8_t(std::clamp(std::nearbyint(line[i]), 0.0f, 255.0f));
    }
    VipsImage* image = vips_image_new_from_memory_copy(result.data(), result.size(), width, height,
                                                       bands, VIPS_FORMAT_UCHAR);
    if (!image) throw_vips_error();
    return as_uchar(VImage(image));
}

}  // namespace detail

Image resample_box(const Image& image, double left, double top, double right, double bottom,
                   int width, int height, Filter filter) {
    const VImage& in = detail::checked(image);
    if (width <= 0 || height <= 0) throw host::ValueError("The new size must be positive.");
    // Edges computed as fractions of the image may overshoot it by a rounding error.
    constexpr double slack = 1e-6;
    double w = in.width(), h = in.height();
    bool inside = left >= -slack && top >= -slack && right <= w + slack && bottom <= h + slack &&
                  left < right && top < bottom;  // false for NaN as well
    if (!inside) throw host::ValueError("The source box is empty or leaves the image.");
    left = std::max(left, 0.0);
    top = std::max(top, 0.0);
    right = std::min(right, w);
    bottom = std::min(bottom, h);
    return detail::guarded([&] {
        return Image(detail::convolve_box(in, left, top, right, bottom, width, height, filter));
    });
}

}  // namespace imaging
