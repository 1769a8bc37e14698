#include <cstdint>

#include "imaging/rows.h"
#include "imaging/vips_guard.h"

namespace imaging::detail {

namespace {

// One region of the grey image from the same region of the colour one, on whichever worker
// asks for it.
int generate_luma(VipsRegion* out, void* sequence, void*, void*, gboolean*) {
    auto* in = static_cast<VipsRegion*>(sequence);
    const VipsRect& area = out->valid;
    if (vips_region_prepare(in, &area)) return -1;
    for (int y = area.top; y < area.top + area.height; ++y)
        rows::luma(VIPS_REGION_ADDR(in, area.left, y), VIPS_REGION_ADDR(out, area.left, y),
                   std::size_t(area.width));
    return 0;
}

}  // namespace

vips::VImage luma(const vips::VImage& rgb) {
    VipsImage* in = rgb.get_image();
    if (rgb.format() != VIPS_FORMAT_UCHAR || rgb.bands() != 3 || rgb.coding() != VIPS_CODING_NONE)
        throw ImageError("Grey levels are made from 8-bit RGB pixels only.");
    VipsImage* out = vips_image_new();
    // The header (size, resolution, metadata) comes from the colour image.
    if (vips_image_pipelinev(out, VIPS_DEMAND_STYLE_THINSTRIP, in, nullptr)) {
        g_object_unref(out);
        throw_vips_error();
    }
    out->Bands = 1;
    out->Type = VIPS_INTERPRETATION_B_W;
    // The grey image reads the colour one whenever its pixels are asked for, so it keeps it.
    g_object_ref(in);
    vips_object_local(out, in);
    if (vips_image_generate(out, vips_start_one, generate_luma, vips_stop_one, in, nullptr)) {
        g_object_unref(out);
        throw_vips_error();
    }
    return vips::VImage(out);
}

}  // namespace imaging::detail
