#pragma once

#include <vector>
#include <vips/vips8>

#include "imaging/imaging.h"

// Resampling shared by the imaging layer's resize, thumbnail, contain and resample_box.
namespace imaging::detail {

// The source pixels of every output pixel along one axis, with their weights summing to 1.
struct AxisTaps {
    std::vector<int> first;          // the first source pixel of output pixel i
    std::vector<int> count;          // how many source pixels it draws on
    std::vector<std::size_t> start;  // where its weights begin in `weights`
    std::vector<float> weights;
    int size() const { return static_cast<int>(first.size()); }
};

// Output pixel i of out_size is centred on source position from + (i + 0.5) × scale, scale
// being (to − from) / out_size; shrinking widens the kernel by the scale, so every source
// pixel contributes (antialiased). Taps that would fall off the image are left out and the
// rest renormalised.
AxisTaps axis_taps(int in_size, double from, double to, int out_size, Filter filter);

// The separable convolution of an 8-bit image by the two axes' taps: columns.size() ×
// rows.size() pixels, the same bands. Lazy: the pixels of a region are computed when it is
// read, from just the source pixels its taps reach, on the image library's workers.
vips::VImage convolve(const vips::VImage& in, AxisTaps columns, AxisTaps rows);

// Each output pixel the rounded mean of a factor_x × factor_y block of source pixels; the
// blocks of the last column and row are cut off by the image's edge and averaged over what
// they hold. ⌈width / factor_x⌉ × ⌈height / factor_y⌉ pixels. Lazy, like convolve.
vips::VImage box_shrink(const vips::VImage& in, int factor_x, int factor_y);

// Exactly width × height, pixel centres aligned (output pixel i covers source
// (i + 0.5) × scale); shrinking widens the kernel by the scale factor. Lazy.
vips::VImage resize_vips(const vips::VImage& in, int width, int height, Filter filter);

// The source box (left, top, right, bottom) with fractional edges, resampled to
// width × height. The box must lie inside the image and have a positive extent. Lazy.
vips::VImage convolve_box(const vips::VImage& in, double left, double top, double right,
                          double bottom, int width, int height, Filter filter);

}  // namespace imaging::detail
