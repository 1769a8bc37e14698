// BMP and ICO on Linux and macOS: ImageMagick's loader in libvips, which reads only buffers.
#include <gmodule.h>

#include <algorithm>
#include <mutex>

#include "host/paths.h"
#include "imaging/load.h"

namespace imaging::detail {
namespace {

// The loader is a libvips plugin that lies beside this library, in imaging/, outside the
// folder whose plugins libvips loads when it starts: it brings ImageMagick and the libraries
// that come with it (FFTW, libxml2 and ICU among them), which only a BMP or an icon needs, so it is
// loaded at the first of those. Loading it registers its operations. When it cannot be loaded
// (or is in libvips already), the call below fails, or works, as it would without this.
void load_magick_plugin() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (vips_type_find("VipsOperation", "magickload_buffer")) return;
        const std::string path =
            (host::library_directory(reinterpret_cast<const void*>(&load_magick_plugin)) /
             "imaging" / "vips-magick.so")
                .string();
        GModule* plugin = g_module_open(path.c_str(), G_MODULE_BIND_LAZY);
        if (!plugin) {
            g_warning("unable to load \"%s\" -- %s", path.c_str(), g_module_error());
            return;
        }
        // Its operations' types stay registered, so it can never be unloaded.
        g_module_make_resident(plugin);
    });
}

}  // namespace

vips::VImage load_bmp_or_ico(VipsBlob* blob, Format format) {
    load_magick_plugin();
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
