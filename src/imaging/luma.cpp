#include <cstdint>

#include "imaging/vips_guard.h"

namespace imaging::detail {

namespace {

// 299 r + 587 g + 114 b thousandths, halves to even: the same level as libvips's float recomb
// with 0.299, 0.587 and 0.114, rounded, for every one of the 2^24 colours, in integers the
// compiler turns into vector code.
void luma_row(const std::uint8_t* __restrict rgb, std::uint8_t* __restrict grey, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t sum = 299u * rgb[3 * i] + 587u * rgb[3 * i + 1] + 114u * rgb[3 * i + 2];
        const std::uint32_t level = sum / 1000u, rest = sum - level * 1000u;
        grey[i] = std::uint8_t(level + ((rest > 500u) | ((rest == 500u) & level)));
    }
}

}  // namespace

std::optional<vips::VImage> luma_in_memory(const vips::VImage& rgb) {
    VipsImage* in = rgb.get_image();
    if (rgb.format() != VIPS_FORMAT_UCHAR || rgb.bands() != 3 || rgb.coding() != VIPS_CODING_NONE ||
        !in->data)
        return std::nullopt;
    VipsImage* out = vips_image_new_memory();
    // The header (size, resolution, metadata) comes from the colour image.
    if (vips_image_pipelinev(out, VIPS_DEMAND_STYLE_ANY, in, nullptr)) {
        g_object_unref(out);
        throw_vips_error();
    }
    out->Bands = 1;
    out->Type = VIPS_INTERPRETATION_B_W;
    if (vips_image_write_prepare(out)) {
        g_object_unref(out);
        throw_vips_error();
    }
    const std::size_t width = rgb.width();
    const std::size_t in_line = VIPS_IMAGE_SIZEOF_LINE(in), out_line = VIPS_IMAGE_SIZEOF_LINE(out);
    for (int y = 0; y < rgb.height(); ++y)
        luma_row(in->data + y * in_line, out->data + y * out_line, width);
    return vips::VImage(out);
}

}  // namespace imaging::detail
