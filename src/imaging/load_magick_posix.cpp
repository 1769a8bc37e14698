// BMP and ICO on Linux and macOS: ImageMagick's loader in libvips, which reads only buffers.
#include <algorithm>

#include "imaging/load.h"

namespace imaging::detail {

vips::VImage load_bmp_or_ico(VipsBlob* blob, Format format) {
    vips::VImage out;
    vips::VImage::call("magickload_buffer", load_options()->set("buffer", blob)->set("out", &out));
    if (format != Format::Ico) return out;
    // An icon file holds one picture per size; the largest is the one to show.
    int pages = out.get_typeof(VIPS_META_N_PAGES) ? out.get_int(VIPS_META_N_PAGES) : 1;
    for (int page = 1; page < std::min(pages, 64); ++page) {
        vips::VImage candidate;
        vips::VImage::call(
            "magickload_buffer",
            load_options()->set("buffer", blob)->set("page", page)->set("out", &candidate));
        if (double(candidate.width()) * candidate.height() > double(out.width()) * out.height())
            out = candidate;
    }
    return out;
}

}  // namespace imaging::detail
