/*
 * Resamples a box with fractional edges to a given size, treating the two axes separately.
 * resample_box rejects a bad size or box, trims rounding overshoot and calls convolve_box, which
 * has axis_taps build one table of source pixels and weights per axis and passes both to convolve.
 * The kernels are evaluated in double and their normalised weights stored as float.
 */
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
    // The two pieces meet at zero at x = 1, and the outer one is negative (-0.0625 at 1.5), so
    // weighted sums can leave the range of the source values.
    constexpr double a = -0.5;
    x = std::abs(x);
    if (x < 1.0) return ((a + 2.0) * x - (a + 3.0)) * x * x + 1.0;
    if (x < 2.0) return (((x - 5.0) * x + 8.0) * x - 4.0) * a;
    return 0.0;
}

double sinc(double x) {
    // The limit at zero; the division below would give NaN.
    if (x == 0.0) return 1.0;
    x *= std::numbers::pi;
    return std::sin(x) / x;
}

double lanczos3(double x) {
    return std::abs(x) < 3.0 ? sinc(x) * sinc(x / 3.0) : 0.0;
}

}  // namespace

namespace detail {

AxisTaps axis_taps(int in_size, double from, double to, int out_size, Filter filter) {
    double scale = (to - from) / out_size;
    AxisTaps all;
    all.first.resize(out_size);
    all.count.resize(out_size);
    all.start.resize(out_size);
    // start is taken before the push, so it is the index of the weight being added.
    auto single = [&](int i, int x) {
        all.first[i] = x;
        all.count[i] = 1;
        all.start[i] = all.weights.size();
        all.weights.push_back(1.0f);
    };
    if (from == 0.0 && to == in_size && out_size == in_size) {  // this axis keeps its size
        for (int i = 0; i < out_size; ++i) single(i, i);
        return all;
    }
    if (filter == Filter::Nearest) {
        // Ten pixels to four: scale 2.5, centres 1.25, 3.75, 6.25 and 8.75, so pixels 1, 3, 6 and
        // 8.
        for (int i = 0; i < out_size; ++i)
            single(i, std::clamp(int(std::floor(from + (i + 0.5) * scale)), 0, in_size - 1));
        return all;
    }
    double (*kernel)(double) = filter == Filter::Bilinear  ? triangle
                               : filter == Filter::Bicubic ? cubic
                                                           : lanczos3;
    double support = filter == Filter::Bilinear ? 1.0 : filter == Filter::Bicubic ? 2.0 : 3.0;
    // Never below 1, so enlarging keeps the kernel's own width and interpolates.
    double stretch = std::max(scale, 1.0);
    support *= stretch;
    std::vector<double> w;
    for (int i = 0; i < out_size; ++i) {
        // Eight pixels to four, bilinear, i = 1: centre 3 and support 2 give pixels 1 to 4, with
        // kernel values 0.25, 0.75, 0.75, 0.25 and weights 0.125, 0.375, 0.375, 0.125.
        double centre = from + (i + 0.5) * scale;
        int low = std::max(int(std::floor(centre - support + 0.5)), 0);
        int high = std::min(int(std::floor(centre + support + 0.5)), in_size);
        if (high <= low) {  // a box at the very edge: the nearest pixel stands in
            single(i, std::clamp(int(std::floor(centre)), 0, in_size - 1));
            continue;
        }
        w.assign(high - low, 0.0);
        double sum = 0.0;
        for (int x = low; x < high; ++x) sum += w[x - low] = kernel((x - centre + 0.5) / stretch);
        all.first[i] = low;
        all.count[i] = high - low;
        all.start[i] = all.weights.size();
        // Equal weights stand in when the kernel values cancel to zero, which could not be divided
        // by.
        for (double v : w)
            all.weights.push_back(float(sum != 0.0 ? v / sum : 1.0 / double(w.size())));
    }
    return all;
}

VImage convolve_box(const VImage& source, double left, double top, double right, double bottom,
                    int width, int height, Filter filter) {
    VImage in = as_uchar(source);
    return convolve(in, axis_taps(in.width(), left, right, width, filter),
                    axis_taps(in.height(), top, bottom, height, filter));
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
    // After trimming, a whole-image box that overshot slightly has edges of exactly 0 and the
    // size, which the exact comparison in axis_taps needs to keep an axis unchanged.
    left = std::max(left, 0.0);
    top = std::max(top, 0.0);
    right = std::min(right, w);
    bottom = std::min(bottom, h);
    return detail::guarded([&] {
        return Image(detail::convolve_box(in, left, top, right, bottom, width, height, filter));
    });
}

}  // namespace imaging
