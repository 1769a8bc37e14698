#include <algorithm>
#include <cmath>
#include <sstream>

#include "imaging/resample.h"
#include "imaging/vips_guard.h"

namespace imaging {

using detail::guarded;
using detail::Passes;
using vips::VImage;

namespace {

VipsKernel kernel_of(Filter filter) {
    switch (filter) {
        case Filter::Nearest:
            return VIPS_KERNEL_NEAREST;
        case Filter::Bilinear:
            return VIPS_KERNEL_LINEAR;
        case Filter::Bicubic:
            return VIPS_KERNEL_CUBIC;
        case Filter::Lanczos:
            return VIPS_KERNEL_LANCZOS3;
    }
    return VIPS_KERNEL_LINEAR;
}

// libvips's 8-bit reducers truncate their fixed-point weights; once a kernel spans many
// pixels the lost fractions add up to a level, and a flat grey comes out one darker. Up to
// these factors (measured on every grey level, with margin) every level comes out exact;
// a larger factor is split into passes within them. (Float reducers are exact at any
// factor but cost several times as much.)
struct ExactFactors {
    double vertical, horizontal;
};

ExactFactors exact_factors(Filter filter) {
    switch (filter) {
        case Filter::Bicubic:
            return {32.0, 32.0};
        case Filter::Lanczos:
            return {5.0, 4.5};
        default:
            return {16.0, 5.0};
    }
}

// Forces an axis to exactly `size` pixels: libvips rounds its output sizes on its own.
VImage exact_width(VImage in, int size) {
    if (in.width() > size) return in.crop(0, 0, size, in.height());
    if (in.width() < size)
        return in.embed(0, 0, size, in.height(), VImage::option()->set("extend", VIPS_EXTEND_COPY));
    return in;
}

VImage exact_height(VImage in, int size) {
    if (in.height() > size) return in.crop(0, 0, in.width(), size);
    if (in.height() < size)
        return in.embed(0, 0, in.width(), size, VImage::option()->set("extend", VIPS_EXTEND_COPY));
    return in;
}

// The factors of the 8-bit passes that take an axis down by `factor`, each within `limit`.
// Faithful: the first pass takes the small remainder and the later ones run at (nearly) the
// limit, which comes closest to one wide kernel, since the blur of the passes adds up in
// squares. Quick: the first pass runs at the limit, so that the full-size image is read by
// one cheap pass; the result is a little softer.
std::vector<double> exact_passes(double factor, double limit, Passes passes) {
    const double step = limit * 0.9;
    std::vector<double> out;
    while (factor > limit) {
        double first = step;
        if (passes == Passes::Faithful)
            for (first = factor; first > limit;) first /= step;
        out.push_back(first);
        factor /= first;
    }
    if (factor > 1.0) out.push_back(factor);
    return out;
}

// Each pass starts from the size the previous one left, so that the last lands on the size
// wanted.
VImage shrink_height(VImage in, int height, Filter filter, Passes passes) {
    VipsKernel kernel = kernel_of(filter);
    std::vector<double> factors =
        exact_passes(double(in.height()) / height, exact_factors(filter).vertical, passes);
    for (std::size_t i = 0; i < factors.size(); ++i) {
        bool last = i + 1 == factors.size();
        double factor = last ? double(in.height()) / height : factors[i];
        if (factor <= 1.0) break;
        in = in.reducev(factor, VImage::option()->set("kernel", kernel));
        // Between two vertical passes the image is computed into memory: libvips recomputes
        // much of a lazy vertical reducer's output when a second one reads it, which costs
        // far more than the copy.
        if (!last) in = in.copy_memory();
    }
    return exact_height(in, height);
}

VImage shrink_width(VImage in, int width, Filter filter, Passes passes) {
    VipsKernel kernel = kernel_of(filter);
    std::vector<double> factors =
        exact_passes(double(in.width()) / width, exact_factors(filter).horizontal, passes);
    for (std::size_t i = 0; i < factors.size(); ++i) {
        double factor = i + 1 == factors.size() ? double(in.width()) / width : factors[i];
        if (factor <= 1.0) break;
        in = in.reduceh(factor, VImage::option()->set("kernel", kernel));
    }
    return exact_width(in, width);
}

// libvips's nearest interpolator samples the pixel under the mapped point, with pixel
// centres at integer positions; output pixel i must take the pixel under (i + 0.5) / scale.
// libvips maps output x to input x / scale − idx.
VImage sample_nearest(VImage in, int width, int height) {
    double sx = double(width) / in.width(), sy = double(height) / in.height();
    return in.affine({sx, 0, 0, sy},
                     VImage::option()
                         ->set("interpolate", vips::VInterpolate::new_from_name("nearest"))
                         ->set("oarea", std::vector<int>{0, 0, width, height})
                         ->set("idx", -0.5 / sx)
                         ->set("idy", -0.5 / sy)
                         ->set("extend", VIPS_EXTEND_COPY));
}

}  // namespace

namespace detail {

VImage resize_vips(VImage in, int width, int height, Filter filter, Passes passes) {
    VImage work = as_uchar(in);
    if (filter == Filter::Nearest) return sample_nearest(work, width, height);
    // The vertical pass goes first: libvips runs it over whole rows, several times faster
    // than the horizontal one on a full-size image.
    if (height < work.height()) work = shrink_height(work, height, filter, passes);
    if (width < work.width()) work = shrink_width(work, width, filter, passes);
    // libvips's interpolators place their samples on a 1/64 pixel grid, which shows as steps
    // in strong enlargements, and it has no Lanczos interpolator: enlarging is done by the
    // same convolution as a source box.
    if (width > work.width() || height > work.height())
        work = convolve_box(work, 0, 0, work.width(), work.height(), width, height, filter);
    return work;
}

}  // namespace detail

Image resize(const Image& image, int width, int height, Filter filter) {
    const VImage& in = detail::checked(image);
    if (width <= 0 || height <= 0) throw host::ValueError("The new size must be positive.");
    if (width == in.width() && height == in.height()) return image;
    return detail::computed([&] {
        return Image(detail::resize_vips(in, width, height, filter, detail::Passes::Faithful));
    });
}

Image crop(const Image& image, const PixelBox& box) {
    int w = image.width(), h = image.height();
    if (box.width() <= 0 || box.height() <= 0 || box.left < 0 || box.top < 0 || box.right > w ||
        box.bottom > h) {
        std::ostringstream text;
        text << "The box " << box << " is empty or leaves the " << w << " × " << h << " image.";
        throw host::ValueError(text.str());
    }
    const VImage& in = detail::checked(image);
    if (box.left == 0 && box.top == 0 && box.right == w && box.bottom == h) return image;
    return guarded([&] { return Image(in.crop(box.left, box.top, box.width(), box.height())); });
}

namespace {

// The integer n near `exact` whose ratio to `other` comes closest to `aspect`, at least 1.
int closest_side(double exact, double aspect, bool is_height, int other) {
    int low = std::max(1, int(std::floor(exact)));
    int high = std::max(1, int(std::ceil(exact)));
    auto error = [&](int n) {
        return is_height ? std::abs(aspect - double(other) / n)
                         : std::abs(aspect - double(n) / other);
    };
    return error(high) < error(low) ? high : low;
}

}  // namespace

Image thumbnail(const Image& image, int max_width, int max_height, Filter filter) {
    const VImage& in = detail::checked(image);
    if (max_width <= 0 || max_height <= 0)
        throw host::ValueError("The thumbnail size must be positive.");
    int w = in.width(), h = in.height();
    if (w <= max_width && h <= max_height) return image;
    double aspect = double(w) / h;
    int tw = max_width, th = max_height;
    if (double(max_width) / max_height >= aspect)
        tw = closest_side(max_height * aspect, aspect, false, max_height);
    else
        th = closest_side(max_width / aspect, aspect, true, max_width);
    tw = std::min(tw, w);
    th = std::min(th, h);
    // The search for framed photos runs this on every scan, on images of up to 35
    // megapixels; the quick passes keep it cheap.
    return detail::computed(
        [&] { return Image(detail::resize_vips(in, tw, th, filter, detail::Passes::Quick)); });
}

Image contain(const Image& image, int width, int height, Filter filter) {
    const VImage& in = detail::checked(image);
    if (width <= 0 || height <= 0) throw host::ValueError("The size to fit must be positive.");
    double image_ratio = double(in.width()) / in.height();
    double box_ratio = double(width) / height;
    int tw = width, th = height;
    if (image_ratio > box_ratio)
        th = std::max(1, int(std::nearbyint(double(in.height()) / in.width() * width)));
    else if (image_ratio < box_ratio)
        tw = std::max(1, int(std::nearbyint(double(in.width()) / in.height() * height)));
    return resize(image, tw, th, filter);
}

}  // namespace imaging
