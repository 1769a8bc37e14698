#include <algorithm>
#include <cmath>
#include <sstream>

#include "imaging/resample.h"
#include "imaging/vips_guard.h"

namespace imaging {

using detail::guarded;
using vips::VImage;

namespace {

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

VImage resize_vips(const VImage& in, int width, int height, Filter filter) {
    VImage work = as_uchar(in);
    if (filter == Filter::Nearest) return sample_nearest(work, width, height);
    // One convolution with the exact kernel, shrinking or enlarging: libvips's 8-bit reducers
    // truncate their fixed-point weights (a flat grey comes out a level darker once a kernel
    // spans many pixels) and its interpolators place samples on a 1/64 pixel grid.
    return convolve_box(work, 0, 0, work.width(), work.height(), width, height, filter);
}

}  // namespace detail

Image resize(const Image& image, int width, int height, Filter filter) {
    const VImage& in = detail::checked(image);
    if (width <= 0 || height <= 0) throw host::ValueError("The new size must be positive.");
    if (width == in.width() && height == in.height()) return image;
    return detail::computed([&] { return Image(detail::resize_vips(in, width, height, filter)); });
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
    return detail::computed([&] {
        if (filter == Filter::Nearest) return Image(detail::resize_vips(in, tw, th, filter));
        // The search for framed photos runs this on every scan, on images of up to 35
        // megapixels. A shrink by a whole factor first, block means that cost an addition per
        // source value, leaves at least twice the thumbnail's size for the filter, which then
        // sees a smooth enough image to give nearly what it would give on the original.
        const int fx = std::max(1, int(double(w) / tw / 2)),
                  fy = std::max(1, int(double(h) / th / 2));
        if (fx == 1 && fy == 1) return Image(detail::resize_vips(in, tw, th, filter));
        VImage shrunk = detail::box_shrink(in, fx, fy);
        return Image(
            detail::convolve_box(shrunk, 0, 0, double(w) / fx, double(h) / fy, tw, th, filter));
    });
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
