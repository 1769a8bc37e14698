#pragma once

#include <vips/vips8>

#include "imaging/imaging.h"

// Resampling shared by the imaging layer's resize, thumbnail, contain and resample_box.
namespace imaging::detail {

// How a large shrink is split into passes (see resize.cpp).
enum class Passes { Faithful, Quick };

// Exactly width × height, pixel centres aligned (output pixel i covers source
// (i + 0.5) × scale); shrinking widens the kernel by the scale factor. Lazy where libvips
// can do it.
vips::VImage resize_vips(vips::VImage in, int width, int height, Filter filter, Passes passes);

// The source box (left, top, right, bottom) with fractional edges, resampled to
// width × height by a separable convolution over just the pixels that box needs. The box
// must lie inside the image and have a positive extent.
vips::VImage convolve_box(const vips::VImage& in, double left, double top, double right,
                          double bottom, int width, int height, Filter filter);

}  // namespace imaging::detail
